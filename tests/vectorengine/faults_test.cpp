// Faults a literal reading of the engine's rules would have, each pinned:
// culling, the completion test, curves and strokes entering below their
// start, very tall lines, fill indices, merge bounds, unknown edge types,
// the BitBlt module name and the clip rectangle's Points.
#include <cmath>

#include "objectmemory/collector.h"
#include "tests/vectorengine/vectorfixture.h"

namespace {

constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu, White = 0xFFFFFFFFu;

class FaultsTest : public VectorFixture {
 protected:
  static int32_t lineX(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t y) {
    int64_t dx = x1 - x0, dy = y1 - y0, k = y - y0;
    return static_cast<int32_t>(x0 + (dx < 0 ? -((k * -dx) / dy) : (k * dx + dy - 1) / dy));
  }
};

// Both ends right of the area, the control point far left: the curve
// enters the area and must not be culled.
TEST_F(FaultsTest, CurveBulgingIntoTheAreaIsKept) {
  makeEngine(20, 20);
  std::vector<oop> points = {pointOf(30, 2), pointOf(-20, 10), pointOf(30, 18),
                             pointOf(30, 18), pointOf(30, 18), pointOf(30, 2)};
  ASSERT_TRUE(prim("primitiveAddBezierShape", {arrayOf(points), smallIntFor(2), fillValue(Red), smallIntFor(0),
                                               smallIntFor(0)}));
  ASSERT_EQ(renderImage(), 0);
  EXPECT_EQ(at(10, 10), Red);
  EXPECT_EQ(at(19, 10), Red);
  EXPECT_EQ(at(3, 10), 0u);
}

// Edges that end half way down the last pixel row at level 4: that row is
// still displayed, with two of its four sub-lines covered.
TEST_F(FaultsTest, LastPartialRowIsDisplayed) {
  makeEngine(8, 4);
  ASSERT_TRUE(prim("primitiveSetAALevel", {smallIntFor(4)}));
  std::vector<oop> t;
  for (double v : {1.0, 0.0, 0.0, 0.0, 0.5, 0.0}) t.push_back(floatObject(v));
  ASSERT_TRUE(prim("primitiveSetEdgeTransform", {arrayOf(t)}));
  ASSERT_TRUE(prim("primitiveAddRect", {pointOf(0, 0), pointOf(8, 3), fillValue(White), smallIntFor(0), smallIntFor(0)}));
  ASSERT_EQ(renderImage(), 0);
  EXPECT_EQ(at(3, 0), 0xFCFCFCFCu);
  EXPECT_EQ(at(3, 1), 0x7E7E7E7Eu);
  EXPECT_EQ(at(3, 2), 0u);
}

// Edges that become active below their first line (the clip starts lower)
// arrive where stepping them line by line would have put them: the rows
// below the clip's top are those of the unclipped image.
TEST_F(FaultsTest, EdgesEnteringBelowTheirStartMatchTheUnclippedImage) {
  struct Shape {
    const char *name;
    std::function<void(FaultsTest &)> add;
  };
  const Shape shapes[] = {
      {"stroked oval",
       [](FaultsTest &f) {
         ASSERT_TRUE(f.prim("primitiveAddOval", {pointOf(3, 2), pointOf(37, 30), smallIntFor(0), smallIntFor(3),
                                                 fillValue(Blue)}));
       }},
      {"filled stroked oval",
       [](FaultsTest &f) {
         ASSERT_TRUE(f.prim("primitiveAddOval", {pointOf(1, 1), pointOf(30, 31), fillValue(Red), smallIntFor(5),
                                                 fillValue(Blue)}));
       }},
      {"stroked polygon",
       [](FaultsTest &f) {
         std::vector<oop> p = {pointOf(2, 1), pointOf(35, 12), pointOf(12, 30), pointOf(2, 1)};
         ASSERT_TRUE(f.prim("primitiveAddPolygon", {arrayOf(p), smallIntFor(4), fillValue(Red), smallIntFor(4),
                                                    fillValue(Blue)}));
       }},
      {"curves",
       [](FaultsTest &f) {
         std::vector<oop> p = {pointOf(5, 1), pointOf(40, 10), pointOf(8, 30), pointOf(8, 30), pointOf(-10, 12),
                               pointOf(5, 1)};
         ASSERT_TRUE(f.prim("primitiveAddBezierShape", {arrayOf(p), smallIntFor(2), fillValue(Red), smallIntFor(2),
                                                        fillValue(Blue)}));
       }},
  };
  for (const Shape &s : shapes)
    for (int32_t level : {1, 2, 4}) {
      std::vector<uint32_t> images[2];
      for (int clipped = 0; clipped < 2; clipped++) {
        makeEngine(40, 32);
        ASSERT_TRUE(prim("primitiveSetAALevel", {smallIntFor(level)}));
        if (clipped) {
          ASSERT_TRUE(prim("primitiveSetClipRect", {rect(0, 13, 40, 32)}));
        }
        s.add(*this);
        ASSERT_EQ(renderImage(), 0);
        images[clipped] = pixels(dest);
      }
      int differ = 0;
      for (size_t i = 13 * 40; i < images[0].size(); i++) differ += images[0][i] != images[1][i];
      EXPECT_EQ(differ, 0) << s.name << " at level " << level;
    }
}

// A line three million lines tall entering at row 0 lands where its
// error term puts it, however it gets there.
TEST_F(FaultsTest, VeryTallLinesLandOnTheirSteps) {
  makeEngine(40, 7);
  const int32_t pts[4][2] = {{2, -3000000}, {30, 7000}, {1, 3000000}, {2, -3000000}};
  std::vector<oop> points;
  for (const auto &p : pts) points.push_back(pointOf(p[0], p[1]));
  ASSERT_TRUE(prim("primitiveAddPolygon", {arrayOf(points), smallIntFor(4), fillValue(Red), smallIntFor(2),
                                           fillValue(Blue)}));
  ASSERT_EQ(renderImage(), 0);
  for (int32_t y = 0; y < 7; y++) {
    int32_t left = lineX(2, -3000000, 1, 3000000, y), right = lineX(2, -3000000, 30, 7000, y);
    for (int32_t x = left + 2; x < right - 2; x++) ASSERT_EQ(at(x, y), Red) << x << "," << y;
    EXPECT_EQ(at(right - 1 + 2, y), 0u) << y;
  }
}

// Only real fill objects are fills: an index into a gradient's ramp whose
// word has a non-zero second byte is not one.
TEST_F(FaultsTest, FillIndexMustNameAFillObject) {
  makeEngine(8, 8);
  ASSERT_TRUE(prim("primitiveAddGradientFill", {wordObject({0x0000FF00u, 4, 0xFF00FF00u}), pointOf(0, 0),
                                                pointOf(8, 0), pointOf(0, 8), boolean(false)}));
  int32_t g = intResult();
  EXPECT_FALSE(prim("primitiveAddLine", {pointOf(0, 0), pointOf(4, 4), smallIntFor(g + 12), smallIntFor(0)}));
  EXPECT_FALSE(prim("primitiveAddLine", {pointOf(0, 0), pointOf(4, 4), smallIntFor(g + 1), smallIntFor(0)}));
  EXPECT_FALSE(prim("primitiveAddLine", {pointOf(0, 0), pointOf(4, 4), smallIntFor(0xFFFFFF), smallIntFor(0)}));
  EXPECT_TRUE(prim("primitiveAddLine", {pointOf(0, 0), pointOf(4, 4), smallIntFor(g), smallIntFor(0)}));
}

class ExportedFillTest : public FaultsTest {
 protected:
  // Waiting for the image to compute an external fill's span.
  void reachMerge() {
    makeEngine(16, 4);
    ASSERT_TRUE(prim("primitiveRegisterExternalFill", {smallIntFor(3)}));
    int32_t fill = intResult();
    ASSERT_TRUE(prim("primitiveAddRect", {pointOf(2, 0), pointOf(10, 4), smallIntFor(fill), smallIntFor(0),
                                          smallIntFor(0)}));
    ASSERT_TRUE(prim("primitiveRenderImage", {edgeData, fillData}));
    ASSERT_EQ(intResult(), 5);
    ASSERT_EQ(state(), 4);
  }
};

// The span to merge comes back through words the image can write.
TEST_F(ExportedFillTest, MergeRefusesASpanOutsideTheBuffer) {
  const int32_t spans[][2] = {{0, 100000}, {-8, 4}, {6, 2}, {16, 17}};
  for (const auto &s : spans) {
    reachMerge();
    std::vector<uint32_t> before(reinterpret_cast<uint32_t *>(firstByteOf(span)),
                                 reinterpret_cast<uint32_t *>(firstByteOf(span)) + 17);
    words()[67] = s[0], words()[68] = s[1];
    setSlot(fillData, 1, s[0]), setSlot(fillData, 2, s[1]);
    EXPECT_FALSE(prim("primitiveMergeFillFrom", {bitmap(200000, Red), fillData})) << s[0] << ".." << s[1];
    EXPECT_EQ(std::vector<uint32_t>(reinterpret_cast<uint32_t *>(firstByteOf(span)),
                                    reinterpret_cast<uint32_t *>(firstByteOf(span)) + 17),
              before);
  }
}

TEST_F(ExportedFillTest, MergeRefusesADifferentSpanOrTooFewPixels) {
  reachMerge();
  EXPECT_FALSE(prim("primitiveMergeFillFrom", {bitmap(7, Red), fillData}));
  setSlot(fillData, 2, slot(fillData, 2) - 1);
  EXPECT_FALSE(prim("primitiveMergeFillFrom", {bitmap(8, Red), fillData}));
  setSlot(fillData, 2, slot(fillData, 2) + 1);
  EXPECT_TRUE(prim("primitiveMergeFillFrom", {bitmap(8, Red), fillData}));
  EXPECT_EQ(state(), 3);
}

// Types that are no edge the engine knows never enter the edge table.
TEST_F(FaultsTest, UnknownEdgeTypesStayOutOfTheEdgeTable) {
  for (int32_t type : {3, 8, 255, 0x100}) {
    makeEngine(8, 8);
    ASSERT_TRUE(prim("primitiveAddLine", {pointOf(1, 0), pointOf(1, 8), fillValue(Red), smallIntFor(0)}));
    words()[128 + 4] = type;
    ASSERT_TRUE(prim("primitiveInitializeProcessing"));
    EXPECT_EQ(word(12), 0) << type;
  }
}

// An object length of 0 (or one running off the area) would walk the
// object area forever or past its end.
TEST_F(FaultsTest, BadObjectLengthsFailInsteadOfLooping) {
  for (int32_t length : {0, 3, -16, 1 << 20}) {
    makeEngine(8, 8);
    ASSERT_TRUE(prim("primitiveAddLine", {pointOf(1, 0), pointOf(1, 8), fillValue(Red), smallIntFor(0)}));
    words()[128 + 4 + 1] = length;
    EXPECT_FALSE(prim("primitiveInitializeProcessing")) << length;
    EXPECT_EQ(state(), 0);
  }
}

bool isLoaded(const char *name) {
  for (uint32_t n = 1; const ModuleRecord *m = loadedModuleAt(n); n++)
    if (std::strcmp(m->name, name) == 0) return true;
  return false;
}

// A module without the two functions leaves the old name in force: when
// the old module goes, its functions are forgotten and found again.
TEST_F(FaultsTest, FailedBitBltModuleChangeKeepsTheOldName) {
  makeEngine(8, 8);
  ASSERT_TRUE(prim("primitiveAddRect", {pointOf(1, 1), pointOf(5, 5), fillValue(Red), smallIntFor(0), smallIntFor(0)}));
  ASSERT_TRUE(prim("primitiveRenderScanline", {edgeData, fillData}));
  EXPECT_FALSE(runModuleFunction(Module, "primitiveSetZuzOdaDededi", {engine, byteString("FilePlugin")}));
  ASSERT_EQ(unloadModule("ZuzOdaDededi"), 1);
  ASSERT_FALSE(isLoaded("ZuzOdaDededi"));
  ASSERT_EQ(renderImage(), 0);
  EXPECT_TRUE(isLoaded("ZuzOdaDededi"));
  EXPECT_EQ(at(3, 3), Red);
  EXPECT_TRUE(runModuleFunction(Module, "primitiveSetZuzOdaDededi", {engine, byteString("ZuzOdaDededi")}));
  EXPECT_FALSE(runModuleFunction(Module, "primitiveSetZuzOdaDededi", {engine, byteString(std::string(256, 'a'))}));
}

// A collection at every allocation: the first Point must survive the
// second's allocation, and the rectangle both.
TEST_F(FaultsTest, ClipRectanglePointsSurviveACollection) {
  makeEngine(8, 8);
  ASSERT_TRUE(prim("primitiveSetClipRect", {rect(1, 2, 7, 6)}));
  oop r = rect(0, 0, 0, 0);
  allocsPerYoungGC = 1;
  ASSERT_TRUE(prim("primitiveGetClipRect", {r}));
  allocsPerYoungGC = 0xFFFFFFFFu;
  oop origin = fetchPointer(result, 0), corner = fetchPointer(result, 1);
  ASSERT_FALSE(isSmallInt(origin));
  ASSERT_EQ(classOf(origin), splObj(ClassPoint));
  ASSERT_EQ(classOf(corner), splObj(ClassPoint));
  EXPECT_EQ(fetchPointer(origin, 0), smallIntFor(1));
  EXPECT_EQ(fetchPointer(origin, 1), smallIntFor(2));
  EXPECT_EQ(fetchPointer(corner, 0), smallIntFor(7));
  EXPECT_EQ(fetchPointer(corner, 1), smallIntFor(6));
}

// Points and transforms far outside any screen, NaN included, are
// converted without undefined casts and the image still completes.
TEST_F(FaultsTest, HugeAndNaNCoordinatesRenderSafely) {
  const double values[] = {1e30, -1e30, NAN, INFINITY, 2147483648.0, -2147483649.0};
  for (double v : values) {
    makeEngine(8, 8);
    ASSERT_TRUE(prim("primitiveAddLine", {floatPoint(v, 0), floatPoint(3, v), fillValue(Red), smallIntFor(0)}));
    // An oval millions of pixels across may not fit the buffer; it fits or
    // stops for room.
    if (!prim("primitiveAddOval", {floatPoint(-v, v), pointOf(5, 5), fillValue(Red), smallIntFor(2), fillValue(Blue)})) {
      ASSERT_EQ(failureReason(), 1) << v;
    }
    std::vector<oop> t;
    for (double e : {v, 1.0, v, 0.0, v, -v}) t.push_back(floatObject(e));
    ASSERT_TRUE(prim("primitiveSetEdgeTransform", {arrayOf(t)}));
    ASSERT_TRUE(prim("primitiveAddRect", {pointOf(0, 0), pointOf(4, 4), fillValue(Red), smallIntFor(3),
                                          fillValue(Blue)}));
    ASSERT_TRUE(prim("primitiveAddGradientFill", {wordObject({Red, Blue}), floatPoint(v, v), pointOf(1, 0),
                                                  pointOf(0, 1), boolean(true)}));
    for (double e : {1.0, v, -v, 0.0, v, v, 1.0, v}) t.push_back(floatObject(e));
    ASSERT_TRUE(prim("primitiveSetColorTransform", {arrayOf(std::vector<oop>(t.begin() + 6, t.end()))}));
    prim("primitiveAddPolygon", {arrayOf({floatPoint(v, v), pointOf(2, 2), pointOf(0, 7)}), smallIntFor(3),
                                 fillValue(Red), smallIntFor(1), fillValue(Blue)});
    EXPECT_EQ(renderImage(), 0) << v;
  }
}

}  // namespace

namespace {

// Object indices stay below 0x1000000, where fill values become colours: a
// buffer larger than that still refuses objects past it.
TEST_F(FaultsTest, ObjectIndicesNeverReachColourValues) {
  ASSERT_TRUE(ensureFreeSpace(80u << 20));
  makeEngine(8, 8, 0x1000000 + 1024);
  words()[9] = 0xFFFFFB;
  ASSERT_TRUE(prim("primitiveRegisterExternalFill", {smallIntFor(1)}));
  EXPECT_EQ(intResult(), 0xFFFFFB);
  EXPECT_FALSE(prim("primitiveRegisterExternalFill", {smallIntFor(2)}));
  EXPECT_EQ(failureReason(), 1);
  words()[9] = 0x1000000;
  EXPECT_FALSE(prim("primitiveGetAALevel"));
}

}  // namespace
