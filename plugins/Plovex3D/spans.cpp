// Spans of one face on one line: the attribute planes computed the first
// time the face is drawn, then Gouraud shading, optionally modulating a
// bilinearly filtered texture, in power-of-two chunks with exact values at
// the chunk ends.
#include <algorithm>
#include <cmath>

#include "plugins/Plovex3D/rasterrun.h"

namespace render3d {

namespace {

// Channel 0.5 to 255.5 in 20.12 fixed point.
const int32_t ChannelLow = 0x800, ChannelHigh = 0xFF800;

// Draws one horizontal stretch of a face into the span buffer. drawSpan decides whether the face
// is shaded or textured, and on its first visible stretch has computeAttributes build a linked
// list of planes, which later lines reuse. The span methods copy that list into an array and read
// it by position, so its order, blue, green, red and then the texture planes, is a contract
// between them. Planes are evaluated only at chunk ends; pixels between are stepped in 20.12 fixed
// point.
int32_t channelFixed(double value) {
  double f = value * 4096;
  if (!(f > ChannelLow)) return ChannelLow;  // also NaN
  return f < ChannelHigh ? static_cast<int32_t>(f) : ChannelHigh;
}

// A texture coordinate in 20.12, held where a chunk's steps stay in 32 bits.
int32_t textureFixed(double value) {
  // 2^30 in 20.12 is 262144 texels either way.
  const double limit = 1 << 30;
  if (!(value > -limit)) return value != value ? 0 : -static_cast<int32_t>(limit);
  return value < limit ? static_cast<int32_t>(value) : static_cast<int32_t>(limit);
}

// A plane a + (x - x0) d/dx + (y - y0) d/dy measured from the face's first vertex.
struct Plane {
  double value, dx, dy;
  // Takes offsets, so callers subtract the first vertex's position beforehand.
  double at(double x, double y) const { return value + x * dx + y * dy; }
};

// Three colours, alpha and three texture planes, the most computeAttributes adds.
const int NoPlanes = 7;

// Where the texel column or row u lies: masked for powers of two, else taken modulo the size.
int32_t wrapped(int32_t u, uint32_t mask, int32_t size) {
  // The mask also wraps negatives: -1 with mask 7 gives 7. The remainder below keeps its sign, so
  // for size 6 -1 is lifted to 5.
  if (mask) return static_cast<int32_t>(static_cast<uint32_t>(u) & mask);
  int32_t r = u % size;
  return r < 0 ? r + size : r;
}

// Weights are in sixteenths, so 16 leaves x unchanged.
uint32_t scaled(uint32_t x, uint32_t k) { return (x * k) >> 4; }

// The bilinear texel at 20.12 coordinates (s, t), modulated per channel by the shaded values.
uint32_t texel(const Texture &tex, int32_t s, int32_t t, const int32_t *colour) {
  int32_t u = wrapped(s >> 12, tex.sMask, tex.width), v = wrapped(t >> 12, tex.tMask, tex.height);
  // The neighbour past the last column or row is the first one, so a repeated texture blends
  // across its seam.
  int32_t u1 = u + 1 == tex.width ? 0 : u + 1, v1 = v + 1 == tex.height ? 0 : v + 1;
  // The top four fraction bits: s = 0x1800, or 1.5 texels, gives column 1 and weight 8.
  uint32_t fu = static_cast<uint32_t>(s >> 8) & 15, fv = static_cast<uint32_t>(t >> 8) & 15;
  const uint32_t *row0 = tex.pixels + static_cast<size_t>(v) * tex.width;
  const uint32_t *row1 = tex.pixels + static_cast<size_t>(v1) * tex.width;
  uint32_t p00 = row0[u], p10 = row0[u1], p01 = row1[u], p11 = row1[u1], pixel = 0xFF000000u;
  // Alpha stays opaque. Channel 0 is blue, matching the order of the colour planes.
  for (int c = 0; c < 3; c++) {
    int shift = 8 * c;
    uint32_t top = scaled(p00 >> shift & 255, 16 - fu) + scaled(p10 >> shift & 255, fu);
    uint32_t bottom = scaled(p01 >> shift & 255, 16 - fu) + scaled(p11 >> shift & 255, fu);
    uint32_t mixed = scaled(top, 16 - fv) + scaled(bottom, fv);
    pixel |= (scaled(mixed, static_cast<uint32_t>(colour[c]) >> 16) & 255) << shift;
  }
  return pixel;
}

}  // namespace

// Colour: blue, green, red; alpha; texture: 1/w, s/w, t/w.
bool RasterRun::computeAttributes(Face *f) {
  uint32_t needed = (f->flags & FaceColour ? 3 : 0) + (f->flags & FaceAlpha ? 1 : 0) + (f->flags & FaceTexture ? 3 : 0);
  // Checked for all planes before any record is taken, so a full pool leaves no half-built list.
  if (freeRecords(attributePool_) < needed) return false;
  WindowVertex v[3] = {vertex(f, f->v0), vertex(f, f->v1), vertex(f, f->v2)};
  double values[3][NoPlanes];
  int count = 0;
  auto add = [&](double a, double b, double c) {
    values[0][count] = a, values[1][count] = b, values[2][count] = c;
    count++;
  };
  if (f->flags & FaceColour)
    for (int shift = 0; shift < 24; shift += 8)
      add(v[0].colour >> shift & 255, v[1].colour >> shift & 255, v[2].colour >> shift & 255);
  if (f->flags & FaceAlpha) add(v[0].colour >> 24, v[1].colour >> 24, v[2].colour >> 24);
  if (f->flags & FaceTexture) {
    // s and t are not linear across the screen under perspective, but 1/w, s/w and t/w are, so
    // those are interpolated and divided back per chunk end.
    add(v[0].oneOverW, v[1].oneOverW, v[2].oneOverW);
    add(v[0].s * v[0].oneOverW, v[1].s * v[1].oneOverW, v[2].s * v[2].oneOverW);
    add(v[0].t * v[0].oneOverW, v[1].t * v[1].oneOverW, v[2].t * v[2].oneOverW);
  }
  // Points at the link to fill next, so records are appended in the order of the add calls.
  uint32_t *link = &f->firstAttribute;
  for (int i = 0; i < count; i++) {
    uint32_t n = take(attributePool_, reinterpret_cast<uint8_t *>(attributes_), sizeof(Attribute));
    Attribute *a = attribute(n);
    double p0 = values[0][i], d1 = values[1][i] - p0, d2 = values[2][i] - p0;
    a->next = 0;
    a->value = static_cast<float>(p0);
    // Cramer's rule on the differences from the first vertex; a value equal at all three vertices
    // gives two zero gradients.
    a->dx = static_cast<float>((f->dy1 * d2 - d1 * f->dy2) * f->oneOverDet);
    a->dy = static_cast<float>((f->dx2 * d1 - f->dx1 * d2) * f->oneOverDet);
    *link = n;
    link = &a->next;
  }
  f->flags |= FaceAttributesDone;
  return true;
}

int32_t RasterRun::drawSpan(Face *f, int32_t from, int32_t to, int32_t y) {
  uint32_t kind = f->flags & (FaceColour | FaceAlpha | FaceTexture);
  // Texture numbers start at 1. Any other mix of kinds, such as one with alpha, draws nothing and
  // still reports done.
  bool textured = kind == (FaceColour | FaceTexture) && f->texture >= 1 && f->texture <= textures.size();
  if (kind != FaceColour && !textured) return RasterDone;
  if (!(f->flags & FaceAttributesDone) && !computeAttributes(f)) return AttributePoolFull;
  if (textured)
    texturedSpan(f, from, to, y);
  else
    shadedSpan(f, from, to, y);
  return RasterDone;
}

namespace {

// The face's attribute planes, relative to its first vertex.
int planesOf(const RasterRun &run, const Face *f, Plane *planes) {
  int n = 0;
  for (uint32_t a = f->firstAttribute; a && n < NoPlanes; a = run.attribute(a)->next, n++) {
    const Attribute *attr = run.attribute(a);
    planes[n] = {attr->value, attr->dx, attr->dy};
  }
  return n;
}

// Chunks of 32, 16, 8, 4 and 2 pixels, then one: calls chunk(x, log2 size) in order.
template <typename Chunk>
void chunked(int32_t from, int32_t to, Chunk chunk) {
  // Both ends are included, and from must not exceed to: 10 to 22 is 13 pixels, drawn as 8 at 10,
  // 4 at 18 and 1 at 22.
  int32_t x = from, remaining = to - from + 1;
  for (int k = 5; k >= 1; k--)
    for (; remaining >= (1 << k); remaining -= 1 << k, x += 1 << k) chunk(x, k);
  if (remaining) chunk(x, 0);
}

}  // namespace

void RasterRun::shadedSpan(const Face *f, int32_t from, int32_t to, int32_t y) {
  Plane planes[NoPlanes];
  if (planesOf(*this, f, planes) < 3) return;
  WindowVertex v0 = vertex(f, f->v0);
  double dy = y + 0.5 - v0.y;
  int32_t start[3];
  for (int c = 0; c < 3; c++) start[c] = channelFixed(planes[c].at(from - v0.x, dy));
  uint32_t *out = span;
  chunked(from, to, [&](int32_t x, int k) {
    int32_t step[3] = {0, 0, 0}, end[3];
    if (k > 0)
      for (int c = 0; c < 3; c++) {
        // The exact value at the next chunk's first pixel. It becomes that chunk's start, so
        // rounding in the step never builds up past one chunk.
        end[c] = channelFixed(planes[c].at(x + (1 << k) - v0.x, dy));
        // The shift rounds down, so a falling value can end up to 31 units too low; the 0x800
        // floor of channelFixed keeps it from going negative.
        step[c] = (end[c] - start[c]) >> k;
      }
    int32_t value[3] = {start[0], start[1], start[2]};
    for (int32_t i = 0; i < (1 << k); i++) {
      out[x + i] = 0xFF000000u | static_cast<uint32_t>(value[2] >> 12) << 16 |
                   static_cast<uint32_t>(value[1] >> 12) << 8 | static_cast<uint32_t>(value[0] >> 12);
      for (int c = 0; c < 3; c++) value[c] += step[c];
    }
    if (k > 0) std::copy(end, end + 3, start);
  });
}

void RasterRun::texturedSpan(const Face *f, int32_t from, int32_t to, int32_t y) {
  Plane planes[NoPlanes];
  // The texture planes are read at 3 to 5, after the colours.
  if (planesOf(*this, f, planes) < 6) return;
  const Texture &tex = textures[f->texture - 1];
  WindowVertex v0 = vertex(f, f->v0);
  double dy = y + 0.5 - v0.y;
  auto coordinates = [&](int32_t x, int32_t *st) {
    // This w holds the interpolated 1/w, so dividing by it recovers s: 0.5 on a texture 64 wide
    // gives 131072, which is texel 32.
    double w = planes[3].at(x - v0.x, dy);
    double s = w == 0 ? 0 : planes[4].at(x - v0.x, dy) / w * (tex.width * 4096.0);
    double t = w == 0 ? 0 : planes[5].at(x - v0.x, dy) / w * (tex.height * 4096.0);
    st[0] = textureFixed(s), st[1] = textureFixed(t);
  };
  int32_t start[5];
  for (int c = 0; c < 3; c++) start[c] = channelFixed(planes[c].at(from - v0.x, dy));
  coordinates(from, start + 3);
  uint32_t *out = span;
  chunked(from, to, [&](int32_t x, int k) {
    int32_t step[5] = {0, 0, 0, 0, 0}, end[5];
    if (k > 0) {
      for (int c = 0; c < 3; c++) end[c] = channelFixed(planes[c].at(x + (1 << k) - v0.x, dy));
      coordinates(x + (1 << k), end + 3);
      // Two coordinates at opposite limits differ by 2^31, too much for 32 bits until shifted.
      for (int c = 0; c < 5; c++) step[c] = static_cast<int32_t>((static_cast<int64_t>(end[c]) - start[c]) >> k);
    }
    int32_t value[5];
    std::copy(start, start + 5, value);
    for (int32_t i = 0; i < (1 << k); i++) {
      out[x + i] = texel(tex, value[3], value[4], value);
      for (int c = 0; c < 5; c++)
        value[c] = static_cast<int32_t>(static_cast<uint32_t>(value[c]) + static_cast<uint32_t>(step[c]));
    }
    if (k > 0) std::copy(end, end + 5, start);
  });
}

}  // namespace render3d
