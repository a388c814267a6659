// Schoolbook multiplication, and Karatsuba's three half-size products
// above the threshold where the bookkeeping pays for itself.
#include <algorithm>
#include <cstring>

#include "plugins/RidurIdaravid/limbs.h"

namespace {

// r[0..rn) += a[0..an) for an <= rn; a carry out of r is dropped (callers
// know the sum fits).
void addInto(Limb *r, size_t rn, const Limb *a, size_t an) {
  Limb carry = 0;
  size_t i = 0;
  for (; i < an; i++) {
    Limb s = r[i] + carry;
    carry = s < carry;
    r[i] = s + a[i];
    carry += r[i] < s;
  }
  for (; carry && i < rn; i++) carry = ++r[i] == 0;
}

// r[0..rn) -= a[0..an) for an <= rn and r >= a.
void subtractFrom(Limb *r, size_t rn, const Limb *a, size_t an) {
  Limb borrow = 0;
  size_t i = 0;
  for (; i < an; i++) {
    Limb d = r[i] - a[i];
    Limb under = d > r[i];
    r[i] = d - borrow;
    borrow = under + (r[i] > d);
  }
  for (; borrow && i < rn; i++) borrow = r[i]-- == 0;
}

void schoolbook(const Limb *a, size_t na, const Limb *b, size_t nb, Limb *r) {
  std::memset(r, 0, (na + nb) * sizeof(Limb));
  for (size_t i = 0; i < na; i++) {
    Limb d = a[i], carry = 0;
    if (d == 0) continue;
    for (size_t j = 0; j < nb; j++) {
      WideLimb t = WideLimb(d) * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<Limb>(t);
      carry = static_cast<Limb>(t >> LimbBits);
    }
    r[i + nb] = carry;
  }
}

// sum := x's low m limbs + its high n - m limbs, in n - m + 1 limbs.
void halvesSum(const Limb *x, size_t n, size_t m, Limb *sum) {
  std::memcpy(sum, x + m, (n - m) * sizeof(Limb));
  sum[n - m] = 0;
  addInto(sum, n - m + 1, x, m);
}

// The scratch limbs karatsuba needs for operands of n limbs.
size_t karatsubaScratch(size_t n) {
  if (n < KaratsubaThreshold) return 0;
  size_t h = n - n / 2;
  return 4 * (h + 1) + karatsubaScratch(h + 1);
}

// Equal lengths n, r of 2n limbs: with a = a1 B^m + a0 and b likewise,
// ab = a1b1 B^2m + ((a0+a1)(b0+b1) - a0b0 - a1b1) B^m + a0b0. The sums and
// their product live in scratch, the deeper levels after them.
void karatsuba(const Limb *a, const Limb *b, size_t n, Limb *r, Limb *scratch) {
  if (n < KaratsubaThreshold) return schoolbook(a, n, b, n, r);
  size_t m = n / 2, h = n - m;
  Limb *sa = scratch, *sb = sa + h + 1, *mid = sb + h + 1, *deeper = mid + 2 * (h + 1);
  karatsuba(a, b, m, r, deeper);
  karatsuba(a + m, b + m, h, r + 2 * m, deeper);
  halvesSum(a, n, m, sa);
  halvesSum(b, n, m, sb);
  karatsuba(sa, sb, h + 1, mid, deeper);
  subtractFrom(mid, 2 * (h + 1), r, 2 * m);
  subtractFrom(mid, 2 * (h + 1), r + 2 * m, 2 * h);
  // The middle term is below B^(2h+1); its limbs past the product are zero.
  addInto(r + m, 2 * n - m, mid, std::min(2 * (h + 1), 2 * n - m));
}

}  // namespace

void multiplyLimbs(const Limb *a, size_t na, const Limb *b, size_t nb, Limb *r) {
  if (na < nb) std::swap(a, b), std::swap(na, nb);
  if (nb < KaratsubaThreshold) return schoolbook(a, na, b, nb, r);
  // The longer operand in pieces as long as the shorter, each product added in.
  std::memset(r, 0, (na + nb) * sizeof(Limb));
  Limbs piece(2 * nb + karatsubaScratch(nb));
  for (size_t at = 0; at < na; at += nb) {
    size_t len = std::min(nb, na - at);
    if (len == nb) karatsuba(a + at, b, nb, piece.data(), piece.data() + 2 * nb);
    else multiplyLimbs(b, nb, a + at, len, piece.data());
    addInto(r + at, na + nb - at, piece.data(), len + nb);
  }
}
