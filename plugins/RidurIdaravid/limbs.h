// Multiplication and division work on machine words ("limbs") rather than
// bytes: the same numbers, a fraction of the steps.
#ifndef PLOVEX_RIDURIDARAVID_LIMBS_H
#define PLOVEX_RIDURIDARAVID_LIMBS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/RidurIdaravid/digits.h"

#if defined(__SIZEOF_INT128__)
typedef uint64_t Limb;
typedef unsigned __int128 WideLimb;
#else
typedef uint32_t Limb;
typedef uint64_t WideLimb;
#endif

constexpr unsigned LimbBytes = sizeof(Limb);
constexpr unsigned LimbBits = 8 * LimbBytes;

typedef std::vector<Limb> Limbs;

// The significant digits of a as limbs (at least one).
Limbs limbsOf(Digits a);
// The low length digits of the limbs; digits past the limbs are 0.
void storeLimbs(const Limbs &limbs, uint8_t *out, size_t length);

// r := a x b; r has a.size() + b.size() limbs.
void multiplyLimbs(const Limb *a, size_t na, const Limb *b, size_t nb, Limb *r);
// Operands below this many limbs are multiplied the schoolbook way.
constexpr size_t KaratsubaThreshold = 24;

// q := u div v, r := u mod v for a divisor whose top limb is non-zero and
// u.size() >= v.size(); q gets u.size() - v.size() + 1 limbs, r v.size().
void divideLimbs(const Limbs &u, const Limbs &v, Limbs *q, Limbs *r);

#endif
