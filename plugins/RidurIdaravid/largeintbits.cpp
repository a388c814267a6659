// Bitwise operations on non-negative integers, shifts of magnitudes and
// the any-bit test.
#include <algorithm>
#include <cstring>

#include "plugins/RidurIdaravid/largeint.h"

namespace {

// Runs the bitwise, shift and any-bit primitives: the argument count is checked, operands are
// copied off the stack, the digit functions do the work and the answer replaces receiver and
// arguments. A failed check returns before anything is answered. Bitwise results and right shifts
// are normalized, whereas a left shift of a non-zero value answers a large integer even when a
// SmallInteger could hold it.
const InterpreterProxy &vm() { return *largeIntProxy; }

bool nonNegativeAt(int32_t depth, IntegerOperand *out) {
  if (!integerOperandAt(depth, out)) return false;
  if (out->negative) {
    vm().primFail();
    return false;
  }
  return true;
}

// topDepth is the stack depth of the second operand; the first lies one deeper.
void bitLogic(BitOp op, int32_t args, int32_t topDepth) {
  IntegerOperand a, b;
  if (!argCountIs(args) || !nonNegativeAt(topDepth + 1, &a) || !nonNegativeAt(topDepth, &b)) return;
  std::vector<uint8_t> out(std::max(a.magnitude.size(), b.magnitude.size()));
  bitLogicDigits(op, a.digits(), b.digits(), out.data());
  answerValue(normalizedInteger(false, out.data(), out.size()));
}

// Left: as many digits as the highest bit needs, not normalized; the new
// object is filled in place, so a count the heap cannot hold only fails.
void shiftLeft(const IntegerOperand &a, uint64_t n) {
  uint64_t top = highestBit(a.digits());
  if (top == 0) return answerValue(vm().smallIntFor(0));
  // Rounds the bit count up to whole digits: highest bit 3 shifted by 8 needs (3 + 8 + 7) / 8 = 2
  // digits.
  uint64_t length = (top + n + 7) / 8;
  if (length > static_cast<uint64_t>(INT32_MAX)) return vm().primFail();
  ProxyOop cls = a.negative ? vm().largeNegativeIntegerClass() : vm().largePositiveIntegerClass();
  ProxyOop large = vm().instantiateClassSized(cls, static_cast<int32_t>(length));
  if (vm().primFailed()) return;
  // The data pointer is fetched after the allocation, and nothing allocates again before the
  // digits are written.
  shiftLeftDigits(a.digits(), n, static_cast<uint8_t *>(vm().dataPointerOf(large)), static_cast<size_t>(length));
  answerValue(large);
}

// Right: the digits that remain, normalized; none remaining is 0.
void shiftRight(const IntegerOperand &a, uint64_t n) {
  uint64_t dropped = n / 8;
  size_t length = dropped < a.magnitude.size() ? a.magnitude.size() - static_cast<size_t>(dropped) : 0;
  std::vector<uint8_t> out(length);
  shiftRightDigits(a.digits(), n, out.data(), length);
  // The magnitude is shifted and the sign put back, so negative values round towards zero: -5
  // shifted right by 1 gives -2.
  answerValue(normalizedInteger(a.negative, out.data(), length));
}

void shift(int32_t args) {
  IntegerOperand a;
  int32_t n;
  if (!argCountIs(args) || !integerOperandAt(1, &a) || !smallIntAt(0, &n)) return;
  // A count of 0 also goes left, so a non-zero SmallInteger shifted by 0 comes back as a large
  // integer.
  if (n >= 0) return shiftLeft(a, static_cast<uint64_t>(n));
  // Widened before negation, because the negative of INT32_MIN does not fit 32 bits.
  shiftRight(a, static_cast<uint64_t>(-static_cast<int64_t>(n)));
}

}  // namespace

void primDigitBitAnd() { bitLogic(BitOp::And, 1, 0); }
void primDigitBitOr() { bitLogic(BitOp::Or, 1, 0); }
void primDigitBitXor() { bitLogic(BitOp::Xor, 1, 0); }

void primDigitBitLogicWithOp() {
  static constexpr BitOp Ops[] = {BitOp::And, BitOp::Or, BitOp::Xor};
  int32_t op;
  if (!argCountIs(3) || !smallIntAt(0, &op)) return;
  if (op < 0 || op > 2) return vm().primFail();
  // The operation code sits on top of the stack, which puts the operands at depths 2 and 1.
  bitLogic(Ops[op], 3, 1);
}

void primDigitBitShift() { shift(1); }
void primDigitBitShiftWith() { shift(2); }

void primAnyBitFromTo() {
  IntegerOperand a;
  int32_t from, to;
  if (!argCountIs(2) || !integerOperandAt(2, &a) || !smallIntAt(1, &from) || !smallIntAt(0, &to)) return;
  if (from < 1 || to < 1) return vm().primFail();
  // An empty range, with to below from, answers false rather than failing.
  bool any = to >= from && anyBitDigits(a.digits(), static_cast<uint64_t>(from), static_cast<uint64_t>(to));
  answerValue(any ? vm().trueValue() : vm().falseValue());
}
