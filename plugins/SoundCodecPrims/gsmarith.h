// The codec's fixed-point arithmetic: 16-bit words and 32-bit long words,
// saturating where the codec saturates, rounding where it rounds.
#ifndef PLOVEX_SOUNDCODECPRIMS_GSMARITH_H
#define PLOVEX_SOUNDCODECPRIMS_GSMARITH_H

#include <cstdint>

namespace speech {

constexpr int32_t MinWord = -32768, MaxWord = 32767;
constexpr int64_t MinLong = INT32_MIN, MaxLong = INT32_MAX;

inline int16_t saturate(int32_t v) { return int16_t(v < MinWord ? MinWord : v > MaxWord ? MaxWord : v); }
inline int16_t add(int32_t a, int32_t b) { return saturate(a + b); }
inline int16_t sub(int32_t a, int32_t b) { return saturate(a - b); }
inline int32_t lAdd(int64_t a, int64_t b) {
  int64_t s = a + b;
  return int32_t(s < MinLong ? MinLong : s > MaxLong ? MaxLong : s);
}
// Arithmetic shift right of a signed value (the sign bits come in).
inline int32_t asr(int32_t v, int n) { return v >> n; }
inline int16_t mult(int32_t a, int32_t b) {
  return a == MinWord && b == MinWord ? int16_t(MaxWord) : int16_t((a * b) >> 15);
}
inline int16_t multR(int32_t a, int32_t b) {
  return a == MinWord && b == MinWord ? int16_t(MaxWord) : int16_t((a * b + 16384) >> 15);
}
// multR where a is known not to be MinWord, as the lattice coefficients are.
inline int16_t multRNoMin(int32_t a, int32_t b) { return int16_t((a * b + 16384) >> 15); }
inline int16_t absW(int32_t a) { return int16_t(a < 0 ? (a == MinWord ? MaxWord : -a) : a); }
// Left shifts that bring a long word into 0x40000000..0x7FFFFFFF (or its
// negative mirror); 31 for 0 and -1.
inline int norm(int32_t a) {
  if (a < 0) {
    if (a <= -1073741824) return 0;
    a = ~a;
  }
  return a == 0 ? 31 : __builtin_clz(uint32_t(a)) - 1;
}
// Shifts by a count that may be negative or past the word.
inline int16_t shiftRight(int32_t a, int n);
inline int16_t shiftLeft(int32_t a, int n) {
  if (n >= 16) return 0;
  if (n <= -16) return int16_t(-(a < 0));
  if (n < 0) return shiftRight(a, -n);
  return int16_t(a * (1 << n));
}
inline int16_t shiftRight(int32_t a, int n) {
  if (n >= 16) return int16_t(-(a < 0));
  if (n <= -16) return 0;
  if (n < 0) return int16_t(a * (1 << -n));
  return int16_t(a >> n);
}
// num / denum as a 15-bit fraction, for 0 <= num <= denum.
inline int16_t divide(int32_t num, int32_t denum) {
  if (num == 0) return 0;
  int32_t quotient = 0;
  for (int k = 0; k < 15; k++) {
    quotient <<= 1;
    num <<= 1;
    if (num >= denum) {
      num -= denum;
      quotient++;
    }
  }
  return int16_t(quotient);
}

}  // namespace speech

#endif
