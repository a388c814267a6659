// A loaded kernel heap for the numeric modules, with word objects of floats
// made and read bit for bit, and the cases numpy wrote (numpycases.py).
#ifndef PLOVEX_TESTS_NUMERICS_NUMERICSFIXTURE_H
#define PLOVEX_TESTS_NUMERICS_NUMERICSFIXTURE_H

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "primitives/routines.h"
#include "tests/largeint/modulefixture.h"

using Floats = std::vector<float>;

class NumericsFixture : public ModuleFixture {
 protected:
  explicit NumericsFixture(const char *module) : ModuleFixture(module) {}

 public:
  static oop floatArray(const Floats &values) {
    oop a = allocate(splObj(ClassBitmap), static_cast<uint32_t>(values.size()));
    if (!values.empty()) std::memcpy(firstByteOf(a), values.data(), 4 * values.size());
    return a;
  }
  static Floats floatsOf(oop a) {
    Floats values(fieldCountOf(a));
    if (!values.empty()) std::memcpy(values.data(), firstByteOf(a), 4 * values.size());
    return values;
  }
  static uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
  }
  static std::vector<uint32_t> bitsOf(const Floats &values) {
    std::vector<uint32_t> bits;
    for (float f : values) bits.push_back(bitsOf(f));
    return bits;
  }
  // Same bits, except that any NaN matches any NaN: which operand's payload
  // survives differs between instruction sets.
  static bool sameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b); }
  static bool sameFloat(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
  }
  static oop point(oop x, oop y) {
    oop p = allocate(splObj(ClassPoint), 0);
    storePointer(p, 0, x);
    storePointer(p, 1, y);
    return p;
  }
  static oop intPoint(int32_t x, int32_t y) { return point(smallIntFor(x), smallIntFor(y)); }
  static bool isIntPoint(oop p, int32_t x, int32_t y) {
    return !isSmallInt(p) && classOf(p) == splObj(ClassPoint) && fetchPointer(p, 0) == smallIntFor(x) &&
           fetchPointer(p, 1) == smallIntFor(y);
  }
  static double floatValue(oop f) { return floatValueOfObject(f); }
};

// Element by element the same float, any NaN matching any NaN.
inline void expectSameFloats(const Floats &actual, const Floats &expected, const std::string &what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); i++)
    ASSERT_TRUE(NumericsFixture::sameFloat(actual[i], expected[i]))
        << what << " element " << i << ": " << actual[i] << " expected " << expected[i];
}

// Little-endian records in the order numpycases.py writes them.
class CaseReader {
 public:
  explicit CaseReader(const char *path) : in_(path, std::ios::binary) {}
  bool ok() const { return bool(in_); }
  template <typename T>
  T next() {
    T value{};
    in_.read(reinterpret_cast<char *>(&value), sizeof value);
    return value;
  }
  template <typename T>
  std::vector<T> many(size_t count) {
    std::vector<T> values(count);
    if (count) in_.read(reinterpret_cast<char *>(values.data()), static_cast<std::streamsize>(sizeof(T) * count));
    return values;
  }

 private:
  std::ifstream in_;
};

#endif
