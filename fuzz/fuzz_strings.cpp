// The string and bitmap primitives on operands built from arbitrary bytes:
// strings and tables of every size around 256, indexes at the edges of the
// objects, bitmaps and compressed streams (some made by the module itself,
// then damaged), objects of the wrong format, and wrong argument counts.
// The primitives must stay inside every object (ASan watches) and leave a
// sound heap.
#include <cstring>

#include "fuzz/fuzzinput.h"

namespace {

constexpr const char *Module = "DeviVudevadadEderad";

struct Function {
  const char *name;
  int32_t args;
};

const Function Functions[] = {
    {"primitiveCompareString", 3},        {"primitiveStringHash", 2},
    {"primitiveTranslateStringWithTable", 4}, {"primitiveFindFirstInString", 3},
    {"primitiveIndexOfAsciiInString", 3}, {"primitiveFindSubstring", 4},
    {"primitiveConvert8BitSigned", 2},    {"primitiveCompressToByteArray", 2},
    {"primitiveDecompressFromByteArray", 3},
};

oop filledBytes(FuzzBytes &in, uint32_t cls, uint32_t length) {
  oop b = allocate(splObj(cls), length);
  // Few distinct bytes, so that searches and runs find something.
  uint32_t spread = 1 + in.byte();
  for (uint32_t i = 0; i < length; i++) firstByteOf(b)[i] = static_cast<uint8_t>(in.byte() % spread);
  return b;
}

oop words(FuzzBytes &in, uint32_t count) {
  oop w = allocate(splObj(ClassBitmap), count);
  uint32_t spread = 1 + in.byte();
  for (uint32_t i = 0; i < count; i++) storePointerUnchecked(w, i, in.word() % spread * 0x01010101u);
  return w;
}

// A stream the module wrote for a bitmap from the input, with a few bytes
// overwritten and its length cut.
oop compressedStream(FuzzBytes &in) {
  oop bitmap = words(in, static_cast<uint32_t>(in.below(200)));
  oop out = allocate(splObj(ClassByteArray), 5 * fieldCountOf(bitmap) + 5);
  callModuleFunction(Module, "primitiveCompressToByteArray", {nilOop, bitmap, out});
  uint32_t size = byteCountOf(out);
  for (int damage = in.below(4); damage > 0 && size; damage--) firstByteOf(out)[in.word() % size] = uint8_t(in.byte());
  oop cut = allocate(splObj(ClassByteArray), size ? in.word() % size + 1 : 0);
  std::memcpy(firstByteOf(cut), firstByteOf(out), byteCountOf(cut));
  return cut;
}

oop operand(FuzzBytes &in) {
  static const int32_t edges[] = {0, 1, -1, 2, 255, 256, 257, (1 << 30) - 1, -(1 << 30), 5, 6, 64};
  static const uint32_t lengths[] = {0, 1, 2, 3, 4, 5, 8, 9, 63, 64, 255, 256, 257, 600};
  switch (in.below(11)) {
    case 0: return smallIntFor(edges[in.below(12)]);
    case 1: return smallIntFor(static_cast<int32_t>(in.word()) >> 2);
    case 2: return smallIntFor(in.below(20) - 3);
    case 3: return nilOop;
    case 4: return words(in, lengths[in.below(14)]);
    case 5: return allocate(splObj(ClassArray), static_cast<uint32_t>(in.below(6)));
    case 6: return compressedStream(in);
    case 7: return filledBytes(in, ClassByteArray, lengths[in.below(14)]);
    default: return filledBytes(in, ClassString, lengths[in.below(14)]);
  }
}

void runOne(FuzzBytes &in) {
  const Function &f = Functions[in.below(sizeof Functions / sizeof Functions[0])];
  int32_t args = f.args + (in.below(16) == 0 ? in.below(3) - 1 : 0);
  std::vector<oop> values;
  for (int32_t i = 0; i <= args; i++) values.push_back(operand(in));
  callModuleFunction(Module, f.name, values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  startModuleRound();
  FuzzBytes in{data, size};
  for (int round = 0; round < 4 && in.at < size; round++) runOne(in);
  unloadModule(Module);
  checkHeapAfter("the string and bitmap primitives");
  return 0;
}
