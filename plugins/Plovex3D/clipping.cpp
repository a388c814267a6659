// Clip flags, clipping polygons against the view volume -w <= x, y, z <= w,
// and the mapped bounding box of a vertex buffer.
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "plugins/Plovex3D/render3d.h"

namespace render3d {

namespace {

typedef std::array<uint32_t, VertexWords> Vertex;
typedef std::vector<Vertex> Polygon;

float at(const Vertex &v, int word) {
  float f;
  static_assert(sizeof f == sizeof v[0], "a word is a float");
  std::memcpy(&f, &v[word], sizeof f);
  return f;
}
void put(Vertex *v, int word, float f) { std::memcpy(&(*v)[word], &f, sizeof f); }

// A plane: the raster coordinate it bounds, whether it is the -w side, and
// its out bit.
struct Plane {
  int axis;
  bool negative;
  uint32_t outBit;
};
// In the order the polygon is clipped.
const Plane Planes[6] = {{0, true, 2}, {0, false, 8}, {1, false, 32}, {1, true, 128}, {2, true, 512}, {2, false, 2048}};

bool inside(const Vertex &v, const Plane &p) {
  float c = at(v, VxRaster + p.axis), w = at(v, VxRaster + 3);
  return p.negative ? !(c < -w) : !(c > w);
}

double parameter(const Vertex &v0, const Vertex &v1, const Plane &p) {
  double c0 = at(v0, VxRaster + p.axis), c1 = at(v1, VxRaster + p.axis);
  double w0 = at(v0, VxRaster + 3), w1 = at(v1, VxRaster + 3);
  double t = p.negative ? -(c0 + w0) / ((w1 - w0) + (c1 - c0)) : (c0 - w0) / ((w1 - w0) - (c1 - c0));
  // Exactly one end is inside, so t lies in 0..1 unless the input is NaN.
  return t >= 0 ? (t <= 1 ? t : 1) : 0;
}

Vertex intersection(const Vertex &v0, const Vertex &v1, const Plane &p) {
  double t = parameter(v0, v1, p);
  Vertex r{};
  for (int k = VxRaster; k < VxRaster + 4; k++) put(&r, k, static_cast<float>(at(v0, k) + (at(v1, k) - at(v0, k)) * t));
  for (int k = VxTexture; k < VxTexture + 2; k++)
    put(&r, k, static_cast<float>(at(v0, k) + (at(v1, k) - at(v0, k)) * t));
  uint32_t colour = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int32_t c0 = (v0[VxColour] >> shift) & 255, c1 = (v1[VxColour] >> shift) & 255;
    colour |= static_cast<uint32_t>(c0 + static_cast<int32_t>((c1 - c0) * t)) << shift;
  }
  r[VxColour] = colour;
  float raster[4] = {at(r, VxRaster), at(r, VxRaster + 1), at(r, VxRaster + 2), at(r, VxRaster + 3)};
  r[VxClipFlags] = clipFlagsOf(raster);
  return r;
}

// Walks the edges last -> first, then in order. A polygon that is not
// convex may grow by more than one vertex here; the caller checks the room.
void clipAgainst(const Polygon &in, const Plane &p, Polygon *out) {
  out->clear();
  if (in.empty()) return;
  const Vertex *previous = &in.back();
  bool previousInside = inside(*previous, p);
  for (const Vertex &current : in) {
    bool currentInside = inside(current, p);
    if (previousInside != currentInside) out->push_back(intersection(*previous, current, p));
    if (currentInside) out->push_back(current);
    previous = &current, previousInside = currentInside;
  }
}

const Plane *singlePlane(int32_t outMask) {
  for (const Plane &p : Planes)
    if (static_cast<uint32_t>(outMask) == p.outBit) return &p;
  return nullptr;
}

}  // namespace

void b3dDetermineClipFlags() {
  if (!argumentCountIs(vm3d(), 2)) return;
  Words buffer;
  int32_t count;
  if (!countOf(vm3d().stackAt(0), 0x3FFFFFFF, &count) || !vertexBufferOf(vm3d().stackAt(1), count, &buffer))
    return vm3d().primFail();
  uint32_t all = 0xFFF;
  for (int32_t i = 0; i < count; i++) {
    uint32_t *v = buffer.words + static_cast<int64_t>(i) * VertexWords;
    v[VxClipFlags] = clipFlagsOf(reinterpret_cast<float *>(v + VxRaster));
    all &= v[VxClipFlags];
  }
  answerInteger(static_cast<int32_t>(all));
}

// vertex array, count, temporary array, out mask. The polygon is in the
// vertex array and the result goes there; against all six planes a
// triangle can grow to nine vertices, so both arrays hold count + 6
// vertices (count + 1 for a single plane).
void b3dClipPolygon() {
  if (!argumentCountIs(vm3d(), 4)) return;
  Words vertices, temporary;
  int32_t n;
  ProxyOop mask = vm3d().stackAt(0);
  if (!countOf(vm3d().stackAt(2), 0x1000000, &n) || !vm3d().isSmallInt(mask)) return vm3d().primFail();
  const Plane *one = singlePlane(vm3d().smallIntValueOf(mask));
  int64_t room = static_cast<int64_t>(n) + (one ? 1 : 6);
  if (!vertexBufferOf(vm3d().stackAt(3), room, &vertices) || !vertexBufferOf(vm3d().stackAt(1), room, &temporary))
    return vm3d().primFail();
  Polygon polygon(static_cast<size_t>(n)), clipped;
  for (int32_t i = 0; i < n; i++)
    for (int k = 0; k < VertexWords; k++) polygon[i][k] = vertices.words[static_cast<int64_t>(i) * VertexWords + k];
  if (one) {
    clipAgainst(polygon, *one, &clipped);
    polygon.swap(clipped);
  } else {
    for (const Plane &p : Planes) {
      clipAgainst(polygon, p, &clipped);
      polygon.swap(clipped);
      if (polygon.empty()) break;
    }
  }
  if (static_cast<int64_t>(polygon.size()) > vertices.size / VertexWords) return vm3d().primFail();
  for (size_t i = 0; i < polygon.size(); i++)
    for (int k = 0; k < VertexWords; k++) vertices.words[i * VertexWords + k] = polygon[i][k];
  answerInteger(static_cast<int32_t>(polygon.size()));
}

// vertex buffer, count, box (Array of 4 slots): min x, min y, max x, max y of the mapped vertices.
void b3dMapVertexBuffer() {
  if (!argumentCountIs(vm3d(), 3)) return;
  Words buffer;
  int32_t count;
  ProxyOop box = vm3d().stackAt(0);
  if (!countOf(vm3d().stackAt(1), 0x3FFFFFFF, &count) || !vertexBufferOf(vm3d().stackAt(2), count, &buffer) ||
      vm3d().isSmallInt(box) || vm3d().classOf(box) != vm3d().arrayClass() || vm3d().slotCountOf(box) != 4)
    return vm3d().primFail();
  double bounds[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int32_t i = 0; i < count; i++) {
    const uint32_t *v = buffer.words + static_cast<int64_t>(i) * VertexWords;
    const float *r = reinterpret_cast<const float *>(v + VxRaster);
    uint32_t flags = v[VxClipFlags];
    double w = r[3] == 0.0f ? 0.0 : 1.0 / r[3];
    double x = flags & 2 ? -1.0 : flags & 8 ? 1.0 : r[0] * w;
    double y = flags & 32 ? 1.0 : flags & 128 ? -1.0 : r[1] * w;
    bounds[0] = std::fmin(bounds[0], x), bounds[1] = std::fmin(bounds[1], y);
    bounds[2] = std::fmax(bounds[2], x), bounds[3] = std::fmax(bounds[3], y);
  }
  // The four Floats are made before the box changes; the box is reread from the stack after each allocation.
  ProxyOop values[4];
  int made = 0;
  for (; made < 4; made++) {
    ProxyOop value = vm3d().newFloat(bounds[made]);
    if (vm3d().primFailed()) break;
    vm3d().remapPush(value);
  }
  for (int k = made - 1; k >= 0; k--) values[k] = vm3d().remapPop();
  if (made < 4) return;
  for (int k = 0; k < 4; k++) vm3d().storeField(k, vm3d().stackAt(0), values[k]);
  answerReceiver();
}

}  // namespace render3d
