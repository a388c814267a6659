// The model's edges: shapes turned into lines and quadratic Béziers in
// sub-pixel coordinates, and each edge's position on every sub-scan-line it
// crosses, stepped by the engine's documented rules rather than by exact
// geometry, so that level 1 can be compared bit for bit.
#ifndef PLOVEX_TESTS_VECTORENGINE_MODEL_MODELEDGES_H
#define PLOVEX_TESTS_VECTORENGINE_MODEL_MODELEDGES_H

#include <cstdint>
#include <vector>

#include "tests/vectorengine/model/vectorscene.h"

namespace vectormodel {

struct ModelEdge {
  bool bezier = false;
  int32_t x0, y0, xc, yc, x1, y1;  // start, control (Béziers), end; y0 <= y1
  int32_t width = 0;               // stroke width in sub-pixels, 0 when not stroked
  uint32_t leftFill = 0, rightFill = 0, strokeFill = 0;
  int32_t z = 0;
  bool external = false;  // computed by the image: externalEdgeX of start and end
};

// Where one edge is on one sub-scan-line.
struct EdgeCrossing {
  const ModelEdge *edge;
  int32_t x;
  int32_t extent;      // stroke width in x, wide edges only
  bool keepFills;      // the stroke covers the edge: its fills are not toggled
};

// Converts shape coordinates to sub-pixels with the scene's offset or
// transform and anti-aliasing level.
class Converter {
 public:
  explicit Converter(const Scene &scene);
  Pt point(Pt p) const;
  int32_t lineWidth(int32_t w) const;

 private:
  const Scene &scene_;
};

// The fill values the engine gives each fill of the scene when they are added
// first and in order: colours as themselves, fill objects by object index.
std::vector<uint32_t> fillValues(const Scene &scene);

// The sixteen quadratic segments (start, control, end) of the ellipse in the
// box, in shape units: centre and radii halved by shifts, each point
// truncated, the control chosen so that the curve passes the segment's
// middle point.
std::vector<Pt> ovalOutline(Pt origin, Pt corner);

// Every edge the adding primitives make for the scene's shapes.
std::vector<ModelEdge> edgesOf(const Scene &scene, const std::vector<uint32_t> &fillValues);

// For each sub-scan-line from firstLine up to lastLine (exclusive), the
// crossings of every edge active there.
std::vector<std::vector<EdgeCrossing>> crossingsByLine(const std::vector<ModelEdge> &edges, int32_t firstLine,
                                                       int32_t lastLine);

}  // namespace vectormodel

#endif
