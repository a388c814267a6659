// Edges as they enter the active edge table, and the fill stack's choice
// of the visible fill.
#include "tests/vectorengine/vectorfixture.h"

namespace {

constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu;

class EdgesTest : public VectorFixture {
 protected:
  // The edges active after the first pass over the edge table.
  std::vector<const int32_t *> firstActive() {
    EXPECT_TRUE(prim("primitiveInitializeProcessing"));
    EXPECT_TRUE(prim("primitiveNextGlobalEdgeEntry", {edgeData}));
    std::vector<const int32_t *> active;
    const int32_t *aet = words() + 128 + word(9) + word(12);
    for (int32_t i = 0; i < word(14); i++) active.push_back(words() + 128 + aet[i]);
    return active;
  }
  void polyline(std::vector<oop> points, int32_t width, uint32_t fill = 0) {
    int32_t n = static_cast<int32_t>(points.size());
    ASSERT_TRUE(prim("primitiveAddPolygon", {arrayOf(points), smallIntFor(n), fillValue(fill), smallIntFor(width),
                                             fillValue(Blue)}));
  }
};

// A horizontal stroke of width 4 over x 2-12: active for 4 lines, its
// extent the width plus the length.
TEST_F(EdgesTest, HorizontalStrokeSpansItsWidthAndLength) {
  makeEngine(16, 10);
  polyline({pointOf(2, 5), pointOf(12, 5)}, 4);
  auto active = firstActive();
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0][7], 4);
  EXPECT_EQ(active[0][17], 4 + 10);
  EXPECT_EQ(active[0][4], 0);
  makeEngine(16, 10);
  polyline({pointOf(2, 5), pointOf(12, 5)}, 4);
  ASSERT_EQ(renderImage(), 0);
  for (int32_t y = 0; y < 10; y++)
    for (int32_t x = 0; x < 16; x++) EXPECT_EQ(at(x, y), y >= 3 && y < 7 && x < 14 ? Blue : 0u) << x << "," << y;
}

// A horizontal line without a stroke never becomes active.
TEST_F(EdgesTest, HorizontalLineWithoutStrokeStaysInactive) {
  makeEngine(16, 10);
  ASSERT_TRUE(prim("primitiveAddLine", {pointOf(2, 5), pointOf(12, 5), fillValue(Red), smallIntFor(0)}));
  ASSERT_TRUE(prim("primitiveSetClipRect", {rect(0, 5, 16, 10)}));
  EXPECT_TRUE(firstActive().empty());
}

// A stroke one sub-pixel wide covers nothing of its edge, so the edge's
// own fills toggle from its first line; a wider one starts covered.
TEST_F(EdgesTest, OnlyStrokesWiderThanOneStartCovered) {
  for (int32_t width : {1, 2, 5}) {
    makeEngine(16, 10);
    polyline({pointOf(4, 1), pointOf(4, 9)}, width, Red);
    auto active = firstActive();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ((active[0][0] & 0x10000) != 0, width > 1) << width;
  }
}

// Two edges from the same point: the later one from the table goes first.
TEST_F(EdgesTest, LaterEdgeFromTheSamePointGoesFirst) {
  makeEngine(16, 10);
  ASSERT_TRUE(prim("primitiveAddLine", {pointOf(5, 1), pointOf(9, 8), fillValue(Red), smallIntFor(0)}));
  ASSERT_TRUE(prim("primitiveAddLine", {pointOf(5, 1), pointOf(1, 8), fillValue(Blue), smallIntFor(0)}));
  auto active = firstActive();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(static_cast<uint32_t>(active[0][8]), Blue);
  EXPECT_EQ(static_cast<uint32_t>(active[1][8]), Red);
}

// At equal depth the fill with the smaller unsigned value is visible,
// whichever was added first.
TEST_F(EdgesTest, EqualDepthShowsTheSmallerFill) {
  for (bool redFirst : {true, false}) {
    makeEngine(16, 8);
    for (uint32_t fill : redFirst ? std::vector<uint32_t>{Red, Blue} : std::vector<uint32_t>{Blue, Red}) {
      int32_t x = fill == Red ? 1 : 5;
      ASSERT_TRUE(prim("primitiveAddRect", {pointOf(x, 1), pointOf(x + 8, 7), fillValue(fill), smallIntFor(0),
                                            smallIntFor(0)}));
    }
    ASSERT_EQ(renderImage(), 0);
    EXPECT_EQ(at(3, 3), Red);
    EXPECT_EQ(at(7, 3), Blue) << redFirst;
    EXPECT_EQ(at(11, 3), Blue);
  }
}

// An edge with the same fill on both sides toggles it twice: the fills
// around it stay as they were.
TEST_F(EdgesTest, SameFillOnBothSidesChangesNothing) {
  makeEngine(16, 8);
  ASSERT_TRUE(prim("primitiveAddRect", {pointOf(2, 1), pointOf(12, 7), fillValue(Red), smallIntFor(0), smallIntFor(0)}));
  ASSERT_TRUE(prim("primitiveAddLine", {pointOf(6, 0), pointOf(6, 8), fillValue(Red), fillValue(Red)}));
  ASSERT_TRUE(prim("primitiveAddLine", {pointOf(14, 0), pointOf(14, 8), fillValue(Blue), fillValue(Blue)}));
  ASSERT_EQ(renderImage(), 0);
  for (int32_t x = 0; x < 16; x++) EXPECT_EQ(at(x, 4), x >= 2 && x < 12 ? Red : 0u) << x;
}

// Edges at or right of the area's right end end the pass: their fills are
// never toggled.
TEST_F(EdgesTest, EdgesRightOfTheAreaAreNotVisited) {
  makeEngine(16, 8);
  ASSERT_TRUE(prim("primitiveSetClipRect", {rect(0, 0, 10, 8)}));
  ASSERT_TRUE(prim("primitiveAddLine", {pointOf(12, 0), pointOf(12, 8), smallIntFor(0), fillValue(Red)}));
  ASSERT_TRUE(prim("primitiveAddLine", {pointOf(4, 0), pointOf(4, 8), fillValue(Blue), smallIntFor(0)}));
  ASSERT_EQ(renderImage(), 0);
  EXPECT_EQ(at(2, 4), 0u);
  EXPECT_EQ(at(6, 4), Blue);
  EXPECT_EQ(at(9, 4), Blue);
  EXPECT_EQ(at(11, 4), 0u);
}

}  // namespace
