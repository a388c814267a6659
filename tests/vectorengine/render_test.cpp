// Shapes rendered through the whole engine and BitBlt onto a Form, checked
// pixel by pixel against the scan-conversion rules worked out here: a
// pixel row is the span between an edge pair, and a line's x on row y is
// its start x plus (y - y0) dx / dy rounded up, whichever way it slopes.
#include <cmath>
#include <functional>

#include "tests/vectorengine/vectorfixture.h"

namespace {

constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu, White = 0xFFFFFFFFu;

class RenderTest : public VectorFixture {
 protected:
  // Every pixel of the destination against the predicate's colour.
  void expectPixels(const std::function<uint32_t(int32_t, int32_t)> &expected, const char *what) {
    int wrong = 0;
    for (int32_t y = 0; y < height; y++)
      for (int32_t x = 0; x < width; x++)
        if (at(x, y) != expected(x, y) && wrong++ < 8)
          ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex << at(x, y) << " expected "
                        << expected(x, y);
  }
  int64_t count(uint32_t colour) {
    int64_t n = 0;
    for (int32_t y = 0; y < height; y++)
      for (int32_t x = 0; x < width; x++) n += at(x, y) == colour;
    return n;
  }
  static int32_t lineX(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t y) {
    int64_t dx = x1 - x0, dy = y1 - y0, k = y - y0;
    return static_cast<int32_t>(x0 + (dx < 0 ? -((k * -dx) / dy) : (k * dx + dy - 1) / dy));
  }
};

TEST_F(RenderTest, RectangleCoversItsPixelsExactly) {
  makeEngine(16, 12);
  ASSERT_TRUE(add("primitiveAddRect", {pointOf(2, 3), pointOf(10, 7), fillValue(Red), smallIntFor(0), smallIntFor(0)}));
  ASSERT_EQ(renderImage(), 0);
  EXPECT_EQ(state(), 8);
  expectPixels([](int32_t x, int32_t y) { return x >= 2 && x < 10 && y >= 3 && y < 7 ? Red : 0u; }, "rectangle");
}

TEST_F(RenderTest, RectanglesOverlapByDepthAndOrder) {
  makeEngine(16, 12);
  ASSERT_TRUE(add("primitiveAddRect", {pointOf(0, 0), pointOf(8, 8), fillValue(Red), smallIntFor(0), smallIntFor(0)}));
  ASSERT_TRUE(prim("primitiveSetDepth", {smallIntFor(1)}));
  ASSERT_TRUE(add("primitiveAddRect", {pointOf(4, 4), pointOf(12, 12), fillValue(Blue), smallIntFor(0), smallIntFor(0)}));
  ASSERT_EQ(renderImage(), 0);
  expectPixels(
      [](int32_t x, int32_t y) {
        if (x >= 4 && x < 12 && y >= 4 && y < 12) return Blue;
        return x < 8 && y < 8 ? Red : 0u;
      },
      "two rectangles");
}

// A triangle with sloped edges both ways: each row spans from its left
// edge's x to its right edge's x.
TEST_F(RenderTest, PolygonRowsFollowTheLineSteps) {
  makeEngine(40, 32);
  const int32_t pts[4][2] = {{5, 2}, {33, 9}, {12, 29}, {5, 2}};
  std::vector<oop> points;
  for (const auto &p : pts) points.push_back(pointOf(p[0], p[1]));
  ASSERT_TRUE(add("primitiveAddPolygon", {arrayOf(points), smallIntFor(4), fillValue(Red), smallIntFor(0),
                                          smallIntFor(0)}));
  ASSERT_EQ(renderImage(), 0);
  expectPixels(
      [&](int32_t x, int32_t y) {
        if (y < 2 || y >= 29) return 0u;
        int32_t left = lineX(5, 2, 12, 29, y);
        int32_t right = y < 9 ? lineX(5, 2, 33, 9, y) : lineX(33, 9, 12, 29, y);
        return x >= left && x < right ? Red : 0u;
      },
      "triangle");
}

// Word-array point lists of either width give the same polygon.
TEST_F(RenderTest, PointListFormsAgree) {
  const int32_t pts[5][2] = {{3, 1}, {20, 4}, {17, 18}, {2, 14}, {3, 1}};
  std::vector<std::vector<uint32_t>> images;
  for (int form = 0; form < 3; form++) {
    makeEngine(24, 20);
    std::vector<uint32_t> words;
    std::vector<oop> points;
    for (const auto &p : pts) {
      if (form == 0) words.push_back(static_cast<uint32_t>(p[0] & 0xFFFF) | static_cast<uint32_t>(p[1]) << 16);
      if (form == 1) words.push_back(static_cast<uint32_t>(p[0])), words.push_back(static_cast<uint32_t>(p[1]));
      points.push_back(pointOf(p[0], p[1]));
    }
    oop list = form == 2 ? arrayOf(points) : wordObject(words);
    ASSERT_TRUE(add("primitiveAddPolygon", {list, smallIntFor(5), fillValue(Red), smallIntFor(0), smallIntFor(0)}));
    ASSERT_EQ(renderImage(), 0);
    images.push_back(pixels(dest));
  }
  EXPECT_EQ(images[0], images[1]);
  EXPECT_EQ(images[0], images[2]);
  EXPECT_GT(std::count(images[0].begin(), images[0].end(), Red), 150);
}

TEST_F(RenderTest, OvalFillsItsEllipse) {
  makeEngine(64, 48);
  ASSERT_TRUE(add("primitiveAddOval", {pointOf(4, 4), pointOf(60, 44), fillValue(Red), smallIntFor(0), smallIntFor(0)}));
  ASSERT_EQ(renderImage(), 0);
  double area = M_PI * 28 * 20;
  EXPECT_NEAR(static_cast<double>(count(Red)), area, area * 0.03);
  EXPECT_EQ(at(32, 24), Red);
  EXPECT_EQ(at(5, 5), 0u);
  EXPECT_EQ(at(58, 42), 0u);
  // Symmetric about the centre column, but for a pixel each side per row
  // where the rounding goes one way.
  int asymmetric = 0;
  for (int32_t y = 0; y < 48; y++)
    for (int32_t x = 0; x < 28; x++) asymmetric += (at(x + 4, y) == Red) != (at(59 - x, y) == Red);
  EXPECT_LE(asymmetric, 2 * 48);
}

// A closed outline of curves: two arcs bulging apart.
TEST_F(RenderTest, BezierShapeFillsBetweenItsCurves) {
  makeEngine(40, 40);
  std::vector<oop> points = {pointOf(20, 2), pointOf(38, 20), pointOf(20, 38),
                             pointOf(20, 38), pointOf(2, 20), pointOf(20, 2)};
  ASSERT_TRUE(add("primitiveAddBezierShape", {arrayOf(points), smallIntFor(2), fillValue(Blue), smallIntFor(0),
                                              smallIntFor(0)}));
  ASSERT_EQ(renderImage(), 0);
  // Each arc reaches half way to its control point: x = 20 +- 9 at y = 20.
  EXPECT_EQ(at(20, 20), Blue);
  EXPECT_EQ(at(28, 20), Blue);
  EXPECT_EQ(at(12, 20), Blue);
  EXPECT_EQ(at(31, 20), 0u);
  EXPECT_EQ(at(8, 20), 0u);
  double area = 2 * (2.0 / 3.0) * 36 * 9;
  EXPECT_NEAR(static_cast<double>(count(Blue)), area, area * 0.08);
}

TEST_F(RenderTest, StrokedRectangleDrawsItsBorder) {
  makeEngine(32, 32);
  ASSERT_TRUE(add("primitiveAddRect", {pointOf(8, 8), pointOf(24, 24), fillValue(Red), smallIntFor(4), fillValue(Blue)}));
  ASSERT_EQ(renderImage(), 0);
  EXPECT_EQ(at(16, 16), Red);
  EXPECT_EQ(at(16, 8), Blue);
  EXPECT_EQ(at(8, 16), Blue);
  EXPECT_EQ(at(16, 6), Blue);
  EXPECT_EQ(at(16, 3), 0u);
  EXPECT_EQ(at(3, 16), 0u);
}

// At level 4 an opaque white pixel sums to FC in each channel inside a
// span and to F0 at its first and last pixel.
TEST_F(RenderTest, AntiAliasedSpanSums) {
  makeEngine(16, 8);
  ASSERT_TRUE(prim("primitiveSetAALevel", {smallIntFor(4)}));
  ASSERT_TRUE(add("primitiveAddRect", {pointOf(2, 2), pointOf(10, 6), fillValue(White), smallIntFor(0), smallIntFor(0)}));
  ASSERT_EQ(renderImage(), 0);
  for (int32_t y = 2; y < 6; y++) {
    EXPECT_EQ(at(2, y), 0xF0F0F0F0u) << y;
    for (int32_t x = 3; x < 9; x++) EXPECT_EQ(at(x, y), 0xFCFCFCFCu) << x << "," << y;
    EXPECT_EQ(at(9, y), 0xF0F0F0F0u) << y;
    EXPECT_EQ(at(10, y), 0u);
  }
  EXPECT_EQ(at(5, 1), 0u);
  EXPECT_EQ(at(5, 6), 0u);
}

}  // namespace
