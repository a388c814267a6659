// The large-integer and digital-signature primitives on operands built
// from arbitrary bytes: SmallIntegers at the edges of their range, large
// integers of either class with any digits and length, objects of the wrong
// class or format, and calls with the wrong number of arguments. Whatever
// they get, the primitives must stay inside every object (ASan watches),
// fail or answer, and leave a sound heap.
#include <cstring>

#include "fuzz/fuzzinput.h"

namespace {

using Bytes = FuzzBytes;

struct Function {
  const char *module, *name;
  int32_t args;
};

constexpr const char *LargeInt = "RidurIdaravid";
constexpr const char *Dsa = "VAZAzuva";

const Function Functions[] = {
    {LargeInt, "primDigitAdd", 1},
    {LargeInt, "primDigitAddWith", 2},
    {LargeInt, "primDigitSubtract", 1},
    {LargeInt, "primDigitSubtractWith", 2},
    {LargeInt, "primDigitMultiplyNegative", 2},
    {LargeInt, "primDigitMultiplyWithNegative", 3},
    {LargeInt, "primDigitDivNegative", 2},
    {LargeInt, "primDigitDivWithNegative", 3},
    {LargeInt, "primDigitBitAnd", 1},
    {LargeInt, "primDigitBitOr", 1},
    {LargeInt, "primDigitBitXor", 1},
    {LargeInt, "primDigitBitLogicWithOp", 3},
    {LargeInt, "primDigitBitShift", 1},
    {LargeInt, "primDigitBitShiftMagnitude", 1},
    {LargeInt, "_primDigitBitShift", 2},
    {LargeInt, "primDigitCompare", 1},
    {LargeInt, "primDigitCompareWith", 2},
    {LargeInt, "primAnyBitFromTo", 2},
    {LargeInt, "primAsLargeInteger", 1},
    {LargeInt, "primNormalize", 1},
    {LargeInt, "primNormalizePositive", 0},
    {LargeInt, "primNormalizeNegative", 0},
    {LargeInt, "primCheckIfCModuleExists", 0},
    {LargeInt, "primGetModuleName", 0},
    {Dsa, "primitiveBigDivide", 3},
    {Dsa, "primitiveBigMultiply", 3},
    {Dsa, "primitiveExpandBlock", 2},
    {Dsa, "primitiveHashBlock", 2},
    {Dsa, "primitiveHighestNonZeroDigitIndex", 0},
    {Dsa, "primitiveHasSecureHashPrimitive", 0},
};

oop filledBytes(Bytes &in, oop cls, uint32_t length) {
  oop b = allocate(cls, length);
  for (uint32_t i = 0; i < length; i++) firstByteOf(b)[i] = static_cast<uint8_t>(in.byte());
  return b;
}

oop words(Bytes &in, uint32_t count) {
  oop w = allocate(splObj(ClassBitmap), count);
  for (uint32_t i = 0; i < count; i++) storePointerUnchecked(w, i, in.word());
  return w;
}

// Mostly integers; sometimes what a careless image might pass instead.
oop operand(Bytes &in) {
  static const int32_t edges[] = {0, 1, -1, 255, 256, (1 << 30) - 1, -(1 << 30), 7, 8, 64, -64, -8};
  static const uint32_t lengths[] = {0, 1, 2, 3, 4, 5, 8, 9, 20, 21, 64, 80, 320, 600};
  switch (in.below(12)) {
    case 0: return smallIntFor(edges[in.below(12)]);
    case 1: return smallIntFor(static_cast<int32_t>(in.word()) >> 2);
    case 2: return in.below(2) ? trueOop : falseOop;
    case 3: return nilOop;
    case 4: return filledBytes(in, splObj(ClassString), lengths[in.below(14)]);
    case 5: return words(in, lengths[in.below(14)]);
    case 6: return allocate(splObj(ClassArray), static_cast<uint32_t>(in.below(6)));
    case 7: return smallIntFor(in.below(70) - 35);
    default: {
      oop cls = splObj(in.below(3) ? ClassLargePositiveInteger : ClassLargeNegativeInteger);
      return filledBytes(in, cls, lengths[in.below(14)] + static_cast<uint32_t>(in.below(3)));
    }
  }
}

void runOne(Bytes &in) {
  const Function &f = Functions[in.below(sizeof Functions / sizeof Functions[0])];
  int32_t args = f.args + (in.below(16) == 0 ? in.below(3) - 1 : 0);
  if (args < 0) args = 0;
  std::vector<oop> values;
  for (int32_t i = 0; i <= args; i++) values.push_back(operand(in));
  callModuleFunction(f.module, f.name, values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  startModuleRound();
  Bytes in{data, size};
  for (int round = 0; round < 4 && in.at < size; round++) runOne(in);
  unloadModule(LargeInt);
  unloadModule(Dsa);
  checkHeapAfter("the large-integer primitives");
  return 0;
}
