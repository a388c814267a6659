// The large-integer module's primitives on a real heap.
#ifndef PLOVEX_TESTS_LARGEINTFIXTURE_H
#define PLOVEX_TESTS_LARGEINTFIXTURE_H

#include "tests/largeint/modulefixture.h"

class LargeIntFixture : public ModuleFixture {
 protected:
  LargeIntFixture() : ModuleFixture("RidurIdaravid") {}

 public:
  static oop positive(const std::vector<uint8_t> &digits) { return large(false, digits); }
  static oop negative(const std::vector<uint8_t> &digits) { return large(true, digits); }
  static oop small(int32_t v) { return smallIntFor(v); }
  // The result is a large integer of that sign holding exactly these digits.
  static bool isLargeOf(oop value, bool negative, const std::vector<uint8_t> &digits) {
    return isLarge(value, negative) && digitsOf(value) == digits;
  }
};

#endif
