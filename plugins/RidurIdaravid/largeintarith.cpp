// Addition, subtraction, multiplication and division of magnitudes. The
// plain form takes the receiver as the first operand and the "With" form
// ignores it; either way the operands sit at the same depths, so each pair
// differs only in its argument count.
#include <algorithm>

#include "plugins/RidurIdaravid/largeint.h"

namespace {

const InterpreterProxy &vm() { return *largeIntProxy; }

bool twoOperands(int32_t args, int32_t topDepth, IntegerOperand *a, IntegerOperand *b) {
  return argCountIs(args) && integerOperandAt(topDepth + 1, a) && integerOperandAt(topDepth, b);
}

// The sum keeps a's length (or the longer one's), plus one digit for a carry.
void add(int32_t args) {
  IntegerOperand a, b;
  if (!twoOperands(args, 0, &a, &b)) return;
  size_t n = std::max(a.magnitude.size(), b.magnitude.size());
  std::vector<uint8_t> sum(n + 1);
  bool carry = addDigits(a.digits(), b.digits(), sum.data()) != 0;
  answerValue(newLargeInteger(a.negative, sum.data(), n + carry));
}

// The smaller magnitude from the larger; the sign is a's, turned over when b
// is the larger.
void subtract(int32_t args) {
  IntegerOperand a, b;
  if (!twoOperands(args, 0, &a, &b)) return;
  bool negative = a.negative;
  Digits x = a.digits(), y = b.digits();
  if (compareDigits(x, y) < 0) std::swap(x, y), negative = !negative;
  x.length = significantLength(x);
  std::vector<uint8_t> difference(x.length);
  subtractDigits(x, y, difference.data());
  answerValue(normalizedInteger(negative, difference.data(), difference.size()));
}

void multiply(int32_t args) {
  IntegerOperand a, b;
  bool negative;
  if (!twoOperands(args, 1, &a, &b) || !booleanAt(0, &negative)) return;
  Digits x = a.digits(), y = b.digits();
  x.length = significantLength(x), y.length = significantLength(y);
  std::vector<uint8_t> product(x.length + y.length);
  if (x.length && y.length) multiplyDigits(x, y, product.data());
  answerValue(normalizedInteger(negative, product.data(), product.size()));
}

// {quotient, remainder}, neither normalized: the quotient has one digit more
// than the dividend has beyond the divisor, the remainder the divisor's
// length. Leading zero digits of either operand are not counted, and a zero
// divisor fails.
void divide(int32_t args) {
  IntegerOperand a, b;
  bool negative;
  if (!twoOperands(args, 1, &a, &b) || !booleanAt(0, &negative)) return;
  Digits x = a.digits(), y = b.digits();
  x.length = significantLength(x), y.length = significantLength(y);
  if (y.length == 0) return vm().primFail();
  ProxyOop quotient, remainder;
  if (x.length < y.length) {
    quotient = vm().smallIntFor(0);
    // A zero dividend has no digits to copy: its remainder is one zero digit.
    static const uint8_t zeroDigit = 0;
    remainder = x.length ? newLargeInteger(a.negative, a.magnitude.data(), x.length)
                         : newLargeInteger(a.negative, &zeroDigit, 1);
  } else {
    std::vector<uint8_t> q(x.length - y.length + 1), r(y.length);
    divideDigits(x, y, q.data(), r.data());
    quotient = newLargeInteger(negative, q.data(), q.size());
    if (vm().primFailed()) return;
    vm().remapPush(quotient);
    remainder = newLargeInteger(a.negative, r.data(), r.size());
    quotient = vm().remapPop();
  }
  if (vm().primFailed()) return;
  vm().remapPush(quotient);
  vm().remapPush(remainder);
  ProxyOop pair = vm().instantiateClassSized(vm().arrayClass(), 2);
  remainder = vm().remapPop();
  quotient = vm().remapPop();
  if (vm().primFailed()) return;
  vm().storeField(0, pair, quotient);
  vm().storeField(1, pair, remainder);
  answerValue(pair);
}

}  // namespace

void primDigitAdd() { add(1); }
void primDigitAddWith() { add(2); }
void primDigitSubtract() { subtract(1); }
void primDigitSubtractWith() { subtract(2); }
void primDigitMultiplyNegative() { multiply(2); }
void primDigitMultiplyWithNegative() { multiply(3); }
void primDigitDivNegative() { divide(2); }
void primDigitDivWithNegative() { divide(3); }
