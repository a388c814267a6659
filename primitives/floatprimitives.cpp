// Float arithmetic and the elementary functions. Operands of the binary
// routines are Floats or SmallIntegers (receiver at depth 1, argument on
// top); the one-operand routines take a Float receiver only. A new Float is
// made for every Float result.
#include <cmath>

#include "primitives/routines.h"

namespace {

bool floatOperands(double *receiver, double *argument) {
  *receiver = floatValueOf(stackValue(1));
  *argument = floatValueOf(stackValue(0));
  return primOk != 0;
}

template <typename Op>
void floatArithmetic(Op op) {
  double r, a;
  if (floatOperands(&r, &a)) popThenPush(2, floatObjectOf(op(r, a)));
}

// Comparisons with a NaN operand are false in C++, as they must answer here.
template <typename Op>
void floatComparison(Op op) {
  double r, a;
  if (floatOperands(&r, &a)) popThenPush(2, op(r, a) ? trueOop : falseOop);
}

// The Float receiver of a one-operand routine, or false (primOk cleared).
bool floatReceiver(uint32_t depth, double *value) {
  oop r = stackValue(depth);
  if (!isFloat(r)) {
    primFail();
    return false;
  }
  *value = floatValueOfObject(r);
  return true;
}

template <typename Op>
void floatFunction(Op op) {
  double r;
  if (floatReceiver(0, &r)) popThenPush(1, floatObjectOf(op(r)));
}

}  // namespace

void primitiveAsFloat() {
  oop r = stackValue(0);
  if (!isSmallInt(r)) return primFail();
  popThenPush(1, floatObjectOf(static_cast<double>(smallIntValue(r))));
}

void primitiveFloatAdd() {
  floatArithmetic([](double r, double a) { return r + a; });
}
void primitiveFloatSubtract() {
  floatArithmetic([](double r, double a) { return r - a; });
}
void primitiveFloatMultiply() {
  floatArithmetic([](double r, double a) { return r * a; });
}
// Only a zero divisor is refused: NaN and infinite ones divide as IEEE says.
void primitiveFloatDivide() {
  double r, a;
  if (!floatOperands(&r, &a)) return;
  if (a == 0.0) return primFail();
  popThenPush(2, floatObjectOf(r / a));
}

void primitiveFloatLessThan() {
  floatComparison([](double r, double a) { return r < a; });
}
void primitiveFloatGreaterThan() {
  floatComparison([](double r, double a) { return r > a; });
}
void primitiveFloatLessOrEqual() {
  floatComparison([](double r, double a) { return r <= a; });
}
// The negation of a > r: true when either is NaN.
void primitiveFloatGreaterOrEqual() {
  floatComparison([](double r, double a) { return !(a > r); });
}
void primitiveFloatEqual() {
  floatComparison([](double r, double a) { return r == a; });
}
void primitiveFloatNotEqual() {
  floatComparison([](double r, double a) { return !(r == a); });
}

// The range test runs in floating point and is false for NaN, so only values
// a SmallInteger can hold are converted.
void primitiveTruncated() {
  double r, whole;
  if (!floatReceiver(0, &r)) return;
  std::modf(r, &whole);
  if (!(whole >= double(SmallIntegerMin) && whole <= double(SmallIntegerMax))) return primFail();
  popThenPush(1, smallIntFor(static_cast<int32_t>(whole)));
}

void primitiveFractionPart() {
  floatFunction([](double r) {
    double whole;
    return std::modf(r, &whole);
  });
}

// The exponent k of r = 1.x * 2^k; frexp leaves it unspecified for
// infinities and NaN, which therefore fail.
void primitiveExponent() {
  double r;
  if (!floatReceiver(0, &r)) return;
  if (!std::isfinite(r)) return primFail();
  int exponent;
  std::frexp(r, &exponent);
  popThenPush(1, smallIntFor(exponent - 1));
}

void primitiveTimesTwoPower() {
  double r;
  oop n = stackValue(0);
  if (!floatReceiver(1, &r)) return;
  if (!isSmallInt(n)) return primFail();
  popThenPush(2, floatObjectOf(std::ldexp(r, smallIntValue(n))));
}

void primitiveSquareRoot() {
  double r;
  if (!floatReceiver(0, &r)) return;
  if (r < 0.0) return primFail();
  popThenPush(1, floatObjectOf(std::sqrt(r)));
}

void primitiveSine() {
  floatFunction([](double r) { return std::sin(r); });
}
void primitiveArctan() {
  floatFunction([](double r) { return std::atan(r); });
}
void primitiveLogN() {
  floatFunction([](double r) { return std::log(r); });
}
void primitiveExp() {
  floatFunction([](double r) { return std::exp(r); });
}
