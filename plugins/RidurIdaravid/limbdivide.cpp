// Long division on limbs (Knuth's algorithm D): the divisor is shifted so
// that its top bit is set, which keeps every quotient-limb estimate at most
// two too large.
#include <algorithm>

#include "plugins/RidurIdaravid/limbs.h"

namespace {

unsigned leadingZeros(Limb x) {
  unsigned n = 0;
  for (Limb top = Limb(1) << (LimbBits - 1); !(x & top); x <<= 1) n++;
  return n;
}

// out := x shifted left by s < LimbBits bits, into x.size() + extra limbs.
Limbs shiftedLeft(const Limbs &x, unsigned s, size_t extra) {
  Limbs out(x.size() + extra, 0);
  for (size_t i = 0; i < x.size(); i++) {
    out[i] |= x[i] << s;
    if (s && i + 1 < out.size()) out[i + 1] |= x[i] >> (LimbBits - s);
  }
  return out;
}

// A one-limb divisor: one pass from the top.
void divideByLimb(const Limbs &u, Limb v, Limbs *q, Limbs *r) {
  q->assign(u.size(), 0);
  WideLimb rest = 0;
  for (size_t i = u.size(); i-- > 0;) {
    WideLimb part = rest << LimbBits | u[i];
    (*q)[i] = static_cast<Limb>(part / v);
    rest = part % v;
  }
  r->assign(1, static_cast<Limb>(rest));
}

}  // namespace

void divideLimbs(const Limbs &u, const Limbs &v, Limbs *q, Limbs *r) {
  size_t n = v.size(), m = u.size() - n;
  if (n == 1) return divideByLimb(u, v[0], q, r);
  unsigned s = leadingZeros(v[n - 1]);
  Limbs vn = shiftedLeft(v, s, 0), un = shiftedLeft(u, s, 1);
  q->assign(m + 1, 0);
  const WideLimb base = WideLimb(1) << LimbBits;
  for (size_t j = m + 1; j-- > 0;) {
    WideLimb top = WideLimb(un[j + n]) << LimbBits | un[j + n - 1];
    WideLimb qhat = top / vn[n - 1], rhat = top % vn[n - 1];
    while (qhat >= base || qhat * vn[n - 2] > (rhat << LimbBits | un[j + n - 2])) {
      qhat--;
      rhat += vn[n - 1];
      if (rhat >= base) break;
    }
    // un[j..j+n] -= qhat x vn, then add back once if that went below zero.
    Limb mulCarry = 0, borrow = 0;
    for (size_t i = 0; i < n; i++) {
      WideLimb p = qhat * vn[i] + mulCarry;
      mulCarry = static_cast<Limb>(p >> LimbBits);
      Limb low = static_cast<Limb>(p), before = un[i + j];
      Limb d = before - low;
      Limb under = d > before;
      un[i + j] = d - borrow;
      borrow = under + (un[i + j] > d);
    }
    Limb before = un[j + n];
    Limb d = before - mulCarry;
    Limb under = d > before;
    un[j + n] = d - borrow;
    bool negative = under || un[j + n] > d;
    if (negative) {
      qhat--;
      Limb carry = 0;
      for (size_t i = 0; i < n; i++) {
        Limb sum = un[i + j] + carry;
        carry = sum < carry;
        un[i + j] = sum + vn[i];
        carry += un[i + j] < sum;
      }
      un[j + n] += carry;
    }
    (*q)[j] = static_cast<Limb>(qhat);
  }
  r->assign(n, 0);
  for (size_t i = 0; i < n; i++) (*r)[i] = (un[i] >> s) | (s ? un[i + 1] << (LimbBits - s) : 0);
}
