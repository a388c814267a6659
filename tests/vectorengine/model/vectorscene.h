// A scene as the image would hand it to the vector engine: fills, shapes with
// their depth, stroke and point-list layout, and the settings that apply to
// all of them. The model, the engine driver and the cairo oracle all read it.
#ifndef PLOVEX_TESTS_VECTORENGINE_MODEL_VECTORSCENE_H
#define PLOVEX_TESTS_VECTORENGINE_MODEL_VECTORSCENE_H

#include <cstdint>
#include <vector>

namespace vectormodel {

struct Pt {
  int32_t x, y;
  bool operator==(const Pt &o) const { return x == o.x && y == o.y; }
};

// A source form for bitmap fills, laid out as the image lays out a Form.
struct SourceForm {
  int32_t width = 0, height = 0, depth = 32;
  std::vector<uint32_t> bits;
  int32_t pixelsPerWord() const { return 32 / depth; }
  int32_t rowWords() const { return (width + pixelsPerWord() - 1) / pixelsPerWord(); }
};

// The colour the image computes for sample x of sub-scan-line y of an
// external fill: opaque and different from its neighbours.
inline uint32_t externalColour(int32_t x, int32_t y) {
  return 0xFF000000u | ((static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) & 0xFFFFFF);
}

struct Fill {
  enum Kind { Colour, Linear, Radial, Bitmap, External } kind = Colour;
  uint32_t colour = 0;             // ARGB, for Colour
  std::vector<uint32_t> ramp;      // for gradients
  Pt origin{0, 0};                 // shape units; direction and normal relative to it
  Pt direction{0, 0}, normal{0, 0};
  SourceForm form;                 // for Bitmap
  std::vector<uint32_t> colourMap; // for Bitmap, empty for none
  bool tiled = false;
};

// The x the image computes on sub-scan-line y for an external edge from top
// to bottom, both in sub-pixels.
inline int32_t externalEdgeX(Pt top, Pt bottom, int32_t y) {
  if (bottom.y == top.y) return top.x;
  return top.x + static_cast<int32_t>(int64_t(bottom.x - top.x) * (y - top.y) / (bottom.y - top.y));
}

struct Shape {
  // ExternalEdges: two edges the image computes, already in sub-pixels,
  // points top and bottom of the left edge then of the right one.
  enum Kind { Polygon, BezierShape, Rect, Oval, ExternalEdges } kind = Polygon;
  // How the point list travels: 16-bit points in one word, 32-bit points in
  // two words, or an Array of Points.
  enum Layout { Words16, Words32, PointArray } layout = Words32;
  std::vector<Pt> points;  // polygon points, Bézier triples, or origin and corner
  int fill = -1;           // index into Scene::fills, -1 for none
  int32_t lineWidth = 0;
  int lineFill = -1;
  int32_t depth = 0;
};

struct Scene {
  int32_t width = 64, height = 48;  // the destination Form, depth 32
  int32_t level = 1;                 // anti-aliasing: 1, 2 or 4
  Pt offset{0, 0};
  bool hasTransform = false;
  float transform[6] = {1, 0, 0, 0, 1, 0};  // a11 a12 a13 a21 a22 a23
  int32_t clip[4] = {0, 64, 0, 48};          // min x, max x, min y, max y in pixels
  std::vector<Fill> fills;
  std::vector<Shape> shapes;
};

}  // namespace vectormodel

#endif
