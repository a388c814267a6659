// Building a primitive object: the vertices mapped to the window, the faces
// listed top-down for the rasteriser.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "plugins/Plovex3D/raster.h"

namespace render3d {

namespace {

// Turns a vertex buffer, with an index array unless it is a polygon, into one word array: a
// header, a placeholder vertex 0, the vertices mapped to the window, then index triples.
// b3dInitPrimitiveObject checks its arguments, the room needed and the index values before it
// writes the first word. Vertices have to be mapped before faces are sorted, because the ordering
// compares the window coordinates that mapVertex stores.
enum { PolygonType = 3, TrianglesType = 5, QuadsType = 6 };

struct Viewport {
  double x0, y0, x1, y1;
};

bool integerOf(ProxyOop value, double *out) {
  if (!vm3d().isSmallInt(value)) return false;
  *out = vm3d().smallIntValueOf(value);
  return true;
}

bool pointOf(ProxyOop p, double *x, double *y) {
  return !vm3d().isSmallInt(p) && vm3d().classOf(p) == vm3d().pointClass() && vm3d().slotCountOf(p) >= 2 &&
         integerOf(vm3d().fieldAt(0, p), x) && integerOf(vm3d().fieldAt(1, p), y);
}

// The first two slots must be points with SmallInteger coordinates; a Float coordinate makes the
// primitive fail.
bool viewportOf(ProxyOop v, Viewport *out) {
  return !vm3d().isSmallInt(v) && vm3d().isPointerFormat(v) && vm3d().slotCountOf(v) >= 2 &&
         pointOf(vm3d().fieldAt(0, v), &out->x0, &out->y0) && pointOf(vm3d().fieldAt(1, v), &out->x1, &out->y1);
}

// A window coordinate in 20.12 fixed point, kept where sums of two stay in 32 bits.
int32_t fixedWindow(double value) {
  // 100.5 becomes 411648; the limit corresponds to 131072 pixels either way.
  double f = value * 4096;
  if (!(f > -WindowLimit)) return -WindowLimit;  // also NaN
  return f < WindowLimit ? static_cast<int32_t>(f) : WindowLimit;
}

float asFloat(uint32_t word) {
  float f;
  std::memcpy(&f, &word, 4);
  return f;
}
uint32_t asWord(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

void mapVertex(uint32_t *v, const Viewport &port) {
  float *f = reinterpret_cast<float *>(v);
  // A zero w gives a zero reciprocal, which puts the vertex at the viewport's centre instead of
  // dividing by zero.
  float w = f[VxRaster + 3], oneOverW = w == 0.0f ? 0.0f : 1.0f / w;
  // For x0 = 0 and x1 = 640, x/w of -1, 0 and 1 map to -0.5, 319.5 and 639.5. The y line subtracts
  // its term instead, so y/w = 1 lands at the y0 side.
  int32_t x = fixedWindow((port.x0 + port.x1) / 2 - 0.5 + (port.x1 - port.x0) / 2 * f[VxRaster] * oneOverW);
  int32_t y = fixedWindow((port.y0 + port.y1) / 2 - 0.5 - (port.y1 - port.y0) / 2 * f[VxRaster + 1] * oneOverW);
  f[VxRaster + 2] *= oneOverW;
  // The reciprocal replaces w, so a vertex must be mapped just once.
  f[VxRaster + 3] = oneOverW;
  f[VxRaster] = x / 4096.0f, f[VxRaster + 1] = y / 4096.0f;
  v[VxWindowX] = static_cast<uint32_t>(x), v[VxWindowY] = static_cast<uint32_t>(y);
}

struct Triple {
  uint32_t v[3];
};

// Window (Y, X) of a vertex, for ordering.
struct Key {
  int32_t y, x;
  bool operator<(const Key &o) const { return y != o.y ? y < o.y : x < o.x; }
};

Key keyOf(const uint32_t *vertices, uint32_t index) {
  const uint32_t *v = vertices + static_cast<size_t>(index) * VertexWords;
  return {static_cast<int32_t>(v[VxWindowY]), static_cast<int32_t>(v[VxWindowX])};
}

// Three compare-and-swap steps: y values 30, 20, 10 become 20, 30, 10, then 20, 10, 30, then 10,
// 20, 30.
void sortVertices(Triple *t, const uint32_t *vertices) {
  if (keyOf(vertices, t->v[1]) < keyOf(vertices, t->v[0])) std::swap(t->v[0], t->v[1]);
  if (keyOf(vertices, t->v[2]) < keyOf(vertices, t->v[1])) std::swap(t->v[1], t->v[2]);
  if (keyOf(vertices, t->v[1]) < keyOf(vertices, t->v[0])) std::swap(t->v[0], t->v[1]);
}

bool hasZero(const Triple &t) { return t.v[0] == 0 || t.v[1] == 0 || t.v[2] == 0; }

// The faces of the primitive in the image's order.
bool facesOf(int32_t type, int32_t n, const Words &indexes, int32_t indexCount, std::vector<Triple> *faces) {
  if (type == PolygonType) {
    // A fan around vertex 1: five vertices give (1,2,3), (1,3,4) and (1,4,5).
    for (int32_t k = 1; k <= n - 2; k++)
      faces->push_back({{1, static_cast<uint32_t>(k + 1), static_cast<uint32_t>(k + 2)}});
    return true;
  }
  const uint32_t *ix = indexes.words;
  // Indexes are one-based, so n itself is valid, and 0 passes here to be set aside later. Trailing
  // entries that complete no face are checked too.
  for (int32_t i = 0; i < indexCount; i++)
    if (ix[i] > static_cast<uint32_t>(n)) return false;
  if (type == TrianglesType)
    for (int32_t i = 0; i + 3 <= indexCount; i += 3) faces->push_back({{ix[i], ix[i + 1], ix[i + 2]}});
  else
    for (int32_t i = 0; i + 4 <= indexCount; i += 4) {
      // Quad a, b, c, d is split along the diagonal a-c. If only d is 0, the first triangle is
      // still drawable.
      faces->push_back({{ix[i], ix[i + 1], ix[i + 2]}});
      faces->push_back({{ix[i + 2], ix[i + 3], ix[i]}});
    }
  return true;
}

// The 148 bytes are the header with vertex 0; each vertex takes 64 and each triangle 12. A polygon
// has n - 2 triangles, so 148 + 64n + 12(n - 2) gives 124 + 76n, or 428 for four vertices.
int64_t requiredBytes(int32_t type, int64_t n, int64_t indexCount) {
  if (type == PolygonType) return 124 + 76 * n;
  return 148 + 64 * n + (type == TrianglesType ? 12 * (indexCount / 3) : 24 * (indexCount / 4));
}

}  // namespace

// primitive object, type (3, 5 or 6), vertex buffer, vertex count, index array, index count, viewport, texture
// index -> the primitive object
void b3dInitPrimitiveObject() {
  if (!argumentCountIs(vm3d(), 8)) return;
  Words object, buffer, indexes;
  int32_t type, n, indexCount = 0, textureIndex;
  Viewport port;
  if (!wordsOf(vm3d().stackAt(7), &object) || !countOf(vm3d().stackAt(6), QuadsType, &type) ||
      (type != PolygonType && type != TrianglesType && type != QuadsType) ||
      !countOf(vm3d().stackAt(4), 0x1000000, &n) || !vertexBufferOf(vm3d().stackAt(5), n, &buffer) ||
      !viewportOf(vm3d().stackAt(1), &port) || !countOf(vm3d().stackAt(0), 0x3FFFFFFF, &textureIndex))
    return vm3d().primFail();
  // A polygon needs three vertices to make a face.
  if (type == PolygonType && n < 3) return vm3d().primFail();
  // For a polygon the index arguments are not looked at and indexCount stays 0.
  if (type != PolygonType &&
      (!wordsOf(vm3d().stackAt(3), &indexes) || !countOf(vm3d().stackAt(2), indexes.size, &indexCount)))
    return vm3d().primFail();
  if (4 * static_cast<int64_t>(object.size) < requiredBytes(type, n, indexCount)) return vm3d().primFail();
  std::vector<Triple> faces;
  if (!facesOf(type, n, indexes, indexCount, &faces)) return vm3d().primFail();

  uint32_t *w = object.words;
  uint32_t *vertices = w + ObVertex0;
  std::fill(w, w + ObHeaderWords, 0u);
  // Must be set before sortVertices runs, which reads these words for any 0 index and so moves it
  // to the end of its triple.
  vertices[VxWindowX] = vertices[VxWindowY] = static_cast<uint32_t>(PlaceholderWindow);
  // Copying starts one vertex in, so a one-based index addresses its vertex directly.
  std::copy(buffer.words, buffer.words + static_cast<size_t>(n) * VertexWords, vertices + VertexWords);
  // With no vertices these starting values remain, each minimum above its maximum.
  int32_t minX = WindowLimit, maxX = -WindowLimit, minY = WindowLimit, maxY = -WindowLimit;
  float minZ = INFINITY, maxZ = -INFINITY;
  for (int32_t i = 1; i <= n; i++) {
    uint32_t *v = vertices + static_cast<size_t>(i) * VertexWords;
    mapVertex(v, port);
    // The shift rounds down, also below zero: -0.5 is stored as -2048 and gives pixel -1.
    minX = std::min(minX, static_cast<int32_t>(v[VxWindowX]) >> 12);
    maxX = std::max(maxX, static_cast<int32_t>(v[VxWindowX]) >> 12);
    minY = std::min(minY, static_cast<int32_t>(v[VxWindowY]) >> 12);
    maxY = std::max(maxY, static_cast<int32_t>(v[VxWindowY]) >> 12);
    float z = asFloat(v[VxRaster + 2]);
    minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
  }

  // Faces with a 0 index go to the end unsorted and are left out of the rasteriser's list; the rest are
  // ordered by their top vertex, equal tops keeping their order.
  uint32_t outOfOrder = 0, zeroFaces = 0;
  Key previous = {-WindowLimit, -WindowLimit};
  for (Triple &t : faces) {
    sortVertices(&t, vertices);
    if (hasZero(t)) {
      zeroFaces++;
      continue;
    }
    Key top = keyOf(vertices, t.v[0]);
    // Counts steps backwards in the order given, before sorting: tops at y 10, 30, 20, 25 count
    // one.
    if (top < previous) outOfOrder++;
    previous = top;
  }
  std::stable_partition(faces.begin(), faces.end(), [](const Triple &t) { return !hasZero(t); });
  std::stable_sort(faces.begin(), faces.end() - zeroFaces,
                   [&](const Triple &a, const Triple &b) { return keyOf(vertices, a.v[0]) < keyOf(vertices, b.v[0]); });
  uint32_t *triples = vertices + static_cast<size_t>(n + 1) * VertexWords;
  for (size_t f = 0; f < faces.size(); f++)
    for (int k = 0; k < 3; k++) triples[3 * f + k] = faces[f].v[k];

  w[ObMagic] = ObjectMagic;
  w[ObOwn] = object.object;
  w[ObFlags] = FaceColour;
  w[ObTextureIndex] = static_cast<uint32_t>(textureIndex);
  w[ObMinX] = static_cast<uint32_t>(minX), w[ObMaxX] = static_cast<uint32_t>(maxX);
  w[ObMinY] = static_cast<uint32_t>(minY), w[ObMaxY] = static_cast<uint32_t>(maxY);
  w[ObMinZ] = asWord(minZ), w[ObMaxZ] = asWord(maxZ);
  w[ObOutOfOrder] = outOfOrder;
  w[ObZeroFaces] = zeroFaces;
  // Includes the faces with a 0 index, so the drawable ones are the first ObFaceCount -
  // ObZeroFaces triples.
  w[ObFaceCount] = static_cast<uint32_t>(faces.size());
  // Kept as a word offset from the object's start, not an address, so it stays valid if the array
  // moves.
  w[ObFaces] = static_cast<uint32_t>(triples - w);
  w[ObVertexCount] = static_cast<uint32_t>(n + 1);
  w[ObVertices] = ObVertex0;
  answer(object.object);
}

}  // namespace render3d
