// Settings, the edges the adding primitives store, the subdivision of
// curves and its statistics, the compressed-shape format, and the
// statistics words.
#include "tests/vectorengine/vectorfixture.h"

namespace {

constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu;

class ShapesTest : public VectorFixture {
 protected:
  // The objects of the object area from index 4 on: (type, index).
  std::vector<std::pair<int32_t, int32_t>> objects() const {
    std::vector<std::pair<int32_t, int32_t>> all;
    for (int32_t i = 4; i < objectUsed(); i += word(128 + i + 1)) all.push_back({word(128 + i) & 0xFFFF, i});
    return all;
  }
  const int32_t *object(int32_t index) const { return words() + 128 + index; }
  std::vector<uint32_t> bezierStats() {
    oop counts = bitmap(4);
    EXPECT_TRUE(prim("primitiveGetBezierStats", {counts}));
    const uint32_t *c = reinterpret_cast<const uint32_t *>(firstByteOf(counts));
    return {c[0], c[1], c[2], c[3]};
  }
};

TEST_F(ShapesTest, InitialisedBuffer) {
  makeEngine(8, 8);
  EXPECT_FALSE(runModuleFunction(Module, "primitiveInitializeBuffer", {engine, bitmap(255)}));
  EXPECT_TRUE(runModuleFunction(Module, "primitiveInitializeBuffer", {engine, bitmap(256)}));
  EXPECT_EQ(word(1), 4096);
  EXPECT_EQ(objectUsed(), 4);
  EXPECT_EQ(word(128), 256);
  EXPECT_EQ(word(129), 4);
  words()[1] = 4095;
  EXPECT_FALSE(prim("primitiveGetAALevel"));
}

TEST_F(ShapesTest, AntiAliasingLevels) {
  makeEngine(8, 8);
  const int32_t cases[][5] = {{-3, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {2, 2, 1, 2, 1}, {3, 2, 1, 2, 1}, {4, 4, 2, 4, 3},
                              {16, 4, 2, 4, 3}};
  for (const auto &c : cases) {
    ASSERT_TRUE(prim("primitiveSetAALevel", {smallIntFor(c[0])}));
    ASSERT_TRUE(prim("primitiveGetAALevel"));
    EXPECT_EQ(intResult(), c[1]) << c[0];
    EXPECT_EQ(word(49), c[2]);
    EXPECT_EQ(word(50), c[3]);
    EXPECT_EQ(word(52), c[4]);
  }
}

// Offset and transform move the stored coordinates; a later offset does not
// move a transform already set, and nil switches it off.
TEST_F(ShapesTest, OffsetAndEdgeTransformConvertCoordinates) {
  makeEngine(64, 64);
  ASSERT_TRUE(prim("primitiveSetAALevel", {smallIntFor(2)}));
  ASSERT_TRUE(prim("primitiveSetOffset", {pointOf(3, -2)}));
  ASSERT_TRUE(prim("primitiveGetOffset"));
  EXPECT_EQ(fetchPointer(result, 0), smallIntFor(3));
  ASSERT_TRUE(prim("primitiveAddLine", {pointOf(1, 10), pointOf(5, 4), fillValue(Red), smallIntFor(0)}));
  const int32_t *line = object(4);
  EXPECT_EQ(line[4], 16);  // the upper end, (5 + 3) * 2
  EXPECT_EQ(line[5], 4);
  EXPECT_EQ(line[14], 8);
  EXPECT_EQ(line[15], 16);
  EXPECT_EQ(line[11], -1);
  std::vector<oop> t;
  for (double v : {2.0, 0.0, 1.0, 0.0, 1.0, 0.5}) t.push_back(floatObject(v));
  ASSERT_TRUE(prim("primitiveSetEdgeTransform", {arrayOf(t)}));
  ASSERT_TRUE(prim("primitiveSetOffset", {pointOf(100, 100)}));
  ASSERT_TRUE(prim("primitiveAddLine", {pointOf(1, 1), pointOf(2, 9), fillValue(Red), smallIntFor(0)}));
  line = object(4 + 16);
  EXPECT_EQ(line[4], 12);  // 2 (2 + 1 + 3)
  EXPECT_EQ(line[5], -1);  // 2 (1 - 2 + 0.5), the offset added to the translation
  ASSERT_TRUE(prim("primitiveSetEdgeTransform", {nilOop}));
  EXPECT_EQ(word(16), 0);
}

TEST_F(ShapesTest, OvalStartsAtItsRightmostPoint) {
  makeEngine(128, 64);
  ASSERT_TRUE(prim("primitiveAddOval", {pointOf(0, 0), pointOf(100, 50), fillValue(Red), smallIntFor(0), smallIntFor(0)}));
  bool found = false;
  for (auto [type, index] : objects()) {
    ASSERT_EQ(type, 6);
    const int32_t *e = object(index);
    found |= (e[4] == 100 && e[5] == 25) || (e[14] == 100 && e[15] == 25);
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(word(63), 1);
}

// Control on the line between the ends but on neither: a curve; on an end:
// a line; all three the same: nothing.
TEST_F(ShapesTest, StraightSegmentsBecomeLines) {
  makeEngine(32, 32);
  std::vector<oop> points = {pointOf(0, 0), pointOf(5, 5), pointOf(10, 10), pointOf(10, 10), pointOf(10, 10),
                             pointOf(20, 0), pointOf(20, 0), pointOf(20, 0), pointOf(20, 0)};
  ASSERT_TRUE(prim("primitiveAddBezierShape", {arrayOf(points), smallIntFor(3), fillValue(Red), smallIntFor(0),
                                               smallIntFor(0)}));
  auto all = objects();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].first, 6);
  EXPECT_EQ(all[1].first, 4);
}

TEST_F(ShapesTest, PolygonOfOnePointOnlySetsNeedsFlush) {
  makeEngine(8, 8);
  ASSERT_TRUE(prim("primitiveAddPolygon", {arrayOf({pointOf(1, 1)}), smallIntFor(1), fillValue(Red), smallIntFor(0),
                                           smallIntFor(0)}));
  EXPECT_EQ(objectUsed(), 4);
  ASSERT_TRUE(prim("primitiveNeedsFlush"));
  EXPECT_TRUE(boolResult());
  // Neither filled nor stroked: nothing, flush untouched.
  ASSERT_TRUE(prim("primitiveNeedsFlushPut", {boolean(false)}));
  ASSERT_TRUE(prim("primitiveAddRect", {pointOf(1, 1), pointOf(4, 4), smallIntFor(0), smallIntFor(3), smallIntFor(0)}));
  EXPECT_EQ(objectUsed(), 4);
  ASSERT_TRUE(prim("primitiveNeedsFlush"));
  EXPECT_FALSE(boolResult());
}

// Split until every piece is below 256 lines (word 109) or steep enough
// (word 110); every stored piece obeys both.
TEST_F(ShapesTest, CurvesSplitUntilShortAndSteep) {
  struct Case {
    int32_t x0, y0, xc, yc, x1, y1, statistic;
  };
  for (const Case &c : {Case{0, 0, 30, 500, 0, 1000, 1}, Case{0, 0, 200, 5, 400, 10, 2}}) {
    makeEngine(512, 1024, 1 << 14);
    ASSERT_TRUE(prim("primitiveAddBezier", {pointOf(c.x0, c.y0), pointOf(c.x1, c.y1), pointOf(c.xc, c.yc),
                                            fillValue(Red), smallIntFor(0)}));
    std::vector<uint32_t> stats = bezierStats();
    EXPECT_GT(stats[c.statistic], 0u);
    EXPECT_EQ(stats[3 - c.statistic], 0u);
    EXPECT_EQ(objects().size(), stats[c.statistic] + 1);
    for (auto [type, index] : objects()) {
      const int32_t *e = object(index);
      int32_t h = e[15] - e[5];
      EXPECT_LT(h, 256);
      if (h > 0) {
        EXPECT_GE(32 * h, std::abs(e[14] - e[4]));
      }
    }
  }
}

// A curve that turns in y is split where it turns (word 108); stroked, it
// is split where it turns in x too.
TEST_F(ShapesTest, CurvesSplitWhereTheyTurn) {
  makeEngine(64, 64);
  ASSERT_TRUE(prim("primitiveAddBezier", {pointOf(0, 0), pointOf(40, 0), pointOf(20, 40), fillValue(Red),
                                          smallIntFor(0)}));
  EXPECT_EQ(bezierStats()[0], 1u);
  for (auto [type, index] : objects()) EXPECT_LE(object(index)[13], object(index)[15]);
  ASSERT_TRUE(prim("primitiveAddBezierShape", {arrayOf({pointOf(0, 0), pointOf(40, 20), pointOf(0, 40)}),
                                               smallIntFor(1), smallIntFor(0), smallIntFor(2), fillValue(Blue)}));
  EXPECT_EQ(bezierStats()[0], 1u + 1u);
}

class CompressedTest : public ShapesTest {
 protected:
  // A square of four straight segments and one curve, fills through the
  // fill list: left fill 1 everywhere, right 0, stroke 2 of width 2 on the
  // first two segments.
  bool addSquare(const std::vector<uint32_t> &left, const std::vector<uint32_t> &widths, uint32_t n = 4) {
    std::vector<uint32_t> points;
    const int32_t pts[4][6] = {{2, 2, 2, 2, 12, 2}, {12, 2, 12, 2, 12, 12}, {12, 12, 12, 12, 2, 12}, {2, 12, 2, 12, 2, 2}};
    for (const auto &p : pts)
      for (int k = 0; k < 3; k++) points.push_back(static_cast<uint32_t>(p[2 * k] & 0xFFFF) | static_cast<uint32_t>(p[2 * k + 1]) << 16);
    return prim("primitiveAddCompressedShape", {wordObject(points), smallIntFor(static_cast<int32_t>(n)),
                                                wordObject(left), wordObject({4u << 16}), wordObject(widths),
                                                wordObject({2u << 16 | 2, 2u << 16}), wordObject({Red, Blue})});
  }
};

TEST_F(CompressedTest, SegmentsTakeTheirRunsFills) {
  makeEngine(16, 16);
  ASSERT_TRUE(addSquare({4u << 16 | 1}, {2u << 16 | 2, 2u << 16}));
  auto all = objects();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].first, 5);
  EXPECT_EQ(all[1].first, 5);
  EXPECT_EQ(all[2].first, 4);
  EXPECT_EQ(object(all[0].second)[16], static_cast<int32_t>(Blue));
  EXPECT_EQ(object(all[2].second)[8], static_cast<int32_t>(Red));
  ASSERT_EQ(renderImage(), 0);
  EXPECT_EQ(at(7, 7), Red);
  EXPECT_EQ(at(7, 1), Blue);
  EXPECT_EQ(at(7, 13), 0u);
}

TEST_F(CompressedTest, InconsistentRunsFailAddingNothing) {
  makeEngine(16, 16);
  EXPECT_FALSE(addSquare({3u << 16 | 1}, {4u << 16}));      // n - 1 segments
  EXPECT_FALSE(addSquare({4u << 16 | 3}, {4u << 16}));      // index past the fill list
  EXPECT_FALSE(addSquare({2u << 16 | 1, 3u << 16}, {4u << 16}));  // n + 1
  EXPECT_FALSE(addSquare({4u << 16 | 1}, {4u << 16}, 5));   // too few points
  EXPECT_EQ(objectUsed(), 4);
  EXPECT_TRUE(addSquare({1u << 16 | 1, 0u << 16 | 2, 3u << 16 | 1}, {4u << 16}));
}

// Counts and times accumulate into the image's arrays while profiling is on.
TEST_F(ShapesTest, StatisticsCountPassesWhileProfiling) {
  makeEngine(8, 8);
  ASSERT_TRUE(runModuleFunction(Module, "primitiveDoProfileStats", {engine, boolean(true)}));
  EXPECT_EQ(result, boolean(false));
  ASSERT_TRUE(prim("primitiveAddRect", {pointOf(1, 1), pointOf(5, 5), fillValue(Red), smallIntFor(0), smallIntFor(0)}));
  ASSERT_EQ(renderImage(), 0);
  ASSERT_TRUE(runModuleFunction(Module, "primitiveDoProfileStats", {engine, boolean(false)}));
  EXPECT_EQ(result, boolean(true));
  oop counts = wordObject({1, 1, 1, 1, 1, 1, 1, 1, 1}), times = bitmap(9);
  ASSERT_TRUE(prim("primitiveGetCounts", {counts}));
  ASSERT_TRUE(prim("primitiveGetTimes", {times}));
  const uint32_t *c = reinterpret_cast<const uint32_t *>(firstByteOf(counts));
  EXPECT_EQ(c[0], 2u);  // one initialisation
  EXPECT_GE(c[6], 1u + 4u);  // a display step for each of the rows 1-4, at least
  EXPECT_EQ(c[2], c[6]);  // with a pass over the edge table each
  EXPECT_EQ(c[7], c[6] - 1);  // and an update of the active edges between them
  EXPECT_EQ(c[5], 1u);  // no merges
  EXPECT_FALSE(prim("primitiveGetCounts", {bitmap(8)}));
}

}  // namespace
