// Comparison, conversion and normalization, and the module's own entries.
#include <cstring>

#include "plugins/RidurIdaravid/largeint.h"

namespace {

// Orders two integers, converts between SmallIntegers and large integers, and reports the module's
// name and presence. The primitives work through the pointer that largeIntSetInterpreter stores,
// so it must have accepted a proxy before they run.
const InterpreterProxy &vm() { return *largeIntProxy; }

constexpr const char *ModuleName = "RidurIdaravid v1.2 22 January 2002 (i)";

ProxyOop newString(const char *text) {
  int32_t length = static_cast<int32_t>(std::strlen(text));
  // Sized to the text alone; the terminating zero is not copied.
  ProxyOop s = vm().instantiateClassSized(vm().stringClass(), length);
  if (!vm().primFailed()) std::memcpy(vm().dataPointerOf(s), text, static_cast<size_t>(length));
  return s;
}

// SmallIntegers by value; a SmallInteger is below any large integer;
// otherwise magnitudes, leading zero digits not counted.
void compare(int32_t args) {
  IntegerOperand a, b;
  if (!argCountIs(args) || !integerOperandAt(1, &a) || !integerOperandAt(0, &b)) return;
  int order;
  // Each comparison counts as 0 or 1, so the difference is -1, 0 or 1.
  if (a.isSmall && b.isSmall) order = (a.smallValue > b.smallValue) - (a.smallValue < b.smallValue);
  else if (a.isSmall != b.isSmall) order = a.isSmall ? -1 : 1;
  else order = compareDigits(a.digits(), b.digits());
  answerValue(vm().smallIntFor(order));
}

// The object itself when it has no leading zero digit and does not fit a
// SmallInteger.
void normalizeAt(const IntegerOperand &a) {
  bool whole = significantLength(a.digits()) == a.magnitude.size();
  // The sign matters at the edge: magnitude 2^30 stays large when positive, but becomes a
  // SmallInteger when negative.
  if (whole && !fitsSmallInteger(a.negative, a.digits())) return answerValue(a.oop);
  answerValue(normalizedInteger(a.negative, a.magnitude.data(), a.magnitude.size()));
}

void normalizeOfSign(bool negative) {
  IntegerOperand a;
  // Without arguments, depth 0 is the receiver itself, which must be of the class for this sign.
  if (argCountIs(0) && largeOperandAt(0, negative, &a)) normalizeAt(a);
}

}  // namespace

void primDigitCompare() { compare(1); }
void primDigitCompareWith() { compare(2); }

void primAsLargeInteger() {
  IntegerOperand a;
  if (!argCountIs(1) || !integerOperandAt(0, &a)) return;
  // A SmallInteger keeps the digits it was read with, so 0 becomes a large integer of one zero
  // digit. A large operand is answered as the same object, leading zeros included.
  answerValue(a.isSmall ? newLargeInteger(a.negative, a.magnitude.data(), a.magnitude.size()) : a.oop);
}

void primNormalize() {
  IntegerOperand a;
  if (!argCountIs(1) || !integerOperandAt(0, &a)) return;
  if (a.isSmall) return answerValue(a.oop);
  normalizeAt(a);
}

void primNormalizePositive() { normalizeOfSign(false); }
void primNormalizeNegative() { normalizeOfSign(true); }

void primCheckIfCModuleExists() {
  if (argCountIs(0)) answerValue(vm().trueValue());
}

void primGetModuleName() {
  if (!argCountIs(0)) return;
  answerValue(newString(ModuleName));
}

// Answers 0 and keeps the earlier pointer when the proxy is not compatible. The proxy is not
// copied, so it must stay alive while primitives can run.
int32_t largeIntSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  largeIntProxy = proxy;
  return 1;
}

const char *largeIntModuleName() { return ModuleName; }
