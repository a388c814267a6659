// Large-integer operands made from GMP numbers and results read back into
// them, for comparing the module's answers with GMP's.
#ifndef PLOVEX_TESTS_GMPVALUES_H
#define PLOVEX_TESTS_GMPVALUES_H

#include <gmp.h>

#include <cstdint>
#include <vector>

// An mpz_t that frees itself.
struct Mpz {
  mpz_t z;
  Mpz() { mpz_init(z); }
  explicit Mpz(long v) { mpz_init_set_si(z, v); }
  Mpz(const Mpz &o) { mpz_init_set(z, o.z); }
  Mpz &operator=(const Mpz &o) {
    mpz_set(z, o.z);
    return *this;
  }
  ~Mpz() { mpz_clear(z); }
};

inline std::vector<uint8_t> magnitudeBytes(const mpz_t z) {
  size_t count = 0;
  std::vector<uint8_t> bytes((mpz_sizeinbase(z, 2) + 7) / 8 + 1);
  mpz_export(bytes.data(), &count, -1, 1, 0, 0, z);
  bytes.resize(count);
  return bytes;
}

inline void fromMagnitude(mpz_t out, bool negative, const uint8_t *bytes, size_t length) {
  mpz_import(out, length, -1, 1, 0, 0, bytes);
  if (negative) mpz_neg(out, out);
}

inline bool fitsSmallInteger(const mpz_t z) {
  return mpz_cmp_si(z, (1L << 30) - 1) <= 0 && mpz_cmp_si(z, -(1L << 30)) >= 0;
}

#endif
