// The 3D module's primitives run on a loaded kernel heap: vertex buffers
// and matrices built word by word here, so the expectations do not lean on
// the module under test.
#ifndef PLOVEX_TESTS_RENDER3D_RENDER3DFIXTURE_H
#define PLOVEX_TESTS_RENDER3D_RENDER3DFIXTURE_H

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "tests/numerics/numericsfixture.h"

// The words of one vertex, named.
struct TestVertex {
  std::array<float, 3> position{}, normal{};
  std::array<float, 2> texture{};
  std::array<float, 4> raster{};
  uint32_t colour = 0, clipFlags = 0, window[2] = {0, 0};

  // The layout is sixteen 32-bit words: position in 0 to 2, normal in 3 to 5, texture in 6 and 7,
  // raster in 8 to 11, then colour, clip flags and the two window words. memcpy carries the float
  // bits over unconverted; from() must use the same offsets.
  std::vector<uint32_t> words() const {
    std::vector<uint32_t> w(16);
    std::memcpy(&w[0], position.data(), 12);
    std::memcpy(&w[3], normal.data(), 12);
    std::memcpy(&w[6], texture.data(), 8);
    std::memcpy(&w[8], raster.data(), 16);
    w[12] = colour, w[13] = clipFlags, w[14] = window[0], w[15] = window[1];
    return w;
  }
  static TestVertex from(const uint32_t *w) {
    TestVertex v;
    std::memcpy(v.position.data(), &w[0], 12);
    std::memcpy(v.normal.data(), &w[3], 12);
    std::memcpy(v.texture.data(), &w[6], 8);
    std::memcpy(v.raster.data(), &w[8], 16);
    v.colour = w[12], v.clipFlags = w[13], v.window[0] = w[14], v.window[1] = w[15];
    return v;
  }
  // Leaves position, normal and texture at zero, for cases that start from raster coordinates; the
  // default colour is an opaque mid grey.
  static TestVertex atRaster(float x, float y, float z, float w, uint32_t colour = 0xFF808080u) {
    TestVertex v;
    v.raster = {x, y, z, w};
    v.colour = colour;
    return v;
  }
};

class Render3DFixture : public NumericsFixture {
 protected:
  Render3DFixture() : NumericsFixture("Plovex3D") {}

 public:
  static oop words(const std::vector<uint32_t> &values) {
    oop a = allocate(splObj(ClassBitmap), static_cast<uint32_t>(values.size()));
    // An empty vector may answer a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(firstByteOf(a), values.data(), 4 * values.size());
    return a;
  }
  static std::vector<uint32_t> wordsIn(oop a) {
    std::vector<uint32_t> w(fieldCountOf(a));
    if (!w.empty()) std::memcpy(w.data(), firstByteOf(a), 4 * w.size());
    return w;
  }
  // A buffer of the vertices followed by `spare` zeroed vertices.
  static oop vertexBuffer(const std::vector<TestVertex> &vertices, size_t spare = 0) {
    std::vector<uint32_t> all;
    for (const TestVertex &v : vertices) {
      std::vector<uint32_t> w = v.words();
      all.insert(all.end(), w.begin(), w.end());
    }
    // resize appends zero words, so spare = 2 adds 32 of them after the last vertex.
    all.resize(all.size() + 16 * spare);
    return words(all);
  }
  static TestVertex vertexAt(oop buffer, size_t i) {
    // No bounds check: i must lie within the buffer. The answer is a copy, so later changes to the
    // buffer do not reach it.
    return TestVertex::from(reinterpret_cast<const uint32_t *>(firstByteOf(buffer)) + 16 * i);
  }
  static oop integer(int32_t v) { return smallIntFor(v); }
  // Meaningful only after a run that left a small integer in result.
  int32_t intResult() const { return smallIntValue(result); }
};

#endif
