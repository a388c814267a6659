// The window mapping and a depth-buffer rasteriser. Coverage follows the
// 20.12 edge walk (a face covers the columns after its left edge's column up
// to its right edge's column on each of its rows); depth, colour and texture
// coordinates are interpolated barycentrically in double at each pixel.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/render3dmodel/reference/model.h"

namespace render3dmodel {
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

double channelAt(const Triangle &f, const Weights &w, int k) {
  int shift = 16 - 8 * k;  // red, green, blue
  return interpolate(f, w, [&](const WindowVertex &q) { return double((q.colour >> shift) & 255); });
}

// The perspective-correct texel coordinates at window (x, y).
void texelAt(const Triangle &f, double x, double y, double *s, double *t) {
  Weights w;
  *s = *t = 0;
  if (!weightsAt(f, x, y, &w)) return;
  double invW = interpolate(f, w, [](const WindowVertex &q) { return q.invW; });
  if (invW == 0) return;
  *s = interpolate(f, w, [](const WindowVertex &q) { return q.s * q.invW; }) / invW * f.texture->width;
  *t = interpolate(f, w, [](const WindowVertex &q) { return q.t * q.invW; }) / invW * f.texture->height;
}

// The range of texel coordinates pixel c of row y may be given. A span is
// drawn in chunks of 32, 16, ... 1 pixels with exact coordinates at the
// chunk ends and straight steps between: the pixel's coordinates are those
// of a straight line between the ends of a chunk that holds it and lies
// within the face's columns first..last + 1.
void texelRange(const Triangle &f, int32_t c, int32_t y, int32_t first, int32_t last, double *sLow, double *sHigh,
                double *tLow, double *tHigh) {
  texelAt(f, c, y + 0.5, sLow, tLow);
  *sHigh = *sLow, *tHigh = *tLow;
  for (int32_t length = 2; length <= 32; length *= 2)
    for (int32_t start = std::max(c - length + 1, first); start <= c && start + length <= last + 1; start++) {
      double s0, t0, s1, t1;
      texelAt(f, start, y + 0.5, &s0, &t0);
      texelAt(f, start + length, y + 0.5, &s1, &t1);
      double along = double(c - start) / length;
      double s = s0 + (s1 - s0) * along, t = t0 + (t1 - t0) * along;
      *sLow = std::min(*sLow, s), *sHigh = std::max(*sHigh, s), *tLow = std::min(*tLow, t), *tHigh = std::max(*tHigh, t);
    }
  // The integer steps inside a chunk lose at most a texel's 1/128.
  *sLow -= 1.0 / 128, *sHigh += 1.0 / 128, *tLow -= 1.0 / 128, *tHigh += 1.0 / 128;
}

// Bounds of each channel of a face's colour at pixel (c, y), the face
// covering columns first..last of that row.
void expectColour(const Triangle &f, int32_t c, int32_t y, int32_t first, int32_t last, Pixel &p) {
  double lowChannel[3], highChannel[3];
  double sLow = 0, sHigh = 0, tLow = 0, tHigh = 0;
  for (int k = 0; k < 3; k++) lowChannel[k] = 1e300, highChannel[k] = -1e300;
  for (const auto &d : Around) {
    Weights w;
    if (!weightsAt(f, c + d[0], y + d[1], &w)) continue;
    for (int k = 0; k < 3; k++) {
      double v = std::clamp(channelAt(f, w, k), 0.5, 255.5);
      lowChannel[k] = std::min(lowChannel[k], v);
      highChannel[k] = std::max(highChannel[k], v);
    }
  }
  if (f.texture) texelRange(f, c, y, first, last, &sLow, &sHigh, &tLow, &tHigh);
  // Where a channel leaves 0.5..255.5 along the row, the clamping at the
  // ends of a span's chunks puts any value between the clamped extremes
  // inside the chunk.
  Weights ends[2];
  if (weightsAt(f, first, y + 0.5, &ends[0]) && weightsAt(f, last + 1, y + 0.5, &ends[1])) {
    for (int k = 0; k < 3; k++) {
      double a = channelAt(f, ends[0], k), b = channelAt(f, ends[1], k);
      if (std::min(a, b) >= 0.5 && std::max(a, b) <= 255.5) continue;
      lowChannel[k] = std::min(lowChannel[k], std::clamp(std::min(a, b), 0.5, 255.5));
      highChannel[k] = std::max(highChannel[k], std::clamp(std::max(a, b), 0.5, 255.5));
    }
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

void ZBuffer::draw(const std::vector<Triangle> &faces, int32_t bleedColumns) {
  depth_.assign(pixels_.size(), std::numeric_limits<double>::infinity());
  pixels_.assign(pixels_.size(), Pixel{});
  std::vector<double> second(pixels_.size(), std::numeric_limits<double>::infinity());
  std::vector<double> margin(pixels_.size(), 0);
  // How much a face's depth changes over a pixel in x or y.
  auto slope = [](const Triangle &f) {
    const WindowVertex &a = f.v[0];
    return std::fabs(depthAt(f, a.x + 1, a.y) - a.z) + std::fabs(depthAt(f, a.x, a.y + 1) - a.z);
  };
  auto forEachPixel = [&](const Triangle &f, auto visit) {
    const WindowVertex &a = f.v[0], &b = f.v[1], &c = f.v[2];
    double det = (c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x);
    if (std::fabs(det) < 0.001) return;  // too thin to have a depth plane
    for (int32_t y = 0; y < height_; y++) {
      int32_t first, last;
      if (!coveredColumns(f, y, &first, &last)) continue;
      for (int32_t x = std::max(first, 0); x <= std::min(last, width_ - 1); x++) visit(x, y, first, last);
    }
  };
  for (size_t i = 0; i < faces.size(); i++) {
    const Triangle &f = faces[i];
    double m = 1.5 * slope(f) + 1e-6;
    forEachPixel(f, [&](int32_t x, int32_t y, int32_t first, int32_t last) {
      size_t at = size_t(y) * width_ + x;
      double z = depthAt(f, x, y);
      Pixel &p = pixels_[at];
      if (z < depth_[at]) {
        second[at] = depth_[at];
        depth_[at] = z;
        p.face = static_cast<int32_t>(i);
        expectColour(f, x, y, first, last, p);
      } else {
        second[at] = std::min(second[at], z);
      }
      margin[at] = std::max(margin[at], m);
    });
  }
  for (size_t at = 0; at < pixels_.size(); at++)
    pixels_[at].ambiguous = pixels_[at].face >= 0 && second[at] - depth_[at] <= margin[at];
  // The rasteriser cuts a span where the front face's depth line meets the
  // line of a face it has already passed the left edge of, and that meeting
  // can lie left of the passed edge: the face then shows a few columns
  // before its own left edge where it is nearly as near as, or nearer than,
  // the face in front there. Those pixels are only checked for coverage.
  for (size_t i = 0; i < faces.size(); i++) {
    const Triangle &f = faces[i];
    for (int32_t y = 0; y < height_; y++) {
      int32_t first, last;
      if (!coveredColumns(f, y, &first, &last) || first > last) continue;
      for (int32_t n = std::max(first - bleedColumns, 0); n < std::min(first, width_); n++) {
        size_t at = size_t(y) * width_ + n;
        Pixel &p = pixels_[at];
        // Nearer there, give or take a column's change of either depth.
        if (p.face >= 0 && p.face != int32_t(i) &&
            depthAt(f, n, y) < depth_[at] + slope(f) + slope(faces[size_t(p.face)]))
          p.ambiguous = true;
      }
    }
  }
}

}  // namespace render3dmodel
