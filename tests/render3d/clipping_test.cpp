// Clip flags and polygon clipping: results lie in the view volume, inside
// vertices survive, and the arrays hold the worst case the planes allow.
#include <cmath>

#include "tests/render3d/render3dfixture.h"

namespace {

class ClippingTest : public Render3DFixture {
 public:
  // Clips against the mask; the answer and the polygon left in the vertex array.
  bool clip(const std::vector<TestVertex> &polygon, int32_t mask, std::vector<TestVertex> *out, size_t room = 6,
            const std::vector<TestVertex> &temporary = {}) {
    oop vertices = vertexBuffer(polygon, room);
    std::vector<TestVertex> temp = temporary;
    temp.resize(polygon.size() + room);
    oop scratch = vertexBuffer(temp);
    if (!runNamed("b3dClipPolygon",
                  {nilOop, vertices, integer(static_cast<int32_t>(polygon.size())), scratch, integer(mask)}))
      return false;
    out->clear();
    for (int32_t i = 0; i < intResult(); i++) out->push_back(vertexAt(vertices, i));
    return true;
  }
};

bool insideVolume(const TestVertex &v) {
  float w = v.raster[3], slack = 1e-4f * (1 + std::fabs(w));
  for (int k = 0; k < 3; k++)
    if (!(v.raster[k] >= -w - slack && v.raster[k] <= w + slack)) return false;
  return true;
}

TEST_F(ClippingTest, ClipFlagsPerPlane) {
  struct Case {
    TestVertex v;
    uint32_t flags;
  } cases[] = {
      {TestVertex::atRaster(0, 0, 0, 1), 0x555},    {TestVertex::atRaster(1, 1, 1, 1), 0x555},
      {TestVertex::atRaster(-1, -1, -1, 1), 0x555}, {TestVertex::atRaster(1.5f, 0, 0, 1), 0x559},
      {TestVertex::atRaster(-2, 0, 0, 1), 0x556},   {TestVertex::atRaster(0, 2, 0, 1), 0x565},
      {TestVertex::atRaster(0, -2, 0, 1), 0x595},   {TestVertex::atRaster(0, 0, -2, 1), 0x655},
      {TestVertex::atRaster(0, 0, 2, 1), 0x955},    {TestVertex::atRaster(NAN, NAN, NAN, NAN), 0x555},
      {TestVertex::atRaster(0, 0, 0, -1), 0xAAA},
  };
  std::vector<TestVertex> all;
  for (const Case &c : cases) all.push_back(c.v);
  oop buffer = vertexBuffer(all);
  ASSERT_TRUE(runNamed("b3dDetermineClipFlags", {nilOop, buffer, integer(static_cast<int32_t>(all.size()))}));
  uint32_t expectedAnd = 0xFFF;
  for (size_t i = 0; i < all.size(); i++) {
    EXPECT_EQ(vertexAt(buffer, i).clipFlags, cases[i].flags) << "case " << i;
    expectedAnd &= cases[i].flags;
  }
  EXPECT_EQ(static_cast<uint32_t>(intResult()), expectedAnd);
  ASSERT_TRUE(runNamed("b3dDetermineClipFlags", {nilOop, buffer, integer(0)}));
  EXPECT_EQ(intResult(), 4095);
}

TEST_F(ClippingTest, TriangleInsideComesBackUnchanged) {
  std::vector<TestVertex> triangle = {TestVertex::atRaster(0, 0, 0, 1), TestVertex::atRaster(0.5f, 0, 0, 1),
                                      TestVertex::atRaster(0, 1, 0.5f, 1)};
  for (TestVertex &v : triangle) v.clipFlags = 0x555;
  std::vector<TestVertex> out;
  ASSERT_TRUE(clip(triangle, 0xAAA, &out));
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(out[i].words(), triangle[i].words());
}

// The plane x + y + z = 0 cuts the cube in a hexagon; a triangle with its
// corners beyond alternate hexagon corners keeps nine vertices.
TEST_F(ClippingTest, TriangleCanGrowToNineVertices) {
  std::vector<TestVertex> triangle = {TestVertex::atRaster(1.5f, -1.5f, 0, 1), TestVertex::atRaster(0, 1.5f, -1.5f, 1),
                                      TestVertex::atRaster(-1.5f, 0, 1.5f, 1)};
  std::vector<TestVertex> out;
  ASSERT_TRUE(clip(triangle, 0xAAA, &out));
  ASSERT_EQ(out.size(), 9u);
  for (const TestVertex &v : out) EXPECT_TRUE(insideVolume(v));
  // Arrays with room for only four more vertices are refused rather than overrun.
  EXPECT_FALSE(clip(triangle, 0xAAA, &out, 4));
}

// A single out bit clips the polygon in the vertex array, whatever the temporary array holds.
TEST_F(ClippingTest, SinglePlaneClipsThePolygonInTheVertexArray) {
  std::vector<TestVertex> triangle = {TestVertex::atRaster(0, 0, 0, 1), TestVertex::atRaster(3, 0, 0, 1),
                                      TestVertex::atRaster(0, 0.5f, 0, 1)};
  std::vector<TestVertex> junk(3, TestVertex::atRaster(-9, -9, -9, 1));
  std::vector<TestVertex> out;
  ASSERT_TRUE(clip(triangle, 8, &out, 1, junk));
  ASSERT_EQ(out.size(), 4u);
  for (const TestVertex &v : out) {
    EXPECT_LE(v.raster[0], 1.0f + 1e-6f);
    EXPECT_GE(v.raster[0], 0.0f);
    EXPECT_GE(v.raster[1], 0.0f);
  }
}

// Random triangles, some with vertices behind the eye (w < 0) or collapsed
// to a line or a point: the result lies in the volume, keeps every vertex
// that was inside, and interpolates colour bytes between its ends.
TEST_F(ClippingTest, RandomTrianglesClipIntoTheVolume) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coordinate(-3, 3), w(-0.5f, 2);
  for (int round = 0; round < 300; round++) {
    std::vector<TestVertex> triangle;
    for (int k = 0; k < 3; k++)
      triangle.push_back(TestVertex::atRaster(coordinate(rng), coordinate(rng), coordinate(rng), w(rng), 0xFF00FF00u));
    if (round % 10 == 1) triangle[2] = triangle[1];
    if (round % 10 == 2)
      for (int k = 0; k < 4; k++) triangle[2].raster[k] = (triangle[0].raster[k] + triangle[1].raster[k]) / 2;
    std::vector<TestVertex> out;
    ASSERT_TRUE(clip(triangle, 0xAAA, &out));
    ASSERT_LE(out.size(), 9u);
    for (const TestVertex &v : out) {
      EXPECT_TRUE(insideVolume(v)) << "round " << round;
      EXPECT_EQ(v.colour & 0x00FF00FFu, 0u);
      EXPECT_EQ(v.colour >> 24, 0xFFu);
    }
    for (const TestVertex &v : triangle) {
      if (!insideVolume(v) || out.empty()) continue;
      bool kept = false;
      for (const TestVertex &o : out) kept = kept || o.raster == v.raster;
      EXPECT_TRUE(kept) << "round " << round << ": an inside vertex was lost";
    }
    reclaim();
  }
}

TEST_F(ClippingTest, TriangleBehindTheEyeVanishes) {
  std::vector<TestVertex> triangle = {TestVertex::atRaster(0, 0, 0, -1), TestVertex::atRaster(1, 0, 0, -1),
                                      TestVertex::atRaster(0, 1, 0, -2)};
  std::vector<TestVertex> out;
  ASSERT_TRUE(clip(triangle, 0xAAA, &out));
  EXPECT_EQ(intResult(), 0);
}

TEST_F(ClippingTest, MapVertexBufferBoundsTheProjectedVertices) {
  std::vector<TestVertex> vertices = {TestVertex::atRaster(1, 2, 0, 4), TestVertex::atRaster(-1, -1, 0, 2),
                                      TestVertex::atRaster(5, 0, 0, 1)};
  vertices[2].clipFlags = 8;  // out right: counts as +1
  oop buffer = vertexBuffer(vertices);
  oop box = arrayOf({nilOop, nilOop, nilOop, nilOop});
  ASSERT_TRUE(runNamed("b3dMapVertexBuffer", {nilOop, buffer, integer(3), box}));
  const double expected[4] = {-0.5, -0.5, 1, 0.5};
  for (int k = 0; k < 4; k++) EXPECT_EQ(floatValue(fetchPointer(box, k)), expected[k]) << k;
  EXPECT_FALSE(runNamed("b3dMapVertexBuffer", {nilOop, buffer, integer(3), arrayOf({nilOop, nilOop, nilOop})}));
}

}  // namespace
