// Clip flags and Sutherland-Hodgman clipping against the six planes of
// -w <= x, y, z <= w, each plane as a signed distance that is not negative
// inside.
#include <cmath>

#include "tests/render3dmodel/reference/model.h"

namespace render3dmodel {
namespace {

struct Plane {
  uint32_t outBit;
  int axis;     // 0 x, 1 y, 2 z
  double sign;  // distance = w + sign * coordinate
};
// Left, right, top, bottom, front, back.
constexpr Plane Planes[] = {{OutLeft, 0, 1}, {OutRight, 0, -1}, {OutTop, 1, -1},
                            {OutBottom, 1, 1}, {OutFront, 2, 1}, {OutBack, 2, -1}};

double distance(const Plane &p, const Vec4 &r) { return r[3] + p.sign * r[p.axis]; }

Vertex between(const Vertex &a, const Vertex &b, double t) {
  Vertex v;
  for (int i = 0; i < 4; i++) v.raster[i] = a.raster[i] + t * (b.raster[i] - a.raster[i]);
  v.s = a.s + t * (b.s - a.s);
  v.t = a.t + t * (b.t - a.t);
  for (int shift = 0; shift < 32; shift += 8) {
    double ca = (a.colour >> shift) & 255, cb = (b.colour >> shift) & 255;
    v.colour |= static_cast<uint32_t>(std::trunc(ca + t * (cb - ca))) << shift;
  }
  v.clipFlags = clipFlags(v.raster);
  return v;
}

std::vector<Vertex> clipAgainst(const Plane &p, const std::vector<Vertex> &in) {
  std::vector<Vertex> out;
  for (size_t i = 0; i < in.size(); i++) {
    const Vertex &previous = in[(i + in.size() - 1) % in.size()], &current = in[i];
    double d0 = distance(p, previous.raster), d1 = distance(p, current.raster);
    if ((d0 >= 0) != (d1 >= 0)) out.push_back(between(previous, current, d0 / (d0 - d1)));
    if (d1 >= 0) out.push_back(current);
  }
  return out;
}

}  // namespace

uint32_t clipFlags(const Vec4 &r) {
  uint32_t flags = 0;
  for (const Plane &p : Planes) {
    // A comparison that fails (NaN) counts as inside.
    bool out = p.sign > 0 ? r[p.axis] < -r[3] : r[p.axis] > r[3];
    flags |= out ? p.outBit : p.outBit >> 1;
  }
  return flags;
}

std::vector<Vertex> clipPolygon(const std::vector<Vertex> &polygon, uint32_t outMask) {
  std::vector<Vertex> result = polygon;
  for (const Plane &p : Planes) {
    bool single = outMask == p.outBit;
    bool allPlanes = true;
    for (const Plane &q : Planes) allPlanes = allPlanes && outMask != q.outBit;
    if (!single && !allPlanes) continue;
    result = clipAgainst(p, result);
    if (result.empty()) break;
  }
  return result;
}

bool insideVolume(const Vec4 &r, double slack) {
  double w = r[3] + slack * std::fabs(r[3]) + slack;
  for (int axis = 0; axis < 3; axis++)
    if (!(r[axis] >= -w && r[axis] <= w)) return false;
  return true;
}

}  // namespace render3dmodel
