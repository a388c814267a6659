// splitmix64 for seeded random test cases: the same numbers on every
// platform, unlike the standard distributions.
#ifndef PLOVEX_TESTS_SEEDEDRANDOM_H
#define PLOVEX_TESTS_SEEDEDRANDOM_H

#include <cstdint>

struct SeededRandom {
  uint64_t state;
  explicit SeededRandom(uint64_t seed) : state(seed) {}
  uint32_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
  }
  int32_t range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(next() % uint32_t(hi - lo + 1)); }
  bool chance(uint32_t percent) { return next() % 100 < percent; }
};

#endif
