// Arithmetic on magnitudes held as base-256 digits, least significant
// first, as the large-integer objects store them. Leading zero digits are
// allowed on input; callers size the outputs as each function states.
#ifndef PLOVEX_RIDURIDARAVID_DIGITS_H
#define PLOVEX_RIDURIDARAVID_DIGITS_H

#include <cstddef>
#include <cstdint>

struct Digits {
  const uint8_t *bytes;
  size_t length;
};

// The length without the leading zero digits (0 for zero).
size_t significantLength(Digits a);
// The number of the highest set bit, 1 for the lowest; 0 for zero.
uint64_t highestBit(Digits a);
// -1, 0 or 1 as |a| is below, equal to or above |b|.
int compareDigits(Digits a, Digits b);

// out: max(a.length, b.length) + 1 digits. Answers the final carry, which
// is also stored in the last digit.
uint8_t addDigits(Digits a, Digits b, uint8_t *out);
// |a| - |b| for |a| >= |b|; out: a.length digits.
void subtractDigits(Digits a, Digits b, uint8_t *out);
// |a| x |b|; out: a.length + b.length digits.
void multiplyDigits(Digits a, Digits b, uint8_t *out);
// |a| div |b| and |a| mod |b| for a divisor whose top digit is non-zero and
// a dividend at least as long; quotient: a.length - b.length + 1 digits,
// remainder: b.length digits.
void divideDigits(Digits a, Digits b, uint8_t *quotient, uint8_t *remainder);

// |a| shifted left by n bits into out, outLength digits (the shifted value
// must fit).
void shiftLeftDigits(Digits a, uint64_t n, uint8_t *out, size_t outLength);
// |a| shifted right by n bits into out, outLength digits (the digits that
// remain).
void shiftRightDigits(Digits a, uint64_t n, uint8_t *out, size_t outLength);

enum class BitOp { And, Or, Xor };
// out: max(a.length, b.length) digits; the shorter operand counts as 0 above
// its length.
void bitLogicDigits(BitOp op, Digits a, Digits b, uint8_t *out);
// Whether any bit from..to (1 = lowest) of |a| is set.
bool anyBitDigits(Digits a, uint64_t from, uint64_t to);

#endif
