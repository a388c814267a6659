// The large-integer module: the digit work of LargePositiveInteger and
// LargeNegativeInteger arithmetic, on operands read through the proxy.
#ifndef PLOVEX_RIDURIDARAVID_LARGEINT_H
#define PLOVEX_RIDURIDARAVID_LARGEINT_H

#include <cstdint>
#include <vector>

#include "plugins/RidurIdaravid/digits.h"
#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *largeIntProxy;

// An integer operand: a SmallInteger, or a byte object whose class is one of
// the two large-integer classes. The magnitude is copied out, so that
// allocations cannot move it; a SmallInteger gets 1-4 digits.
struct IntegerOperand {
  ProxyOop oop;
  bool isSmall;
  int32_t smallValue;
  bool negative;
  std::vector<uint8_t> magnitude;

  Digits digits() const { return {magnitude.data(), magnitude.size()}; }
};

// The operand at that stack depth; false (and the primitive failed) when it
// is of another kind.
bool integerOperandAt(int32_t depth, IntegerOperand *out);
// The same for a large integer of exactly the class that sign names.
bool largeOperandAt(int32_t depth, bool negative, IntegerOperand *out);
// A SmallInteger at that depth, or failure.
bool smallIntAt(int32_t depth, int32_t *out);
// true or false at that depth, or failure.
bool booleanAt(int32_t depth, bool *out);
// Fails unless the primitive was called with that many arguments.
bool argCountIs(int32_t count);

// A new large integer of the class the sign names holding exactly these
// digits; 0 and the primitive failed when the heap has no room.
ProxyOop newLargeInteger(bool negative, const uint8_t *digits, size_t length);
// Whether the value is in the SmallInteger range.
bool fitsSmallInteger(bool negative, Digits magnitude);
// The value as the image keeps it: a SmallInteger when it fits, otherwise a
// large integer without leading zero digits.
ProxyOop normalizedInteger(bool negative, const uint8_t *digits, size_t length);
// Replaces the receiver and the arguments by the answer, unless failed.
void answerValue(ProxyOop value);

// The primitives.
void primDigitAdd();
void primDigitAddWith();
void primDigitSubtract();
void primDigitSubtractWith();
void primDigitMultiplyNegative();
void primDigitMultiplyWithNegative();
void primDigitDivNegative();
void primDigitDivWithNegative();
void primDigitBitAnd();
void primDigitBitOr();
void primDigitBitXor();
void primDigitBitLogicWithOp();
void primDigitBitShift();
void primDigitBitShiftWith();
void primDigitCompare();
void primDigitCompareWith();
void primAnyBitFromTo();
void primAsLargeInteger();
void primNormalize();
void primNormalizePositive();
void primNormalizeNegative();
void primCheckIfCModuleExists();
void primGetModuleName();

int32_t largeIntSetInterpreter(const InterpreterProxy *proxy);
const char *largeIntModuleName();

#endif
