// The reference pipeline on cases worked by hand, so that the oracle the
// module is compared with is itself pinned.
#include <cmath>

#include <gtest/gtest.h>

#include "tests/render3dmodel/reference/model.h"

namespace render3dmodel {
namespace {

constexpr Matrix Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Sets only the raster position and colour, which is what the clipping and window cases below
// need; the default colour is opaque black.
Vertex at(double x, double y, double z, double w, uint32_t colour = 0xFF000000) {
  Vertex v;
  v.raster = {x, y, z, w};
  v.colour = colour;
  return v;
}

TEST(ReferenceTransform, PositionsNormalsAndInverses) {
  // Scales by 2 and translates by (1, 2, 3), so (1, 1, 1) becomes (3, 4, 5). The normal (0, 3, 0)
  // ignores the translation, becomes (0, 6, 0) and is then cut to length 1.
  Matrix translateScale = {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1};
  Vertex v;
  v.position = {1, 1, 1};
  v.normal = {0, 3, 0};
  transformVertex(v, translateScale, Identity, true);
  EXPECT_EQ(v.position, (Vec3{3, 4, 5}));
  EXPECT_EQ(v.raster, (Vec4{3, 4, 5, 1}));
  EXPECT_EQ(v.normal, (Vec3{0, 1, 0})) << "determinant 8 renormalises";
  EXPECT_EQ(transformNormal(translateScale, {0, 3, 0}, Rescale::Never), (Vec3{0, 6, 0}));

  Matrix projective = Identity;
  projective[14] = 1, projective[15] = 0;  // w' = z
  // Here w' is z = 2, so the division gives (1, 2, 1).
  EXPECT_EQ(eyePosition(projective, {2, 4, 2}), (Vec3{1, 2, 1}));
  EXPECT_EQ(eyePosition(projective, {2, 4, 0}), (Vec3{0, 0, 0})) << "w' = 0 scales by 0";

  Matrix inverse;
  ASSERT_TRUE(invert(translateScale, &inverse));
  Matrix back = product(translateScale, inverse);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(back[i], Identity[i], 1e-12) << i;
  Matrix singular = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_FALSE(invert(singular, &inverse));
}

TEST(ReferenceShading, LightsAndMaterialTerms) {
  Material m;
  // Different values per channel, so that swapped channels would show.
  m.diffuse = {1, 0.5, 0.25, 1};
  Light point;
  point.flags = Positional | HasDiffuse;
  point.position = {0, 0, 1};
  point.diffuse = {1, 1, 1, 1};
  Vertex v;
  v.normal = {0, 0, 1};
  Vec4 lit = shadeChannels(v, {point}, m, 0);
  EXPECT_DOUBLE_EQ(lit[0], 1) << "a light one unit away has L of length 1";
  EXPECT_DOUBLE_EQ(lit[1], 0.5);
  // The cosine is now -1: its absolute value gives full light, while OneSided drops it to none.
  v.normal = {0, 0, -1};
  EXPECT_EQ(shadeChannels(v, {point}, m, 0), lit) << "two-sided: the cosine's absolute value";
  EXPECT_EQ(shadeChannels(v, {point}, m, OneSided), (Vec4{0, 0, 0, 0}));

  Light spot = point;
  spot.flags |= Spot | Attenuated;
  spot.direction = {0, 0, -1};
  // Only the constant term is set, so attenuation is 1 / 0.5 = 2 at any distance. On the axis the
  // cosine is 1 and the spot factor ((1 - 0.5) / 0.5)^1 = 1.
  spot.attenuation = {0.5, 0, 0};
  spot.spotMinCos = 0.5, spot.spotRange = 0.5, spot.spotExponent = 1;
  // Turns the normal back towards the light after the two-sided case above.
  v.normal = {0, 0, 1};
  EXPECT_DOUBLE_EQ(shadeChannels(v, {spot}, m, 0)[0], 2) << "on the axis: factor 1, attenuation 2";
  // The light is 1 up and 5 across, so the cosine to the axis is 1 / sqrt(26), about 0.196, below
  // the minimum of 0.5.
  v.position = {5, 0, 0};  // 79 degrees off the axis: outside the cone
  EXPECT_EQ(shadeChannels(v, {spot}, m, 0), (Vec4{0, 0, 0, 0}));

  // Channels come as red, green, blue, alpha and pack with alpha in the top byte. 1.5 clamps to
  // 255, -1 to 0, and 0.5 * 255 = 127.5 truncates to 0x7F.
  EXPECT_EQ(packChannels({1.5, 0.5, -1, 1}), 0xFFFF7F00u);
}

TEST(ReferenceClipping, FlagsAndPolygons) {
  EXPECT_EQ(clipFlags({1, 0, 0, 1}), InsideAll) << "x = w is inside right";
  // x = 2 lies beyond w and y = -2 below -w, while z = 0 is within both its planes.
  EXPECT_EQ(clipFlags({2, -2, 0, 1}), 0x599u);
  EXPECT_EQ(clipFlags({NAN, 0, 0, 1}), InsideAll);

  std::vector<Vertex> inside = {at(0, 0, 0, 1), at(0.5, 0, 0, 1), at(0, 0.5, 0, 1)};
  EXPECT_EQ(clipPolygon(inside, OutsideAll).size(), 3u);

  // A triangle in the plane x + y + z = 0 whose edges cut off alternate
  // corners of the volume's hexagonal section: nine vertices.
  double d = 2.4 / std::sqrt(2.0);
  // The corners are 2.4 from the centre, so each edge passes 1.2 from it, inside the section's
  // corner at 1.414 that it faces. Each edge replaces one of the six corners by two points: 6 - 3
  // + 6 = 9. d has to stay between 1 and 2 for this.
  std::vector<Vertex> star = {at(-d, d, 0, 1), at(0, -d, d, 1), at(d, 0, -d, 1)};
  std::vector<Vertex> clipped = clipPolygon(star, OutsideAll);
  ASSERT_EQ(clipped.size(), 9u);
  for (const Vertex &v : clipped) EXPECT_TRUE(insideVolume(v.raster, 1e-12));

  // One plane only: the right half of a square.
  std::vector<Vertex> square = {at(0, -1, 0, 1, 0xFF000000), at(4, -1, 0, 1, 0xFF0000FF), at(4, 1, 0, 1, 0xFF0000FF),
                                at(0, 1, 0, 1, 0xFF000000)};
  // The cut at x = w = 1 is a quarter of the way along the edges from x = 0 to x = 4. Two original
  // corners and two cut points remain, and 255 / 4 = 63.75 truncates to 63.
  std::vector<Vertex> half = clipPolygon(square, OutRight);
  ASSERT_EQ(half.size(), 4u);
  EXPECT_EQ(half[1].raster[0], 1);
  EXPECT_EQ(half[1].colour & 255, 63u) << "a quarter of the way to blue 255, truncated";
  EXPECT_TRUE(clipPolygon({at(2, 0, 0, 1), at(3, 0, 0, 1), at(2, 1, 0, 1)}, OutsideAll).empty());
}

TEST(ReferenceRaster, CoverageAndColour) {
  Viewport vp{0, 0, 8, 8};
  // x / w = -0.5 gives 4 - 2 in an 8-wide viewport, less the half pixel: 1.5, or 6144 in steps of
  // 1/4096. y / w = 0.5 gives the same because window y runs downwards, and z / w is 0.25.
  WindowVertex corner = toWindow(at(-1, 1, 0.5, 2), vp);
  EXPECT_EQ(corner.fx, static_cast<int32_t>((4 - 0.5 - 2) * 4096));
  EXPECT_EQ(corner.fy, static_cast<int32_t>((4 - 0.5 - 2) * 4096));
  EXPECT_DOUBLE_EQ(corner.z, 0.25);

  // A right triangle from (0.5, 0.5) to (6.5, 0.5) and (0.5, 6.5), one colour.
  auto w = [](double x, double y, double z) {
    WindowVertex v;
    v.fx = static_cast<int32_t>(x * 4096), v.fy = static_cast<int32_t>(y * 4096);
    v.x = x, v.y = y, v.z = z, v.colour = 0xFF204080;
    return v;
  };
  // The long side is the line x + y = 7, so spans shrink going down: row 0 ends at column 6, row 5
  // at column 1, and row 6 covers nothing.
  Triangle t{{w(0.5, 0.5, 0.5), w(6.5, 0.5, 0.5), w(0.5, 6.5, 0.5)}};
  int32_t first, last;
  ASSERT_TRUE(coveredColumns(t, 0, &first, &last));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 6);
  ASSERT_TRUE(coveredColumns(t, 5, &first, &last));
  EXPECT_EQ(last, 1);
  EXPECT_FALSE(coveredColumns(t, 6, &first, &last));

  Triangle nearer{{w(0.5, 0.5, 0.1), w(6.5, 0.5, 0.1), w(0.5, 6.5, 0.1)}};
  nearer.v[0].colour = nearer.v[1].colour = nearer.v[2].colour = 0xFF0000FF;
  ZBuffer z(8, 8);
  // The smaller z wins, and face is the index in the drawn list, so 1 means nearer; -1 marks a
  // pixel no triangle covers.
  z.draw({t, nearer});
  EXPECT_EQ(z.at(2, 2).face, 1);
  EXPECT_FALSE(z.at(2, 2).ambiguous);
  EXPECT_EQ(z.at(2, 2).low[2], 254);
  EXPECT_EQ(z.at(7, 7).face, -1);
  // Each draw starts from an empty buffer: had the depth 0.1 survived, t at 0.5 would lose and red
  // would not reach 0x20. low and high bracket the colours accepted for a pixel.
  z.draw({t});
  EXPECT_LE(z.at(2, 2).low[0], 0x20);
  EXPECT_GE(z.at(2, 2).high[0], 0x20);
}

}  // namespace
}  // namespace render3dmodel
