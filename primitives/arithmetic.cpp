// SmallInteger arithmetic, comparison and bit operations: receiver at depth
// 1, argument on top. Operands are read in place, so a failure leaves the
// stack as it was; values are computed in 64 bits, where no sum, difference
// or product of two SmallIntegers can overflow.
#include "objectmemory/collector.h"
#include "primitives/routines.h"

namespace {

// The untagged operands, or false (and primOk cleared) unless both are
// SmallIntegers.
bool smallIntegerOperands(int32_t *receiver, int32_t *argument) {
  oop r = stackValue(1), a = stackValue(0);
  if (!isSmallInt(r) || !isSmallInt(a)) {
    primFail();
    return false;
  }
  *receiver = smallIntValue(r);
  *argument = smallIntValue(a);
  return true;
}

void answerInteger(int64_t value) {
  if (value < SmallIntegerMin || value > SmallIntegerMax) return primFail();
  popThenPush(2, smallIntFor(static_cast<int32_t>(value)));
}

void answerBoolean(bool value) { popThenPush(2, value ? trueOop : falseOop); }

// Receiver op argument for two SmallIntegers.
template <typename Op>
void integerArithmetic(Op op) {
  int32_t r, a;
  if (smallIntegerOperands(&r, &a)) answerInteger(op(int64_t(r), int64_t(a)));
}

template <typename Op>
void integerComparison(Op op) {
  int32_t r, a;
  if (smallIntegerOperands(&r, &a)) answerBoolean(op(r, a));
}

// The divisions: a zero divisor fails; the 31-bit operands cannot reach the
// one overflowing 32-bit quotient, and the result is range-checked.
template <typename Op>
void integerDivision(Op op) {
  int32_t r, a;
  if (!smallIntegerOperands(&r, &a)) return;
  if (a == 0) return primFail();
  op(r, a);
}

int32_t flooredQuotient(int32_t r, int32_t a) {
  int32_t q = r / a;
  return (r % a != 0 && (r < 0) != (a < 0)) ? q - 1 : q;
}

int32_t flooredModulo(int32_t r, int32_t a) {
  int32_t m = r % a;
  return (m != 0 && (m < 0) != (a < 0)) ? m + a : m;
}

// Equality of two SmallIntegers, or of two positive 32-bit values.
bool integersEqual() {
  oop r = stackValue(1), a = stackValue(0);
  if (isSmallInt(r) && isSmallInt(a)) return r == a;
  uint32_t rv = positive32BitValueOf(r);
  uint32_t av = positive32BitValueOf(a);
  return rv == av;
}

template <typename Op>
void bitOperation(Op op) {
  uint32_t r = positive32BitValueOf(stackValue(1));
  uint32_t a = positive32BitValueOf(stackValue(0));
  if (primOk) popThenPush(2, positive32BitIntegerFor(op(r, a)));
}

}  // namespace

void primitiveAdd() {
  integerArithmetic([](int64_t r, int64_t a) { return r + a; });
}
void primitiveSubtract() {
  integerArithmetic([](int64_t r, int64_t a) { return r - a; });
}
void primitiveMultiply() {
  integerArithmetic([](int64_t r, int64_t a) { return r * a; });
}

void primitiveLessThan() {
  integerComparison([](int32_t r, int32_t a) { return r < a; });
}
void primitiveGreaterThan() {
  integerComparison([](int32_t r, int32_t a) { return r > a; });
}
void primitiveLessOrEqual() {
  integerComparison([](int32_t r, int32_t a) { return r <= a; });
}
void primitiveGreaterOrEqual() {
  integerComparison([](int32_t r, int32_t a) { return r >= a; });
}

void primitiveEqual() {
  bool equal = integersEqual();
  if (primOk) answerBoolean(equal);
}
void primitiveNotEqual() {
  bool equal = integersEqual();
  if (primOk) answerBoolean(!equal);
}

void primitiveDivide() {
  integerDivision([](int32_t r, int32_t a) {
    if (r % a != 0) return primFail();
    answerInteger(r / a);
  });
}
void primitiveMod() {
  integerDivision([](int32_t r, int32_t a) { answerInteger(flooredModulo(r, a)); });
}
void primitiveDiv() {
  integerDivision([](int32_t r, int32_t a) { answerInteger(flooredQuotient(r, a)); });
}
void primitiveQuo() {
  integerDivision([](int32_t r, int32_t a) { answerInteger(r / a); });
}

void primitiveBitAnd() {
  bitOperation([](uint32_t r, uint32_t a) { return r & a; });
}
void primitiveBitOr() {
  bitOperation([](uint32_t r, uint32_t a) { return r | a; });
}
void primitiveBitXor() {
  bitOperation([](uint32_t r, uint32_t a) { return r ^ a; });
}

void primitiveBitShift() {
  oop count = stackValue(0);
  if (!isSmallInt(count)) return primFail();
  uint32_t r = positive32BitValueOf(stackValue(1));
  if (!primOk) return;
  uint32_t result;
  if (!shiftedBits(r, smallIntValue(count), &result)) return primFail();
  popThenPush(2, positive32BitIntegerFor(result));
}

// x is a SmallInteger or a Float, y anything. The operands are read again
// after the allocation, which may move them.
void primitiveMakePoint() {
  oop x = stackValue(1);
  if (!isSmallInt(x) && !isFloat(x)) return primFail();
  oop point = allocate(splObj(ClassPoint), 0);
  if (!isPointers(point) || fieldCountOf(point) < 2) return primFail();
  storePointer(point, 0, stackValue(1));
  storePointer(point, 1, stackValue(0));
  popThenPush(2, point);
}
