// The rasteriser end to end: coverage, shading, visibility between faces,
// and the columns that reach the Form.
#include "tests/render3d/rasterfixture.h"

namespace {

class RasterTest : public RasterFixture {};

const uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu;

Mesh rectangle(double left, double top, double right, double bottom, float z, uint32_t colour) {
  Mesh m;
  int32_t w = RasterFixture::Width, h = RasterFixture::Height;
  m.vertices = {Mesh::at(left, top, z, colour, w, h), Mesh::at(right, top, z, colour, w, h),
                Mesh::at(right, bottom, z, colour, w, h), Mesh::at(left, bottom, z, colour, w, h)};
  m.triangles = {1, 2, 3, 3, 4, 1};
  return m;
}

// A pixel column c is drawn when the left edge's column is below c and the
// right edge's column is at least c: a rectangle from x = 2 to x = 10
// covers columns 3 to 10, the last of them copied to the Form too.
TEST_F(RasterTest, RectangleCoversItsColumnsAndRowsExactly) {
  oop dest = destination();
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {object(rectangle(2, 4, 10, 12, 0.5f, Red))}), 0);
  for (int32_t y = 0; y < Height; y++)
    for (int32_t x = 0; x < Width; x++) {
      bool inside = x >= 3 && x <= 10 && y >= 4 && y < 12;
      EXPECT_EQ(pixel(dest, x, y), inside ? Red : 0u) << x << "," << y;
    }
}

TEST_F(RasterTest, GouraudShadingFollowsTheVertexColours) {
  Mesh m = triangleMesh({0, 0, 0xFF000000u}, {31, 0, 0xFF0000F8u}, {0, 23, 0xFF000000u});
  oop dest = destination();
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {object(m)}), 0);
  // Blue grows by 8 per column along the top rows; green and red stay 0.
  for (int32_t x = 1; x < 20; x++) {
    uint32_t p = pixel(dest, x, 1);
    EXPECT_EQ(p & 0xFFFFFF00u, 0xFF000000u) << x;
    EXPECT_NEAR(static_cast<double>(p & 255), 8.0 * x + 0.5, 1.0) << x;
  }
}

// A steep gradient sampled beyond the vertices would leave 0..255: the
// channels are clamped at every chunk end, never carried into the next.
TEST_F(RasterTest, ChannelsBeyondTheirRangeAreClamped) {
  // The first line is sampled at y = 2.5, above the top edge at 2.9: blue there is 255 + 0.4 x 255 / 1.6.
  Mesh m = triangleMesh({2, 2.9, 0xFF0000FFu}, {28, 2.9, 0xFF0000FFu}, {15, 4.5, 0xFF000000u});
  oop dest = destination();
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {object(m)}), 0);
  size_t drawn = 0, saturated = 0;
  for (uint32_t p : pixels(dest)) {
    if (!p) continue;
    drawn++;
    EXPECT_EQ(p & 0xFFFFFF00u, 0xFF000000u) << std::hex << p;
    saturated += (p & 255) == 255;
  }
  EXPECT_GT(drawn, 20u);
  EXPECT_GT(saturated, 20u);
}

TEST_F(RasterTest, DegenerateTriangleDrawsNothing) {
  oop dest = destination();
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {object(triangleMesh({1, 1, Red}, {10, 10, Red}, {20, 20, Red}))}),
            0);
  EXPECT_EQ(countOf(dest, 0), static_cast<size_t>(Width * Height));
}

TEST_F(RasterTest, NearerFaceHidesTheOneBehind) {
  oop dest = destination();
  oop back = object(rectangle(4, 4, 20, 20, 0.8f, Red)), front = object(rectangle(2, 2, 24, 22, 0.2f, Green));
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {back, front}), 0);
  EXPECT_EQ(countOf(dest, Red), 0u);
  EXPECT_EQ(countOf(dest, Green), 22u * 20u);
  // In front only partly: the back face shows around it.
  dest = destination();
  front = object(rectangle(8, 8, 14, 14, 0.2f, Green));
  back = object(rectangle(4, 4, 20, 20, 0.8f, Red));
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {back, front}), 0);
  EXPECT_EQ(countOf(dest, Green), 36u);
  EXPECT_EQ(countOf(dest, Red), 16u * 16u - 36u);
}

// Two faces whose depth planes cross at x = 16: each is in front on its own side.
TEST_F(RasterTest, InterpenetratingFacesSplitAtTheCrossing) {
  Mesh a = rectangle(2, 4, 30, 20, 0, Red), b = rectangle(2, 4, 30, 20, 0, Blue);
  for (TestVertex &v : a.vertices) v.raster[2] = v.raster[0] > 0 ? 0.9f : 0.1f;  // near on the left
  for (TestVertex &v : b.vertices) v.raster[2] = v.raster[0] > 0 ? 0.1f : 0.9f;  // near on the right
  oop dest = destination();
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {object(a), object(b)}), 0);
  for (int32_t y = 5; y < 19; y++) {
    for (int32_t x = 3; x <= 14; x++) EXPECT_EQ(pixel(dest, x, y), Red) << x << "," << y;
    for (int32_t x = 18; x <= 30; x++) EXPECT_EQ(pixel(dest, x, y), Blue) << x << "," << y;
  }
}

// Two triangles sharing an edge leave no gap along it.
TEST_F(RasterTest, SharedEdgeLeavesNoGap) {
  Mesh m = rectangle(3, 3, 27, 20, 0.5f, Red);
  m.vertices[2].colour = m.vertices[3].colour = Red;
  m.triangles = {1, 2, 3, 1, 3, 4};  // the diagonal from the top left to the bottom right, shared
  oop dest = destination();
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {object(m)}), 0);
  EXPECT_EQ(countOf(dest, Red), 24u * 17u);
}

// Two faces entering at one shared edge: the one whose depth grows more
// slowly to the right is in front; on equal slopes the edge's left face.
TEST_F(RasterTest, SharedEdgeFrontIsTheSlowerGrowingFace) {
  const struct {
    float zNarrow, zWide;
    bool narrowShows;
  } cases[] = {{0.9f, 0.2f, false}, {0.2f, 0.9f, true}, {0.5f, 0.5f, true}};
  for (const auto &c : cases) {
    Mesh m;
    m.vertices = {Mesh::at(4, 2, 0.5f, Red, Width, Height),        Mesh::at(4, 28, 0.5f, Red, Width, Height),
                  Mesh::at(20, 15, c.zNarrow, Red, Width, Height), Mesh::at(4, 2, 0.5f, Blue, Width, Height),
                  Mesh::at(4, 28, 0.5f, Blue, Width, Height),      Mesh::at(26, 15, c.zWide, Blue, Width, Height)};
    m.triangles = {1, 2, 3, 4, 5, 6};
    oop dest = destination();
    ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {object(m)}), 0);
    EXPECT_EQ(pixel(dest, 10, 15), c.narrowShows ? Red : Blue) << c.zNarrow;
    EXPECT_EQ(pixel(dest, 24, 15), Blue) << c.zNarrow;
    EXPECT_EQ(countOf(dest, Red) > 0, c.narrowShows) << c.zNarrow;
  }
}

TEST_F(RasterTest, ColourWithAlphaOrNoColourDrawsNothing) {
  for (uint32_t flags : {0x300u, 0u}) {
    oop dest = destination();
    oop o = object(rectangle(2, 2, 20, 20, 0.5f, Red));
    reinterpret_cast<uint32_t *>(firstByteOf(o))[5] = flags;
    ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {o}), 0);
    EXPECT_EQ(countOf(dest, 0), static_cast<size_t>(Width * Height)) << flags;
  }
}

}  // namespace
