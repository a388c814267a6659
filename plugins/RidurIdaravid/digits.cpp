// The linear operations, digit by digit: they cost as much as copying.
#include "plugins/RidurIdaravid/digits.h"

#include <algorithm>
#include <cstring>

namespace {

// Works through little-endian base-256 magnitudes in linear passes over plain byte buffers,
// without allocating or touching interpreter objects. Reading past an operand's length yields 0,
// so operands of different lengths can share one loop.
uint8_t digitAt(Digits a, size_t i) { return i < a.length ? a.bytes[i] : 0; }

}  // namespace

size_t significantLength(Digits a) {
  size_t n = a.length;
  while (n > 0 && a.bytes[n - 1] == 0) n--;
  return n;
}

uint64_t highestBit(Digits a) {
  size_t n = significantLength(a);
  if (n == 0) return 0;
  // Digits below the top one count 8 bits each, and the loop adds the bits of the top digit:
  // {0x00, 0x05} gives 8 + 3 = 11.
  uint64_t bits = 8 * static_cast<uint64_t>(n - 1);
  for (uint8_t top = a.bytes[n - 1]; top; top >>= 1) bits++;
  return bits;
}

int compareDigits(Digits a, Digits b) {
  size_t la = significantLength(a), lb = significantLength(b);
  // With leading zeros discounted the longer number is the larger, so digits are compared only at
  // equal length, from the top down.
  if (la != lb) return la < lb ? -1 : 1;
  for (size_t i = la; i-- > 0;)
    if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i] ? -1 : 1;
  return 0;
}

uint8_t addDigits(Digits a, Digits b, uint8_t *out) {
  size_t n = std::max(a.length, b.length);
  unsigned carry = 0;
  for (size_t i = 0; i < n; i++) {
    // At most 255 + 255 + 1 = 511, so the carry into the next digit is 0 or 1.
    carry += unsigned(digitAt(a, i)) + digitAt(b, i);
    out[i] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
  out[n] = static_cast<uint8_t>(carry);
  return out[n];
}

void subtractDigits(Digits a, Digits b, uint8_t *out) {
  int borrow = 0;
  for (size_t i = 0; i < a.length; i++) {
    int d = int(a.bytes[i]) - digitAt(b, i) - borrow;
    borrow = d < 0;
    // A negative difference gets 256 added: 3 - 5 stores 254 and borrows 1. A borrow out of the
    // last digit is lost, hence the need for |a| >= |b|.
    out[i] = static_cast<uint8_t>(d + (borrow << 8));
  }
}

void shiftLeftDigits(Digits a, uint64_t n, uint8_t *out, size_t outLength) {
  size_t whole = static_cast<size_t>(n / 8);
  unsigned bits = static_cast<unsigned>(n % 8);
  std::memset(out, 0, outLength);
  for (size_t i = 0; i < a.length && i + whole < outLength; i++) {
    unsigned shifted = unsigned(a.bytes[i]) << bits;
    out[i + whole] |= static_cast<uint8_t>(shifted);
    // Bits pushed out of a digit land in the next: 0x81 << 1 is 0x102, so 0x02 stays and 0x01
    // moves up. Two inputs can meet in one output byte, hence the zeroed buffer and the OR.
    if (i + whole + 1 < outLength) out[i + whole + 1] |= static_cast<uint8_t>(shifted >> 8);
  }
}

void shiftRightDigits(Digits a, uint64_t n, uint8_t *out, size_t outLength) {
  uint64_t whole = n / 8;
  unsigned bits = static_cast<unsigned>(n % 8);
  for (size_t i = 0; i < outLength; i++) {
    uint64_t from = i + whole;
    unsigned pair = unsigned(from < a.length ? a.bytes[from] : 0) | unsigned(from + 1 < a.length ? a.bytes[from + 1] : 0) << 8;
    out[i] = static_cast<uint8_t>(pair >> bits);
  }
}

void bitLogicDigits(BitOp op, Digits a, Digits b, uint8_t *out) {
  size_t n = std::max(a.length, b.length);
  for (size_t i = 0; i < n; i++) {
    uint8_t x = digitAt(a, i), y = digitAt(b, i);
    out[i] = op == BitOp::And ? x & y : op == BitOp::Or ? x | y : x ^ y;
  }
}

bool anyBitDigits(Digits a, uint64_t from, uint64_t to) {
  // Clamping keeps the index inside the digits and makes zero answer false. from must be at least
  // 1, or bit - 1 would wrap.
  to = std::min(to, highestBit(a));
  for (uint64_t bit = from; bit <= to; bit++)
    if (a.bytes[(bit - 1) / 8] >> ((bit - 1) % 8) & 1) return true;
  return false;
}
