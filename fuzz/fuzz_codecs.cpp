// The sample and speech codec primitives on operands built from arbitrary
// bytes: codec objects that are mostly sound with fields pushed to their
// edges, states with their index fields damaged, buffers of every size
// around a frame, indices and counts at the edges of the objects, and wrong
// kinds and argument counts. The primitives must stay inside every object
// (ASan watches), finish, and leave a sound heap.
#include <cstring>

#include "fuzz/fuzzinput.h"

namespace {

constexpr const char *Adpcm = "ADPCMCodecPlugin";
constexpr const char *Speech = "SoundCodecPrims";

int32_t edgy(FuzzBytes &in, int32_t usual) {
  static const int32_t edges[] = {0, 1, -1, 2, 7, 8, 9, 15, 16, 31, 63, 64, 88, 89, 160, 161, 32767, -32768,
                                  (1 << 30) - 1, -(1 << 30)};
  switch (in.below(8)) {
    case 0: return edges[in.below(sizeof edges / sizeof edges[0])];
    case 1: return static_cast<int32_t>(in.word()) >> 2;
    default: return usual;
  }
}

oop halves(FuzzBytes &in, uint32_t count) {
  oop w = allocate(splObj(ClassBitmap), (count + 1) / 2);
  for (uint32_t i = 0; i < fieldCountOf(w); i++) storePointerUnchecked(w, i, in.word());
  return w;
}

oop bytesOf(FuzzBytes &in, uint32_t count) {
  oop b = allocate(splObj(ClassByteArray), count);
  for (uint32_t i = 0; i < count; i++) firstByteOf(b)[i] = static_cast<uint8_t>(in.byte());
  return b;
}

uint32_t length(FuzzBytes &in) {
  static const uint32_t lengths[] = {0, 1, 2, 3, 16, 32, 33, 66, 88, 89, 159, 160, 161, 320, 400};
  return lengths[in.below(sizeof lengths / sizeof lengths[0])];
}

oop wrongKind(FuzzBytes &in) {
  switch (in.below(4)) {
    case 0: return nilOop;
    case 1: return smallIntFor(in.below(100));
    case 2: return allocate(splObj(ClassArray), static_cast<uint32_t>(in.below(20)));
    default: return bytesOf(in, length(in));
  }
}

// A codec whose fields agree with its bit width, then a few pushed anywhere.
oop adpcmCodec(FuzzBytes &in, bool stereo) {
  int32_t bits = 2 + in.below(4), sign = 1 << (bits - 1);
  oop c = allocate(splObj(ClassArray), in.below(16) == 0 ? static_cast<uint32_t>(in.below(16)) : 16);
  uint32_t slots = fieldCountOf(c);
  auto put = [&](uint32_t slot, oop value) {
    if (slot < slots) storePointer(c, slot, value);
  };
  auto putInt = [&](uint32_t slot, int32_t v) { put(slot, smallIntFor(edgy(in, v))); };
  if (stereo) {
    put(0, halves(in, 2));
    put(1, halves(in, 2));
  } else {
    putInt(0, int16_t(in.word()));
    putInt(1, in.below(89));
  }
  putInt(2, sign);
  putInt(3, sign - 1);
  putInt(4, sign >> 1);
  putInt(5, (1 << in.below(8)) - 1);
  int32_t held = in.below(9);
  putInt(6, in.below(1 << held));
  putInt(7, held);
  putInt(8, in.below(8));
  put(9, bytesOf(in, length(in)));
  put(10, halves(in, length(in)));
  put(11, halves(in, length(in)));
  putInt(12, in.below(8));
  putInt(13, bits);
  put(14, halves(in, in.below(4) ? 89 : length(in)));
  put(15, halves(in, 1 + in.below(20)));
  for (int wrong = in.below(8) == 0 ? 1 + in.below(2) : 0; wrong > 0; wrong--) put(in.below(16), wrongKind(in));
  return c;
}

void runAdpcm(FuzzBytes &in) {
  static const char *const names[] = {"primitiveDecodeMono", "primitiveDecodeStereo", "primitiveEncodeMono",
                                      "primitiveEncodeStereo"};
  int which = in.below(4);
  oop codec = adpcmCodec(in, which % 2 == 1);
  std::vector<oop> values{codec, smallIntFor(edgy(in, in.below(400)))};
  if (in.below(16) == 0) values.pop_back();
  callModuleFunction(Adpcm, names[which], values);
}

// A state from the module, its lag and row fields sometimes damaged, or a
// byte object of another size.
oop speechState(FuzzBytes &in) {
  if (in.below(8) == 0) return bytesOf(in, 640 + in.below(20));
  callModuleFunction(Speech, "primitiveGSMNewState", {nilOop});
  oop state = longAt(vmSP + 4);  // the answer, just above the restored stack
  if (in.below(4) == 0) {
    uint8_t *b = firstByteOf(state);
    b[620 + 4 * in.below(2)] = static_cast<uint8_t>(in.byte());
  }
  return state;
}

void runSpeech(FuzzBytes &in) {
  bool encoding = in.below(2);
  oop state = speechState(in);
  oop samples = in.below(16) ? halves(in, length(in)) : wrongKind(in);
  oop frames = in.below(16) ? bytesOf(in, length(in)) : wrongKind(in);
  // A few frames carry the signature, so that the decoder runs on them.
  if (!isSmallInt(frames) && frames != nilOop && isBytes(frames))
    for (uint32_t at = 0; at < byteCountOf(frames); at += 33)
      if (in.below(2)) firstByteOf(frames)[at] = static_cast<uint8_t>(0xD0 | (firstByteOf(frames)[at] & 0xF));
  oop count = smallIntFor(edgy(in, in.below(4))), sampleIndex = smallIntFor(edgy(in, 1 + 160 * in.below(3)));
  oop byteIndex = smallIntFor(edgy(in, 1 + 33 * in.below(3)));
  if (encoding)
    callModuleFunction(Speech, "primitiveGSMEncode", {nilOop, state, count, samples, sampleIndex, frames, byteIndex});
  else
    callModuleFunction(Speech, "primitiveGSMDecode", {nilOop, state, count, frames, byteIndex, samples, sampleIndex});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  startModuleRound();
  FuzzBytes in{data, size};
  for (int round = 0; round < 4 && in.at < size; round++) in.below(2) ? runAdpcm(in) : runSpeech(in);
  unloadModule(Adpcm);
  unloadModule(Speech);
  checkHeapAfter("the sound codec primitives");
  return 0;
}
