// Reading operands and making answers. An operand is trusted only when its
// class is exactly one of the two large-integer classes and it holds bytes:
// a subclass that merely shares a name, or one of pointer format, fails.
#include <cstring>

#include "plugins/RidurIdaravid/largeint.h"

// Carries integers between the interpreter's stack and the digit functions. The readers copy a
// value from a given depth into C++ storage; on a mismatch they fail the primitive and return
// false, so callers can chain them with && and simply return. On the way back digits become a
// SmallInteger or a new object, and answerValue touches the stack only while no failure is
// recorded. Everything goes through this pointer, which is null until largeIntSetInterpreter sets
// it.
const InterpreterProxy *largeIntProxy;

namespace {

constexpr int32_t SmallMax = (1 << 30) - 1;

const InterpreterProxy &vm() { return *largeIntProxy; }

void smallMagnitude(int32_t value, std::vector<uint8_t> *out) {
  // Negating in unsigned arithmetic is defined for every int32_t, INT32_MIN included.
  uint32_t m = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  out->clear();
  // The body runs at least once, so 0 yields one zero digit; 300 yields 0x2C, 0x01.
  do {
    out->push_back(static_cast<uint8_t>(m));
    m >>= 8;
  } while (m);
}

// The magnitude when it has at most four significant digits (only the
// digits that exist count), else something above every SmallInteger.
uint64_t smallMagnitudeOf(Digits a) {
  size_t n = significantLength(a);
  if (n > 4) return UINT64_MAX;
  uint64_t value = 0;
  // Folds from the top digit down: {0x2C, 0x01} gives 1, then 1 * 256 + 44 = 300.
  for (size_t i = n; i-- > 0;) value = value << 8 | a.bytes[i];
  return value;
}

bool failed() {
  vm().primFail();
  return false;
}

// Which large class the object is an instance of: 1 positive, -1 negative,
// 0 neither (or not bytes).
int largeSignOf(ProxyOop value) {
  if (vm().isSmallInt(value) || !vm().isByteFormat(value)) return 0;
  ProxyOop cls = vm().classOf(value);
  if (cls == vm().largePositiveIntegerClass()) return 1;
  if (cls == vm().largeNegativeIntegerClass()) return -1;
  return 0;
}

void copyMagnitude(ProxyOop value, std::vector<uint8_t> *out) {
  int32_t size = vm().dataByteSizeOf(value);
  const uint8_t *bytes = static_cast<const uint8_t *>(vm().dataPointerOf(value));
  out->assign(bytes, bytes + size);
}

}  // namespace

bool argCountIs(int32_t count) { return vm().currentArgCount() == count || failed(); }

bool integerOperandAt(int32_t depth, IntegerOperand *out) {
  ProxyOop value = vm().stackAt(depth);
  if (vm().primFailed()) return false;
  out->oop = value;
  out->isSmall = vm().isSmallInt(value) != 0;
  if (out->isSmall) {
    out->smallValue = vm().smallIntValueOf(value);
    out->negative = out->smallValue < 0;
    smallMagnitude(out->smallValue, &out->magnitude);
    return true;
  }
  int sign = largeSignOf(value);
  if (sign == 0) return failed();
  // smallValue is not set on this path, so it may be read only when isSmall is true.
  out->negative = sign < 0;
  copyMagnitude(value, &out->magnitude);
  return true;
}

bool largeOperandAt(int32_t depth, bool negative, IntegerOperand *out) {
  ProxyOop value = vm().stackAt(depth);
  if (vm().primFailed()) return false;
  // A SmallInteger has sign 0 here and therefore fails too, unlike in integerOperandAt.
  if (largeSignOf(value) != (negative ? -1 : 1)) return failed();
  out->oop = value;
  out->isSmall = false;
  out->negative = negative;
  copyMagnitude(value, &out->magnitude);
  return true;
}

bool smallIntAt(int32_t depth, int32_t *out) {
  ProxyOop value = vm().stackAt(depth);
  if (vm().primFailed()) return false;
  if (!vm().isSmallInt(value)) return failed();
  *out = vm().smallIntValueOf(value);
  return true;
}

bool booleanAt(int32_t depth, bool *out) {
  ProxyOop value = vm().stackAt(depth);
  if (vm().primFailed()) return false;
  if (value != vm().trueValue() && value != vm().falseValue()) return failed();
  *out = value == vm().trueValue();
  return true;
}

ProxyOop newLargeInteger(bool negative, const uint8_t *digits, size_t length) {
  // Checked before the narrowing cast below; the false from failed() becomes the 0 that signals
  // failure.
  if (length > static_cast<size_t>(INT32_MAX)) return failed();
  ProxyOop cls = negative ? vm().largeNegativeIntegerClass() : vm().largePositiveIntegerClass();
  ProxyOop large = vm().instantiateClassSized(cls, static_cast<int32_t>(length));
  if (vm().primFailed()) return 0;
  if (length) std::memcpy(vm().dataPointerOf(large), digits, length);
  return large;
}

bool fitsSmallInteger(bool negative, Digits a) {
  // The negative range reaches one further: 2^30 fits as -2^30, while the largest positive value
  // is 2^30 - 1.
  return smallMagnitudeOf(a) <= static_cast<uint64_t>(SmallMax) + negative;
}

ProxyOop normalizedInteger(bool negative, const uint8_t *digits, size_t length) {
  Digits a{digits, length};
  if (fitsSmallInteger(negative, a)) {
    uint32_t m = static_cast<uint32_t>(smallMagnitudeOf(a));
    return vm().smallIntFor(negative ? static_cast<int32_t>(0u - m) : static_cast<int32_t>(m));
  }
  // Only values outside the SmallInteger range get here, so at least one significant digit
  // remains.
  return newLargeInteger(negative, digits, significantLength(a));
}

void answerValue(ProxyOop value) {
  if (vm().primFailed()) return;
  // The extra 1 is the receiver: with two arguments, three slots make way for the answer.
  vm().stackDropThenPush(vm().currentArgCount() + 1, value);
}
