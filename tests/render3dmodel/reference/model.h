// An independent 3D pipeline in double precision, the oracle the module is
// compared with: vertex transformation, lighting, clip flags, polygon
// clipping, the window mapping and a z-buffer rasteriser. It shares no code
// with the module and is written from the pipeline's formulas, not from an
// algorithm of the module: visibility by a depth buffer, colours and texture
// coordinates by barycentric interpolation.
#ifndef PLOVEX_TESTS_RENDER3DMODEL_REFERENCE_MODEL_H
#define PLOVEX_TESTS_RENDER3DMODEL_REFERENCE_MODEL_H

#include <array>
#include <cstdint>
#include <vector>

namespace render3dmodel {

using Vec3 = std::array<double, 3>;
using Vec4 = std::array<double, 4>;
using Matrix = std::array<double, 16>;  // row-major, points are column vectors

// A vertex as the 16-word record holds it, widened to double.
struct Vertex {
  Vec3 position{};
  Vec3 normal{};
  double s = 0, t = 0;
  Vec4 raster{};
  uint32_t colour = 0;
  uint32_t clipFlags = 0;
};

constexpr uint32_t InsideAll = 0x555, OutsideAll = 0xAAA;
enum ClipOut : uint32_t { OutLeft = 2, OutRight = 8, OutTop = 32, OutBottom = 128, OutFront = 512, OutBack = 2048 };

// transform.cpp
Vec4 multiply(const Matrix &m, const Vec4 &v);
bool isIdentity3x3(const Matrix &m);
bool isIdentity(const Matrix &m);
double determinant3x3(const Matrix &m);
Vec3 eyePosition(const Matrix &modelView, const Vec3 &p);  // M (p, 1) divided by w' unless w' is 0 or 1
enum class Rescale { Never, Always, ByDeterminant };
Vec3 transformNormal(const Matrix &modelView, const Vec3 &n, Rescale rescale);
// The whole vertex step: eye position, raster position, and the normal when asked.
void transformVertex(Vertex &v, const Matrix &modelView, const Matrix &projection, bool normals);
Matrix product(const Matrix &a, const Matrix &b);
bool invert(const Matrix &m, Matrix *out);  // false for a singular matrix

// shading.cpp
struct Light {
  Vec4 ambient{}, diffuse{}, specular{};
  Vec3 position{}, direction{};
  Vec3 attenuation{1, 0, 0};  // constant, linear, quadratic
  uint32_t flags = 0;
  double spotMinCos = 0, spotMaxCos = 0, spotRange = 0, spotExponent = 0;
};
enum LightFlag : uint32_t {
  Positional = 1, Directional = 2, Attenuated = 4, Spot = 8, HasAmbient = 0x100, HasDiffuse = 0x200,
  HasSpecular = 0x400
};
struct Material {
  Vec4 ambient{}, diffuse{}, specular{}, emission{};
  double shininess = 0;
};
enum ShaderFlag : uint32_t {
  ColourIsAmbient = 1, ColourIsDiffuse = 2, ColourIsSpecular = 4, ColourAddsEmission = 8, OneSided = 0x40,
  LocalViewer = 0x80
};
// The lit colour, each channel before packing (0..255 after clamping and
// truncation is the packed byte).
Vec4 shadeChannels(const Vertex &v, const std::vector<Light> &lights, const Material &m, uint32_t flags);
uint32_t packChannels(const Vec4 &rgba);  // ARGB, each channel x 255 truncated and clamped

// clipping.cpp
uint32_t clipFlags(const Vec4 &raster);
// The polygon inside the planes of `outMask` (all six when it is not a
// single out bit), clipped in double; colours interpolated per channel.
std::vector<Vertex> clipPolygon(const std::vector<Vertex> &polygon, uint32_t outMask);
bool insideVolume(const Vec4 &raster, double slack);

// zbuffer.cpp
struct Viewport {
  int32_t x0, y0, x1, y1;
};
// A vertex mapped to the window: 20.12 fixed position, its float view, z / w
// and 1 / w.
struct WindowVertex {
  int32_t fx = 0, fy = 0;
  double x = 0, y = 0, z = 0, invW = 0;
  uint32_t colour = 0;
  double s = 0, t = 0;
};
WindowVertex toWindow(const Vertex &v, const Viewport &viewport);

struct Texture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> texels;  // ARGB, row by row
};

struct Triangle {
  WindowVertex v[3];
  const Texture *texture = nullptr;
};

// What the model knows about one pixel after rendering.
struct Pixel {
  int32_t face = -1;       // the nearest covering face, or -1
  bool ambiguous = false;  // another face lies within the depth margin here
  std::array<int32_t, 3> low{}, high{};  // red, green, blue bounds of the expected colour
};

class ZBuffer {
 public:
  ZBuffer(int32_t width, int32_t height) : width_(width), height_(height), pixels_(size_t(width) * height) {}
  // bleedColumns: how far left of its own edge a face may show where its
  // depth crosses the front face's (see zbuffer.cpp); 0 for none.
  void draw(const std::vector<Triangle> &faces, int32_t bleedColumns = 0);
  const Pixel &at(int32_t x, int32_t y) const { return pixels_[size_t(y) * width_ + x]; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  int32_t width_, height_;
  std::vector<Pixel> pixels_;
  std::vector<double> depth_;
};

// The columns a face covers on row y by the 20.12 edge walk, first..last
// (empty when first > last); false when the face covers no row at y.
bool coveredColumns(const Triangle &face, int32_t y, int32_t *first, int32_t *last);

}  // namespace render3dmodel

#endif
