// One run of the rasteriser: the working areas, objects and textures of a
// b3dStartRasterizer call, checked before the run and valid until it ends
// (nothing allocates in between, so nothing moves).
#ifndef PLOVEX_RASTERRUN_H
#define PLOVEX_RASTERRUN_H

#include <vector>

#include "plugins/Plovex3D/raster.h"

namespace render3d {

struct RasterObject {
  ProxyOop oop;
  uint32_t *words;
  const uint32_t *vertices;  // vertex 0 first
  const uint32_t *triples;
  int32_t faceCount;  // those the rasteriser starts
  int32_t minX, minY;
  uint32_t faceFlags;  // colour, alpha and texture
  uint32_t texture;    // one-based; 0 = none
};

struct Texture {
  const uint32_t *pixels;
  int32_t width, height;
  uint32_t sMask, tMask;  // width - 1 and height - 1 when powers of two, else 0
};

// A vertex's words as the rasteriser reads them.
struct WindowVertex {
  int32_t X, Y;  // 20.12
  float x, y, z, oneOverW, s, t;
  uint32_t colour;
};

inline WindowVertex windowVertex(const uint32_t *v) {
  const float *f = reinterpret_cast<const float *>(v);
  return {static_cast<int32_t>(v[VxWindowX]),
          static_cast<int32_t>(v[VxWindowY]),
          f[VxRaster],
          f[VxRaster + 1],
          f[VxRaster + 2],
          f[VxRaster + 3],
          f[VxTexture],
          f[VxTexture + 1],
          v[VxColour]};
}

class RasterRun {
 public:
  Area areas[6];
  std::vector<RasterObject> objects;  // in rendering order; a face names one by its position + 1
  std::vector<Texture> textures;
  uint32_t *span = nullptr;
  int32_t spanWidth = 0;
  int32_t (*copyLine)(int32_t, int32_t, int32_t) = nullptr;

  void bind();
  int32_t run();

  // Records by number.
  Face *face(uint32_t i) const { return faces_ + (i - 1); }
  Edge *edge(uint32_t i) const { return edges_ + (i - 1); }
  Attribute *attribute(uint32_t i) const { return attributes_ + (i - 1); }
  uint32_t number(const Face *f) const { return static_cast<uint32_t>(f - faces_) + 1; }
  uint32_t number(const Edge *e) const { return static_cast<uint32_t>(e - edges_) + 1; }
  static const uint32_t *wordsOf(const RasterObject &object, uint32_t index) {
    return object.vertices + static_cast<size_t>(index) * VertexWords;
  }
  const uint32_t *wordsOf(const Face *f, uint32_t index) const {
    return wordsOf(objects[(f->flags >> FaceObjectShift) - 1], index);
  }
  static WindowVertex vertexOf(const RasterObject &object, uint32_t index) {
    return windowVertex(wordsOf(object, index));
  }
  WindowVertex vertex(const Face *f, uint32_t index) const { return windowVertex(wordsOf(f, index)); }
  // The depth plane of a face at window (x, y).
  double depthAt(const Face *f, double x, double y) const {
    const float *v0 = reinterpret_cast<const float *>(wordsOf(f, f->v0));
    return v0[VxRaster + 2] + (x - v0[VxRaster]) * f->dzdx + (y - v0[VxRaster + 1]) * f->dzdy;
  }

 private:
  PoolHeader *facePool_ = nullptr, *edgePool_ = nullptr, *attributePool_ = nullptr;
  Face *faces_ = nullptr;
  Edge *edges_ = nullptr;
  Attribute *attributes_ = nullptr;
  EdgeTableHeader *table_ = nullptr;
  uint32_t *tableEntries_ = nullptr;
  EdgeListHeader *added_ = nullptr;
  uint32_t *addedEntries_ = nullptr;
  FillListHeader *fill_ = nullptr;
  Edge *event1_ = nullptr, *event2_ = nullptr;  // the crossing events S1 and S2

  // rasterscan.cpp
  static uint32_t freeRecords(const PoolHeader *pool) { return pool->freeCount + pool->capacity - pool->used; }
  uint32_t take(PoolHeader *pool, uint8_t *records, size_t recordBytes);
  void giveBack(PoolHeader *pool, uint8_t *records, size_t recordBytes, uint32_t i);
  int32_t startFaces(RasterObject &object, uint32_t objectNumber, int32_t *next, int32_t y);
  bool createFace(const RasterObject &object, uint32_t objectNumber, const uint32_t *triple, Face **out);
  void addEdges(Face *f);
  Edge *newEdge(Face *f, uint32_t upper, uint32_t lower, uint32_t role);
  Edge *sharedEdge(const WindowVertex &upper, const WindowVertex &lower, Face *f);
  void insertAdded(Edge *e);
  int32_t continueAlongV1V2(uint32_t faceNumber, const Edge *ended);
  void finishFace(uint32_t faceNumber);
  int32_t removeEdge(Edge *e);
  int32_t mergeAdded();
  int32_t stepTable();
  void clearSpan(int32_t from, int32_t to);

  // visiblefaces.cpp
  int32_t walk(int32_t y);
  void unlink(Face *f);
  void append(Face *f);
  void insertAfter(Face *f, Face *after);
  void makeFront(Face *f);
  void insertByDepth(Face *f);
  void chooseFront(int32_t x, int32_t y);
  void crossEdge(Edge *e, int32_t y);
  void crossQuietly(Edge *e, int32_t y, const Edge *left);
  bool crossingGoesOn(Face *p, Face *f, const Edge *left, int32_t y);
  void emptyFillList();
  Face *head() const { return fill_->head ? face(fill_->head) : nullptr; }

  // spans.cpp
  int32_t drawSpan(Face *f, int32_t from, int32_t to, int32_t y);
  bool computeAttributes(Face *f);
  void shadedSpan(const Face *f, int32_t from, int32_t to, int32_t y);
  void texturedSpan(const Face *f, int32_t from, int32_t to, int32_t y);
};

}  // namespace render3d

#endif
