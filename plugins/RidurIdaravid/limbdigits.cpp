// Between digits and limbs, and the two products of digits built on limbs.
#include <algorithm>
#include <cstring>

#include "plugins/RidurIdaravid/limbs.h"

// Digits are little-endian bytes: on a little-endian host whole limbs copy.
constexpr bool LittleEndianHost =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    true;
#else
    false;
#endif

Limbs limbsOf(Digits a) {
  size_t n = significantLength(a);
  // The division rounds up, so with 8-byte limbs 9 digits take (9 + 7) / 8 = 2 limbs. Zero has no
  // significant digits and would get no limb, so the last term adds one.
  Limbs limbs((n + LimbBytes - 1) / LimbBytes + (n == 0), 0);
  if (LittleEndianHost) {
    std::memcpy(limbs.data(), a.bytes, n);
  } else {
    for (size_t i = 0; i < n; i++) limbs[i / LimbBytes] |= Limb(a.bytes[i]) << (8 * (i % LimbBytes));
  }
  return limbs;
}

void storeLimbs(const Limbs &limbs, uint8_t *out, size_t length) {
  size_t i = 0;
  if (LittleEndianHost) {
    // The smaller of the two sizes keeps the copy inside both buffers; the loop below then writes
    // just the zeros past the last limb.
    i = std::min(length, limbs.size() * LimbBytes);
    std::memcpy(out, limbs.data(), i);
  }
  for (; i < length; i++) {
    size_t at = i / LimbBytes;
    out[i] = at < limbs.size() ? static_cast<uint8_t>(limbs[at] >> (8 * (i % LimbBytes))) : 0;
  }
}

void multiplyDigits(Digits a, Digits b, uint8_t *out) {
  // Limbs hold significant digits only, so product may be shorter or longer than the output:
  // storeLimbs pads with zeros or drops high bytes that are zero anyway.
  Limbs x = limbsOf(a), y = limbsOf(b), product(x.size() + y.size());
  multiplyLimbs(x.data(), x.size(), y.data(), y.size(), product.data());
  storeLimbs(product, out, a.length + b.length);
}

void divideDigits(Digits a, Digits b, uint8_t *quotient, uint8_t *remainder) {
  Limbs u = limbsOf(a), v = limbsOf(b), q, r;
  // Fewer significant limbs mean a < b, so the quotient is 0 and the remainder a. divideLimbs
  // can't take this case, as its unsigned u.size() - v.size() would wrap. b must not be zero.
  if (u.size() < v.size()) {
    q.assign(1, 0);
    r = u;
  } else {
    divideLimbs(u, v, &q, &r);
  }
  storeLimbs(q, quotient, a.length - b.length + 1);
  storeLimbs(r, remainder, b.length);
}
