// The coverage model against cases worked by hand from the engine's rules,
// so that a fault in the model is not mistaken for one in the engine.
#include <gtest/gtest.h>

#include "tests/vectorengine/model/coveragemodel.h"
#include "tests/vectorengine/model/modeledges.h"

using namespace vectormodel;

namespace {

Scene sceneOf(int32_t width, int32_t height, int32_t level, std::vector<Fill> fills, std::vector<Shape> shapes) {
  Scene s;
  s.width = width, s.height = height, s.level = level;
  s.clip[0] = 0, s.clip[1] = width, s.clip[2] = 0, s.clip[3] = height;
  s.fills = std::move(fills);
  s.shapes = std::move(shapes);
  return s;
}

Fill colour(uint32_t argb) {
  Fill f;
  f.colour = argb;
  return f;
}

Shape shape(Shape::Kind kind, std::vector<Pt> points, int fill, int32_t lineWidth = 0, int lineFill = -1) {
  Shape s;
  s.kind = kind, s.points = std::move(points), s.fill = fill, s.lineWidth = lineWidth, s.lineFill = lineFill;
  return s;
}

uint32_t at(const std::vector<uint32_t> &pixels, const Scene &s, int32_t x, int32_t y) {
  return pixels[static_cast<size_t>(y) * s.width + x];
}

// Inside a span a pixel's samples are summed at once with the finer mask;
// the span's first and last pixels sample by sample.
TEST(VectorModel, FullyCoveredPixelsSumByPosition) {
  Scene s = sceneOf(8, 4, 4, {colour(0xFFFFFFFF)}, {shape(Shape::Rect, {{1, 1}, {5, 3}}, 0)});
  std::vector<uint32_t> p = renderModel(s);
  EXPECT_EQ(at(p, s, 1, 1), 0xF0F0F0F0u);
  EXPECT_EQ(at(p, s, 2, 1), 0xFCFCFCFCu);
  EXPECT_EQ(at(p, s, 3, 2), 0xFCFCFCFCu);
  EXPECT_EQ(at(p, s, 4, 2), 0xF0F0F0F0u);
  EXPECT_EQ(at(p, s, 0, 1), 0u);
  EXPECT_EQ(at(p, s, 5, 1), 0u);
  EXPECT_EQ(at(p, s, 2, 3), 0u);
}

// The sines of a half and a whole turn are exactly 0: the outline ends where
// it began, whatever the box.
TEST(VectorModel, OvalOutlineCloses) {
  for (Pt corner : {Pt{45, 12}, Pt{100, 50}, Pt{37, 91}, Pt{8, 3}}) {
    std::vector<Pt> outline = ovalOutline({3, 2}, corner);
    ASSERT_EQ(outline.size(), 48u);
    EXPECT_EQ(outline.back(), outline.front()) << corner.x << "," << corner.y;
    EXPECT_EQ(outline[24].y, outline[0].y) << corner.x << "," << corner.y;
  }
}

TEST(VectorModel, OvalStartsAtItsRightmostPoint) {
  Scene s = sceneOf(128, 64, 1, {colour(0xFF0000FF)}, {shape(Shape::Oval, {{0, 0}, {100, 50}}, 0)});
  std::vector<ModelEdge> edges = edgesOf(s, fillValues(s));
  ASSERT_GE(edges.size(), 16u);
  EXPECT_EQ(edges[0].x0, 100);
  EXPECT_EQ(edges[0].y0, 25);
  EXPECT_TRUE(edges[0].bezier);
}

// A horizontal stroke is active for its width of lines with its length plus
// width as extent; its (absent) fills never toggle.
TEST(VectorModel, HorizontalStrokeCoversWidthLines) {
  Scene s = sceneOf(40, 20, 1, {colour(0xFF00FF00)}, {shape(Shape::Polygon, {{10, 10}, {30, 10}}, -1, 4, 0)});
  std::vector<ModelEdge> edges = edgesOf(s, fillValues(s));
  ASSERT_EQ(edges.size(), 1u);
  auto lines = crossingsByLine(edges, 0, 20);
  for (int32_t y = 0; y < 20; y++) {
    SCOPED_TRACE(y);
    ASSERT_EQ(lines[y].size(), y >= 8 && y < 12 ? 1u : 0u);
    if (lines[y].empty()) continue;
    EXPECT_EQ(lines[y][0].x, 8);
    EXPECT_EQ(lines[y][0].extent, 24);
  }
  std::vector<uint32_t> p = renderModel(s);
  EXPECT_EQ(at(p, s, 8, 8), 0xFF00FF00u);
  EXPECT_EQ(at(p, s, 31, 11), 0xFF00FF00u);
  EXPECT_EQ(at(p, s, 32, 11), 0u);
  EXPECT_EQ(at(p, s, 7, 9), 0u);
}

// A flat stroked curve is a stroke for its width of lines; below them it is
// gone, and its copy one width down, which never moves, is not chased there.
TEST(VectorModel, FlatStrokedCurveEndsAfterItsWidth) {
  Scene s = sceneOf(64, 64, 1, {colour(0xFF00FF00)}, {shape(Shape::BezierShape, {{0, 10}, {20, 10}, {40, 10}}, -1, 4, 0)});
  std::vector<ModelEdge> edges = edgesOf(s, fillValues(s));
  ASSERT_EQ(edges.size(), 1u);
  ASSERT_TRUE(edges[0].bezier);
  auto lines = crossingsByLine(edges, 0, 64);
  for (int32_t y = 0; y < 64; y++) EXPECT_EQ(lines[y].size(), y >= 8 && y < 12 ? 1u : 0u) << y;
  EXPECT_TRUE(crossingsByLine(edges, 40, 64)[0].empty());
}

// A straight edge steps by whole sub-pixels and an error term: x follows
// floor(x0 + k dx / dy) for a line that goes right.
TEST(VectorModel, LineStepsLikeExactDivision) {
  Scene s = sceneOf(64, 64, 1, {colour(0xFFFFFFFF)}, {shape(Shape::Polygon, {{3, 0}, {50, 40}}, 0)});
  auto lines = crossingsByLine(edgesOf(s, fillValues(s)), 0, 64);
  for (int32_t y = 0; y < 40; y++) {
    ASSERT_EQ(lines[y].size(), 1u) << y;
    EXPECT_EQ(lines[y][0].x, 3 + (y * 47 + 39) / 40) << y;
  }
  EXPECT_TRUE(lines[40].empty());
}

TEST(VectorModel, TallBezierIsSplitBelow256Lines) {
  Scene s = sceneOf(64, 1100, 1, {colour(0xFFFFFFFF)}, {shape(Shape::BezierShape, {{0, 0}, {60, 500}, {10, 1000}}, 0)});
  std::vector<ModelEdge> edges = edgesOf(s, fillValues(s));
  ASSERT_GT(edges.size(), 3u);
  for (const ModelEdge &e : edges) EXPECT_LT(e.y1 - e.y0, 256);
  EXPECT_EQ(edges.front().y0, 0);
}

// One ramp entry paints everything; a tiled form repeats so that the column
// left of the origin is the form's last.
TEST(VectorModel, GradientAndBitmapEnds) {
  Fill single;
  single.kind = Fill::Linear, single.ramp = {0xFF123456}, single.origin = {2, 0}, single.direction = {10, 0};
  single.normal = {0, 10};
  Fill tiles;
  tiles.kind = Fill::Bitmap, tiles.tiled = true, tiles.origin = {4, 0}, tiles.direction = {4, 0};
  tiles.normal = {0, 1};
  tiles.form.width = 4, tiles.form.height = 1, tiles.form.bits = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
  Scene s = sceneOf(16, 4, 1, {single, tiles},
                    {shape(Shape::Rect, {{0, 0}, {16, 2}}, 0), shape(Shape::Rect, {{0, 2}, {16, 4}}, 1)});
  std::vector<uint32_t> p = renderModel(s);
  for (int32_t x = 0; x < 16; x++) EXPECT_EQ(at(p, s, x, 0), 0xFF123456u) << x;
  EXPECT_EQ(at(p, s, 4, 3), 0xFF000001u);
  EXPECT_EQ(at(p, s, 3, 3), 0xFF000004u);
  EXPECT_EQ(at(p, s, 0, 2), 0xFF000001u);
}

// The deeper fill is seen; at equal depth the smaller fill value.
TEST(VectorModel, DepthThenFillValueDecidesVisibility) {
  Scene s = sceneOf(20, 4, 1, {colour(0xFF0000FF), colour(0xFFFF0000)},
                    {shape(Shape::Rect, {{0, 0}, {12, 4}}, 1), shape(Shape::Rect, {{6, 0}, {20, 4}}, 0)});
  s.shapes[0].depth = 1;
  std::vector<uint32_t> p = renderModel(s);
  EXPECT_EQ(at(p, s, 8, 1), 0xFFFF0000u);
  s.shapes[0].depth = 0;
  p = renderModel(s);
  EXPECT_EQ(at(p, s, 8, 1), 0xFF0000FFu);
  EXPECT_EQ(at(p, s, 13, 1), 0xFF0000FFu);
  EXPECT_EQ(at(p, s, 3, 1), 0xFFFF0000u);
}

}  // namespace
