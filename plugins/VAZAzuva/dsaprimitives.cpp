// The module's primitives. Multiplication and division work byte by byte
// in place on objects the image sized; they stay inside those objects for
// any contents, and give the exact product and quotient when the caller
// keeps its side (a zero product, a divisor whose top byte is at least 128).
#include "plugins/VAZAzuva/dsa.h"

namespace {

const InterpreterProxy &vm() { return *dsaProxy; }

// One quotient digit at position j (1-based top digit of the running
// remainder): estimated from the top two digits, corrected at most twice
// with the divisor's second digit, then multiplied out and subtracted,
// with one add-back when the estimate was still one too large.
int64_t quotientDigit(uint8_t *rem, const uint8_t *div, int64_t n, int64_t j) {
  auto r = [rem](int64_t i) -> uint8_t & { return rem[i - 1]; };
  int64_t dh = div[n - 1], dl = div[n - 2];
  int64_t top = r(j) * 256 + r(j - 1);
  int64_t q = dh == r(j) ? 255 : top / dh;
  for (int correction = 0; correction < 2 && (top - dh * q) * 256 + r(j - 2) < dl * q; correction++) q--;
  if (q <= 0) return q;
  int64_t k = j - n, carry = 0;
  for (int64_t i = 0; i < n; i++, k++) {
    int64_t t = carry + q * div[i], d = r(k) - (t & 0xFF);
    r(k) = static_cast<uint8_t>(d & 0xFF);
    carry = (t >> 8) + (d < 0);
  }
  if (carry == 0) return q;
  int64_t d = r(k) - carry;
  r(k) = static_cast<uint8_t>(d & 0xFF);
  if (d >= 0) return q;
  int64_t s = 0;
  k = j - n;
  for (int64_t i = 0; i < n; i++, k++) {
    s += r(k) + div[i];
    r(k) = static_cast<uint8_t>(s & 0xFF);
    s >>= 8;
  }
  r(k) = static_cast<uint8_t>(r(k) + s);
  return q - 1;
}

}  // namespace

void primitiveBigDivide() {
  int32_t m = 0, n = 0, quotientLength = 0;
  if (!dsaArgCountIs(3)) return;
  uint8_t *rem = dsaLargePositiveAt(2, &m), *div = dsaLargePositiveAt(1, &n), *quo = dsaLargePositiveAt(0, &quotientLength);
  if (vm().primFailed()) return;
  // The estimate divides by the top byte: below 128 it is not a digit bound.
  if (n < 2 || div[n - 1] < 128 || (m > n && quotientLength < m - n)) return vm().primFail();
  for (int64_t j = m; j > n; j--) quo[j - n - 1] = static_cast<uint8_t>(quotientDigit(rem, div, n, j));
  dsaAnswerReceiver();
}

void primitiveBigMultiply() {
  int32_t n1 = 0, n2 = 0, np = 0;
  if (!dsaArgCountIs(3)) return;
  const uint8_t *f1 = dsaLargePositiveAt(2, &n1), *f2 = dsaLargePositiveAt(1, &n2);
  uint8_t *product = dsaLargePositiveAt(0, &np);
  if (vm().primFailed()) return;
  if (static_cast<int64_t>(np) != static_cast<int64_t>(n1) + n2) return vm().primFail();
  for (int32_t i = 0; i < n1; i++) {
    uint32_t d = f1[i], carry = 0;
    if (d == 0) continue;
    for (int32_t j = 0; j < n2; j++) {
      uint32_t s = f2[j] * d + product[i + j] + carry;
      product[i + j] = static_cast<uint8_t>(s);
      carry = s >> 8;
    }
    product[i + n2] = static_cast<uint8_t>(carry);
  }
  dsaAnswerReceiver();
}

void primitiveExpandBlock() {
  if (!dsaArgCountIs(2)) return;
  ProxyOop block = vm().stackAt(1);
  uint32_t *schedule = dsaWordsAt(0, 80);
  if (vm().primFailed()) return;
  if (!vm().isByteFormat(block) || vm().dataByteSizeOf(block) != 64) return vm().primFail();
  sha1ExpandBlock(static_cast<const uint8_t *>(vm().dataPointerOf(block)), schedule);
  dsaAnswerReceiver();
}

void primitiveHashBlock() {
  if (!dsaArgCountIs(2)) return;
  const uint32_t *schedule = dsaWordsAt(1, 80);
  uint32_t *state = dsaWordsAt(0, 5);
  if (vm().primFailed()) return;
  sha1HashBlock(schedule, state);
  dsaAnswerReceiver();
}

void primitiveHighestNonZeroDigitIndex() {
  int32_t n = 0;
  if (!dsaArgCountIs(0)) return;
  const uint8_t *digits = dsaLargePositiveAt(0, &n);
  if (vm().primFailed()) return;
  while (n > 1 && digits[n - 1] == 0) n--;
  vm().stackDropThenPush(1, vm().smallIntFor(n < 1 ? 1 : n));
}

void primitiveHasSecureHashPrimitive() {
  if (dsaArgCountIs(0)) vm().stackDropThenPush(1, vm().trueValue());
}
