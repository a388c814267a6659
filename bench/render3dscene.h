// The scene the 3D benchmark draws on every side: lit spheres of a given
// number of triangles in a loose grid a few layers deep, the matrices, the
// texture; and the timing and coverage measures all sides share.
#ifndef PLOVEX_BENCH_RENDER3DSCENE_H
#define PLOVEX_BENCH_RENDER3DSCENE_H

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace render3dbench {

constexpr int32_t Width = 640, Height = 480, TextureSize = 64;
using Clock = std::chrono::steady_clock;
using Matrix = std::array<float, 16>;  // row-major, points as column vectors

struct Sphere {
  std::vector<float> positions, normals, texCoords;
  std::vector<uint32_t> colours, indices;  // indices one-based
  Matrix model;
};

struct Scene {
  std::vector<Sphere> spheres;
  Matrix projection;
  std::vector<uint32_t> texture;
  size_t triangles() const {
    size_t n = 0;
    for (const Sphere &s : spheres) n += s.indices.size() / 3;
    return n;
  }
};

inline Matrix translation(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }

inline Matrix perspective(float degrees, float aspect, float near, float far) {
  float f = 1.0f / std::tan(degrees * float(M_PI) / 360.0f);
  return {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), 2 * far * near / (near - far), 0, 0, -1, 0};
}

// A sphere of 2 x 5 r x r triangles, rings of vertices from pole to pole.
inline Sphere sphere(int32_t rings, float radius, Matrix model, uint32_t seed) {
  Sphere s;
  int32_t segments = 5 * rings;
  for (int32_t j = 0; j <= rings; j++)
    for (int32_t i = 0; i <= segments; i++) {
      float theta = float(M_PI) * j / rings, phi = 2 * float(M_PI) * i / segments;
      float n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
      for (float c : n) s.normals.push_back(c), s.positions.push_back(c * radius);
      s.texCoords.push_back(4.0f * i / segments);
      s.texCoords.push_back(2.0f * j / rings);
      seed = seed * 1103515245u + 12345u;
      s.colours.push_back(0xFF000000u | ((seed >> 8) & 0xFFFFFF) | 0x404040u);
    }
  for (int32_t j = 0; j < rings; j++)
    for (int32_t i = 0; i < segments; i++) {
      uint32_t a = uint32_t(j * (segments + 1) + i + 1), b = a + uint32_t(segments) + 1;
      for (uint32_t k : {a, b, b + 1, a, b + 1, a + 1}) s.indices.push_back(k);
    }
  s.model = model;
  return s;
}

// Spheres in a loose grid that overlap in depth, about 3 layers deep.
inline Scene sceneOf(int32_t triangles) {
  Scene scene;
  int32_t count = triangles <= 1000 ? 4 : 16;
  int32_t rings = static_cast<int32_t>(std::lround(std::sqrt(triangles / (10.0 * count))));
  int32_t side = static_cast<int32_t>(std::lround(std::sqrt(double(count))));
  for (int32_t k = 0; k < count; k++) {
    float x = (k % side - (side - 1) / 2.0f) * 2.4f / side * 2, y = (k / side - (side - 1) / 2.0f) * 1.8f / side * 2;
    scene.spheres.push_back(sphere(rings, 2.4f / side * 1.3f, translation(x, y, -5.0f - 0.3f * (k % 3)), uint32_t(k)));
  }
  scene.projection = perspective(45, float(Width) / Height, 1, 20);
  for (int32_t y = 0; y < TextureSize; y++)
    for (int32_t x = 0; x < TextureSize; x++)
      scene.texture.push_back(((x / 8 + y / 8) % 2 ? 0xFFF0E0C0u : 0xFF4060A0u) ^ uint32_t(x * 2 << 8));
  return scene;
}

// Best of five timings of `reps` frames, in seconds per frame.
template <typename F>
inline double secondsPerFrame(int reps, F &&frame) {
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    auto start = Clock::now();
    for (int i = 0; i < reps; i++) frame();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / reps);
  }
  return best;
}

// Drawn pixels of the last frame, to show both sides draw the same scene.
inline double coverage(const uint32_t *pixels) {
  size_t drawn = 0;
  for (size_t i = 0; i < size_t(Width) * Height; i++) drawn += (pixels[i] >> 24) != 0;
  return double(drawn) / (Width * Height);
}

// Mesa's seconds a frame for the scene in a forked child with `settings`
// (NAME=value) added to its environment, with its share of drawn pixels
// and its renderer's name (render3dmesa.cpp).
struct MesaResult {
  double seconds, covered;
  char renderer[96];
};
bool mesaSecondsPerFrame(const Scene &scene, bool textured, int reps, const std::vector<const char *> &settings,
                         MesaResult *out);

}  // namespace render3dbench

#endif
