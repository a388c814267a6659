// The window mapping and a depth-buffer rasteriser. Coverage follows the
// 20.12 edge walk (a face covers the columns after its left edge's column up
// to its right edge's column on each of its rows); depth, colour and texture
// coordinates are interpolated barycentrically in double at each pixel.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/render3dmodel/reference/model.h"

namespace render3d {
namespace {

int32_t row(int32_t fixed) { return fixed >> 12; }  // floor, also below 0

// The x of the edge a->b on row y, as the 20.12 walk from its upper vertex
// reaches it: the per-row step truncated toward zero.
int32_t edgeX(const WindowVertex &a, const WindowVertex &b, int32_t y) {
  int32_t lines = row(b.fy) - row(a.fy);
  int32_t step = (b.fx - a.fx) / lines;
  return a.fx + (y - row(a.fy)) * step;
}

std::array<const WindowVertex *, 3> sortedTopDown(const Triangle &f) {
  std::array<const WindowVertex *, 3> v{&f.v[0], &f.v[1], &f.v[2]};
  std::sort(v.begin(), v.end(), [](const WindowVertex *a, const WindowVertex *b) {
    return a->fy != b->fy ? a->fy < b->fy : a->fx < b->fx;
  });
  return v;
}

// Barycentric weights of (x, y) in the face's float window triangle.
struct Weights {
  double w[3];
};
bool weightsAt(const Triangle &f, double x, double y, Weights *out) {
  const WindowVertex &a = f.v[0], &b = f.v[1], &c = f.v[2];
  double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  if (det == 0) return false;
  out->w[1] = ((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / det;
  out->w[2] = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / det;
  out->w[0] = 1 - out->w[1] - out->w[2];
  return true;
}

template <typename F>
double interpolate(const Triangle &f, const Weights &w, F value) {
  return w.w[0] * value(f.v[0]) + w.w[1] * value(f.v[1]) + w.w[2] * value(f.v[2]);
}

double depthAt(const Triangle &f, double x, double y) {
  Weights w;
  if (!weightsAt(f, x, y, &w)) return std::numeric_limits<double>::infinity();
  return interpolate(f, w, [](const WindowVertex &v) { return v.z; });
}

// The sample points a pixel's colour may come from: its own, (c, y + 0.5),
// and those a pixel away, for the stepping inside a span and the clamping.
constexpr double Around[][2] = {{0, 0.5}, {-1, 0.5}, {1, 0.5}, {0, -0.5}, {0, 1.5}};

uint32_t texel(const Texture &t, int64_t u, int64_t v) {
  auto wrap = [](int64_t a, int64_t n) { return static_cast<int32_t>(((a % n) + n) % n); };
  return t.texels[size_t(wrap(v, t.height)) * t.width + wrap(u, t.width)];
}

// Bounds of each channel of a face's colour at pixel (c, y).
void expectColour(const Triangle &f, int32_t c, int32_t y, Pixel &p) {
  double lowChannel[3], highChannel[3];
  double sLow = 1e300, sHigh = -1e300, tLow = 1e300, tHigh = -1e300;
  for (int k = 0; k < 3; k++) lowChannel[k] = 1e300, highChannel[k] = -1e300;
  for (const auto &d : Around) {
    Weights w;
    if (!weightsAt(f, c + d[0], y + d[1], &w)) continue;
    for (int k = 0; k < 3; k++) {
      int shift = 16 - 8 * k;  // red, green, blue
      double v = interpolate(f, w, [&](const WindowVertex &q) { return double((q.colour >> shift) & 255); });
      v = std::clamp(v, 0.5, 255.5);
      lowChannel[k] = std::min(lowChannel[k], v);
      highChannel[k] = std::max(highChannel[k], v);
    }
    if (!f.texture) continue;
    double invW = interpolate(f, w, [](const WindowVertex &q) { return q.invW; });
    double s = invW == 0 ? 0 : interpolate(f, w, [](const WindowVertex &q) { return q.s * q.invW; }) / invW;
    double t = invW == 0 ? 0 : interpolate(f, w, [](const WindowVertex &q) { return q.t * q.invW; }) / invW;
    s *= f.texture->width, t *= f.texture->height;
    sLow = std::min(sLow, s), sHigh = std::max(sHigh, s), tLow = std::min(tLow, t), tHigh = std::max(tHigh, t);
  }
  for (int k = 0; k < 3; k++) {
    p.low[k] = std::max(0, static_cast<int32_t>(std::floor(lowChannel[k] + 1e-9)) - 1);
    p.high[k] = std::min(255, static_cast<int32_t>(std::floor(highChannel[k] + 1e-9)) + 1);
  }
  if (!f.texture) return;
  // Bilinear filtering reads the texel and its right and lower neighbours:
  // the colour lies within the texels the coordinates' range touches,
  // scaled by the shaded channel in sixteenths.
  int32_t texLow[3] = {255, 255, 255}, texHigh[3] = {0, 0, 0};
  int64_t u0 = static_cast<int64_t>(std::floor(sLow)), u1 = static_cast<int64_t>(std::floor(sHigh)) + 1;
  int64_t v0 = static_cast<int64_t>(std::floor(tLow)), v1 = static_cast<int64_t>(std::floor(tHigh)) + 1;
  u1 = std::min(u1, u0 + f.texture->width), v1 = std::min(v1, v0 + f.texture->height);
  for (int64_t v = v0; v <= v1; v++)
    for (int64_t u = u0; u <= u1; u++) {
      uint32_t x = texel(*f.texture, u, v);
      for (int k = 0; k < 3; k++) {
        int32_t byte = (x >> (16 - 8 * k)) & 255;
        texLow[k] = std::min(texLow[k], byte), texHigh[k] = std::max(texHigh[k], byte);
      }
    }
  for (int k = 0; k < 3; k++) {
    p.low[k] = std::max(0, (texLow[k] * (p.low[k] >> 4) >> 4) - 1);
    p.high[k] = std::min(255, (texHigh[k] * (std::min(p.high[k] + 1, 255) >> 4) >> 4) + 1);
  }
}

}  // namespace

WindowVertex toWindow(const Vertex &v, const Viewport &vp) {
  WindowVertex out;
  out.invW = v.raster[3] == 0 ? 0 : 1 / v.raster[3];
  out.z = v.raster[2] * out.invW;
  double x = (vp.x0 + vp.x1) / 2.0 - 0.5 + (vp.x1 - vp.x0) / 2.0 * v.raster[0] * out.invW;
  double y = (vp.y0 + vp.y1) / 2.0 - 0.5 - (vp.y1 - vp.y0) / 2.0 * v.raster[1] * out.invW;
  out.fx = static_cast<int32_t>(x * 4096), out.fy = static_cast<int32_t>(y * 4096);
  out.x = out.fx / 4096.0, out.y = out.fy / 4096.0;
  out.colour = v.colour, out.s = v.s, out.t = v.t;
  return out;
}

bool coveredColumns(const Triangle &face, int32_t y, int32_t *first, int32_t *last) {
  auto v = sortedTopDown(face);
  int32_t r0 = row(v[0]->fy), r1 = row(v[1]->fy), r2 = row(v[2]->fy);
  if (y < r0 || y >= r2) return false;
  int32_t longX = edgeX(*v[0], *v[2], y);
  int32_t shortX = y < r1 ? edgeX(*v[0], *v[1], y) : edgeX(*v[1], *v[2], y);
  *first = (std::min(longX, shortX) >> 12) + 1;
  *last = std::max(longX, shortX) >> 12;
  return true;
}

void ZBuffer::draw(const std::vector<Triangle> &faces) {
  depth_.assign(pixels_.size(), std::numeric_limits<double>::infinity());
  std::vector<double> second(pixels_.size(), std::numeric_limits<double>::infinity());
  std::vector<double> margin(pixels_.size(), 0);
  for (size_t i = 0; i < faces.size(); i++) {
    const Triangle &f = faces[i];
    const WindowVertex &a = f.v[0], &b = f.v[1], &c = f.v[2];
    double det = (c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x);
    if (std::fabs(det) < 0.001) continue;  // too thin to have a depth plane
    // How much the face's depth changes over a pixel in x or y.
    double slope = std::fabs(depthAt(f, a.x + 1, a.y) - a.z) + std::fabs(depthAt(f, a.x, a.y + 1) - a.z);
    for (int32_t y = 0; y < height_; y++) {
      int32_t first, last;
      if (!coveredColumns(f, y, &first, &last)) continue;
      for (int32_t x = std::max(first, 0); x <= std::min(last, width_ - 1); x++) {
        size_t at = size_t(y) * width_ + x;
        double z = depthAt(f, x, y);
        Pixel &p = pixels_[at];
        if (z < depth_[at]) {
          second[at] = depth_[at];
          depth_[at] = z;
          p.face = static_cast<int32_t>(i);
          expectColour(f, x, y, p);
        } else {
          second[at] = std::min(second[at], z);
        }
        margin[at] = std::max(margin[at], 3 * slope + 1e-6);
      }
    }
  }
  for (size_t at = 0; at < pixels_.size(); at++)
    pixels_[at].ambiguous = pixels_[at].face >= 0 && second[at] - depth_[at] <= margin[at];
}

}  // namespace render3d
