// The mixing, formant synthesis and patch grid primitives on operands built
// from arbitrary bytes: sound objects whose fields are edge and random
// SmallIntegers and sample arrays of every size, synthesizer objects with
// the right kinds of fields and random values (NaN and infinities among
// them), buffers and grids of sizes near the ranges asked for, wrong kinds
// and wrong argument counts. The primitives must stay inside every object
// (ASan watches), end, and leave a sound heap.
#include <cmath>
#include <cstring>

#include "fuzz/fuzzinput.h"

namespace {

struct Function {
  const char *module, *name;
  int32_t args;
  bool synthesizer;  // whether the receiver is a synthesizer object
};

const Function Functions[] = {
    {"ZevezOreverudadOvavar", "primitiveMixFMSound", 5, false},
    {"ZevezOreverudadOvavar", "primitiveMixPluckedSound", 5, false},
    {"ZevezOreverudadOvavar", "primitiveMixSampledSound", 5, false},
    {"ZevezOreverudadOvavar", "primitiveMixLoopedSampledSound", 5, false},
    {"ZevezOreverudadOvavar", "primitiveApplyReverb", 3, false},
    {"ZevezOreverudadOvavar", "primitiveFMSoundMix", 4, false},
    {"ZevezOreverudadOvavar", "primitivePluckedSoundMix", 4, false},
    {"ZevezOreverudadOvavar", "primitiveSampledSoundMix", 4, false},
    {"ZevezOreverudadOvavar", "primitiveWaveTableSoundMix", 4, false},
    {"ZevezOreverudadOvavar", "primitiveOldSampledSoundMix", 5, false},
    {"Klatt", "primitiveSynthesizeFrameIntoStartingAt", 3, true},
    {"StarPlovexPlugin", "primitiveDiffuseFromToWidthHeightDelta", 5, false},
    {"StarPlovexPlugin", "primitiveEvaporateRate", 2, false},
    {"StarPlovexPlugin", "primitiveMapFromToWidthHeightPatchSizeRgbFlagsShift", 7, false},
};
const char *const Modules[] = {"ZevezOreverudadOvavar", "Klatt", "StarPlovexPlugin"};

const uint32_t Lengths[] = {0, 1, 2, 3, 4, 8, 16, 60, 64, 120, 128, 256};

oop words(FuzzBytes &in, uint32_t count) {
  oop w = allocate(splObj(ClassBitmap), count);
  uint32_t mode = in.below(3);
  for (uint32_t i = 0; i < count; i++) storePointerUnchecked(w, i, mode == 0 ? 0 : mode == 1 ? in.byte() : in.word());
  return w;
}

oop floatObject(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  oop f = allocate(splObj(ClassFloat), 2);
  storePointerUnchecked(f, 0, static_cast<uint32_t>(bits >> 32));
  storePointerUnchecked(f, 1, static_cast<uint32_t>(bits));
  return f;
}

int32_t smallValue(FuzzBytes &in) {
  static const int32_t edges[] = {0, 1, -1, 2, 7, 8, 511, 512, 1000, 32767, 32768, 65535, 65536,
                                  (1 << 30) - 1, -(1 << 30), 5 * 32768, 16000, 8000};
  switch (in.below(3)) {
    case 0: return edges[in.below(sizeof edges / sizeof edges[0])];
    case 1: return static_cast<int32_t>(in.word()) >> 2;
    default: return in.below(40) - 4;
  }
}

float floatValue(FuzzBytes &in) {
  static const float specials[] = {NAN, INFINITY, -INFINITY, 0.0f, 1.0f, 0.5f, 100.0f, 1e30f, -1e30f, 60.0f};
  if (in.below(3) == 0) return specials[in.below(10)];
  uint32_t bits = in.word();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return in.below(2) ? f : static_cast<float>(static_cast<int32_t>(bits) % 5000);
}

oop floats(FuzzBytes &in, uint32_t count) {
  oop w = allocate(splObj(ClassBitmap), count);
  for (uint32_t i = 0; i < count; i++) {
    float f = floatValue(in);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    storePointerUnchecked(w, i, bits);
  }
  return w;
}

// A sound object: fields of SmallIntegers and arrays.
oop sound(FuzzBytes &in) {
  uint32_t size = static_cast<uint32_t>(in.below(24));
  oop s = allocate(splObj(ClassArray), size);
  for (uint32_t i = 0; i < size; i++)
    storePointer(s, i, in.below(5) == 0 ? words(in, Lengths[in.below(12)]) : smallIntFor(smallValue(in)));
  return s;
}

// A synthesizer object: mostly the right kinds, now and then one wrong.
oop synthesizer(FuzzBytes &in) {
  uint32_t size = in.below(10) == 0 ? 21 : 22;
  oop s = allocate(splObj(ClassArray), size);
  storePointer(s, 0, words(in, in.below(4) ? 120 : Lengths[in.below(12)]));
  for (uint32_t i = 2; i < size; i++) {
    bool isFloat = i == 2 || (i >= 7 && i <= 15);
    if (isFloat) {
      storePointer(s, i, floatObject(floatValue(in)));
    } else {
      int32_t v = i == 20 ? in.below(300) : i == 21 ? (in.below(2) ? 16000 : smallValue(in)) : smallValue(in);
      storePointer(s, i, smallIntFor(v));
    }
  }
  if (in.below(16) == 0) storePointer(s, 2 + in.below(size - 2), nilOop);
  return s;
}

oop operand(FuzzBytes &in) {
  switch (in.below(8)) {
    case 0: case 1: case 2: return smallIntFor(smallValue(in));
    case 3: return nilOop;
    case 4: return floats(in, in.below(2) ? 52 : Lengths[in.below(12)]);
    case 5: return sound(in);
    default: return words(in, Lengths[in.below(12)]);
  }
}

void runOne(FuzzBytes &in) {
  const Function &f = Functions[in.below(sizeof Functions / sizeof Functions[0])];
  int32_t args = f.args + (in.below(16) == 0 ? in.below(3) - 1 : 0);
  std::vector<oop> values{f.synthesizer ? synthesizer(in) : sound(in)};
  for (int32_t i = 0; i < args; i++) values.push_back(operand(in));
  callModuleFunction(f.module, f.name, values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  startModuleRound();
  FuzzBytes in{data, size};
  for (int round = 0; round < 4 && in.at < size; round++) runOne(in);
  for (const char *module : Modules) unloadModule(module);
  checkHeapAfter("the sound and patch primitives");
  return 0;
}
