// The 3D module on a loaded kernel heap: the reference model's vertices,
// matrices, lights and materials written into word objects as the image
// lays them out, and read back.
#ifndef PLOVEX_TESTS_RENDER3DMODEL_MODELFIXTURE_H
#define PLOVEX_TESTS_RENDER3DMODEL_MODELFIXTURE_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/numerics/numericsfixture.h"
#include "tests/render3dmodel/reference/model.h"

namespace render3dmodel {

// Turns reference structures into word objects on the heap and back, and supplies the random
// numbers that fill them. A test draws its input from `Rng`, packs it with the builders of
// `CompareFixture`, runs a module function with `call`, then unpacks the changed object or looks
// at the inherited `result`. Real numbers cross as 32-bit floats, so a double survives the round
// trip unchanged only when it already holds a float value.
constexpr uint32_t VertexWords = 16;

// splitmix64: the same numbers on every platform, unlike the standard
// distributions.
struct Rng {
  // The whole sequence follows from the seed, so one draw added or removed changes every later
  // number of a test.
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits fit a double exactly, which makes the fraction at least 0 and less than 1.
  // `lo` may exceed `hi`.
  double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) / double(1ull << 53); }
  // Both ends can come up: range(0, 3) is a draw modulo 4. `hi` below `lo` by one would divide by
  // zero.
  int32_t range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(next() % uint64_t(hi - lo + 1)); }
  bool chance(uint32_t percent) { return next() % 100 < percent; }
  // A float value, as the image stores it, widened back to double.
  double single(double lo, double hi) { return static_cast<float>(uniform(lo, hi)); }
};

inline uint32_t floatWord(double value) {
  float f = static_cast<float>(value);
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}
inline double wordFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// A vertex record and back; words 14 and 15 are left 0.
inline void writeVertex(const Vertex &v, uint32_t *w) {
  // The words hold position in 0..2, normal in 3..5, s and t in 6 and 7, raster in 8..11.
  for (int i = 0; i < 3; i++) w[i] = floatWord(v.position[i]), w[3 + i] = floatWord(v.normal[i]);
  w[6] = floatWord(v.s), w[7] = floatWord(v.t);
  for (int i = 0; i < 4; i++) w[8 + i] = floatWord(v.raster[i]);
  // Colour and flags are stored as plain integers; passing them through floatWord would change
  // their bits.
  w[12] = v.colour, w[13] = v.clipFlags, w[14] = w[15] = 0;
}
inline Vertex readVertex(const uint32_t *w) {
  Vertex v;
  for (int i = 0; i < 3; i++) v.position[i] = wordFloat(w[i]), v.normal[i] = wordFloat(w[3 + i]);
  v.s = wordFloat(w[6]), v.t = wordFloat(w[7]);
  for (int i = 0; i < 4; i++) v.raster[i] = wordFloat(w[8 + i]);
  v.colour = w[12], v.clipFlags = w[13];
  return v;
}

// Whether two doubles agree within a relative and absolute tolerance.
inline bool near(double a, double b, double relative, double absolute = 1e-6) {
  // Two NaNs agree, but a NaN never agrees with a number.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // For 100 and 100.0005 at relative 1e-5 the limit is about 0.001, so they agree.
  return std::fabs(a - b) <= absolute + relative * std::max(std::fabs(a), std::fabs(b));
}

// Each of the four channels within `tolerance`.
inline bool coloursNear(uint32_t a, uint32_t b, int32_t tolerance) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int32_t((a >> shift) & 255) - int32_t((b >> shift) & 255)) > tolerance) return false;
  return true;
}

class CompareFixture : public NumericsFixture {
 protected:
  CompareFixture() : NumericsFixture("Plovex3D") {}

 public:
  static oop words(const std::vector<uint32_t> &values) {
    oop a = allocate(splObj(ClassBitmap), static_cast<uint32_t>(values.size()));
    // An empty vector's data() may be null, so the copy is skipped.
    if (!values.empty()) std::memcpy(firstByteOf(a), values.data(), 4 * values.size());
    return a;
  }
  static std::vector<uint32_t> wordsOf(oop a) {
    std::vector<uint32_t> values(fieldCountOf(a));
    if (!values.empty()) std::memcpy(values.data(), firstByteOf(a), 4 * values.size());
    return values;
  }
  static uint32_t *wordPointer(oop a) { return reinterpret_cast<uint32_t *>(firstByteOf(a)); }

  // A vertex buffer of `capacity` vertices (at least the given ones).
  static oop vertexBuffer(const std::vector<Vertex> &vertices, size_t capacity = 0) {
    // Spare vertices are all zero words: 3 vertices with capacity 9 give 144 words, the last 96 of
    // them zero.
    std::vector<uint32_t> w(VertexWords * std::max(capacity, vertices.size()));
    for (size_t i = 0; i < vertices.size(); i++) writeVertex(vertices[i], &w[VertexWords * i]);
    return words(w);
  }
  static std::vector<Vertex> verticesOf(oop buffer, size_t count) {
    std::vector<Vertex> out;
    // `count` is not checked here; the buffer must hold at least 16 words for each vertex asked
    // for.
    const uint32_t *w = wordPointer(buffer);
    for (size_t i = 0; i < count; i++) out.push_back(readVertex(w + VertexWords * i));
    return out;
  }
  static oop matrixObject(const Matrix &m) {
    std::vector<uint32_t> w;
    for (double e : m) w.push_back(floatWord(e));
    return words(w);
  }
  static Matrix matrixOf(oop a) {
    Matrix m{};
    const uint32_t *w = wordPointer(a);
    for (int i = 0; i < 16; i++) m[i] = wordFloat(w[i]);
    return m;
  }
  static oop lightObject(const Light &l) {
    std::vector<uint32_t> w(32);
    auto put = [&](int at, const double *values, int n) {
      for (int i = 0; i < n; i++) w[at + i] = floatWord(values[i]);
    };
    put(0, l.ambient.data(), 4), put(4, l.diffuse.data(), 4), put(8, l.specular.data(), 4);
    put(12, l.position.data(), 3), put(15, l.direction.data(), 3), put(18, l.attenuation.data(), 3);
    // The flags go in as an integer between the float fields; words 26..31 stay 0.
    w[21] = l.flags;
    const double spot[] = {l.spotMinCos, l.spotMaxCos, l.spotRange, l.spotExponent};
    put(22, spot, 4);
    return words(w);
  }
  static oop materialObject(const Material &m) {
    std::vector<uint32_t> w(17);
    // The order of this list fixes the layout: four words a part, then shininess in word 16.
    const Vec4 *parts[] = {&m.ambient, &m.diffuse, &m.specular, &m.emission};
    for (int p = 0; p < 4; p++)
      for (int i = 0; i < 4; i++) w[4 * p + i] = floatWord((*parts[p])[i]);
    w[16] = floatWord(m.shininess);
    return words(w);
  }

  bool call(const char *function, const std::vector<oop> &receiverAndArguments) {
    return runNamed(function, receiverAndArguments);
  }
  oop answer() const { return result; }
  // INT64_MIN lies outside the 32-bit values the tests expect, so an answer that is no small
  // integer fails the comparison.
  int64_t intResult() const { return isSmallInt(result) ? smallIntValue(result) : INT64_MIN; }
};

}  // namespace render3dmodel

#endif
