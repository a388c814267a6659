// The module's vertex stages against the reference model on seeded random
// input: transformation of buffers and single vertices, matrix products and
// inverses, lighting, clip flags, polygon clipping, depth keys, triangle
// rejection and the mapped bounding box.
#include <algorithm>
#include <array>
#include <cmath>

#include "tests/render3dmodel/modelfixture.h"

namespace render3dmodel {
namespace {

// Feeds the same random input to the module, on heap objects, and to the reference model or a
// small model written out in the test, then compares the two within a tolerance. The module writes
// its results into the buffers it is given, so a test keeps its own copy of the input for the
// model and builds a new buffer where a stage needs the original vertex again. The random helpers
// share the test's one seeded generator, so the order of draws decides what each trial sees.
constexpr Matrix Identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Sent as the flags argument of b3dTransformVertexBuffer when the model is told to transform
// normals too; otherwise the test sends 0.
constexpr uint32_t TransformNormals = 0x10;

// One of the four kinds the module tells apart, each of float elements.
Matrix randomMatrix(Rng &r) {
  // Starting from the identity gives the simpler kinds their shape: what a kind does not overwrite
  // stays 0, or 1 on the diagonal.
  Matrix m = Identity;
  int kind = r.range(0, 3);  // identity, linear, affine, projective
  if (kind == 0) return m;
  // Elements are stored row by row, so row i, column j is at 4 * i + j and the translation lands
  // at 3, 7 and 11.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[4 * i + j] = r.single(-2, 2);
  if (kind >= 2)
    for (int i = 0; i < 3; i++) m[4 * i + 3] = r.single(-5, 5);
  if (kind == 3) {
    // w' stays in 0.2..6 for the positions used below.
    for (int j = 0; j < 3; j++) m[12 + j] = r.single(-0.3, 0.3);
    // With coordinates within 2, the three products change w' by at most 3 * 0.3 * 2 = 1.8, so it
    // stays at or above 2 - 1.8 = 0.2 and the division by it is well behaved.
    m[15] = r.single(2, 4);
  }
  return m;
}

Vertex randomVertex(Rng &r) {
  Vertex v;
  // Drawn as float values, so the model computes from exactly the numbers the buffer holds.
  for (int i = 0; i < 3; i++) v.position[i] = r.single(-2, 2), v.normal[i] = r.single(-1, 1);
  v.s = r.single(0, 1), v.t = r.single(0, 1);
  v.colour = static_cast<uint32_t>(r.next());
  return v;
}

void expectNear(const double *actual, const double *expected, int n, double relative, const std::string &what) {
  // The same figure serves as relative and absolute tolerance; without the absolute part, an
  // expected 0 would allow almost no rounding error.
  for (int i = 0; i < n; i++)
    EXPECT_TRUE(near(actual[i], expected[i], relative, relative)) << what << " [" << i << "]: " << actual[i]
                                                                  << " expected " << expected[i];
}

using PipelineTest = CompareFixture;

TEST_F(PipelineTest, TransformedBuffersAgreeWithTheModel) {
  Rng r(61);
  for (int trial = 0; trial < 300; trial++) {
    Matrix modelView = randomMatrix(r), projection = randomMatrix(r);
    bool normals = r.chance(50);
    std::vector<Vertex> vertices(r.range(1, 12));
    for (Vertex &v : vertices) v = randomVertex(r);
    oop buffer = vertexBuffer(vertices);
    ASSERT_TRUE(call("b3dTransformVertexBuffer", {nilOop, buffer, smallIntFor(int32_t(vertices.size())),
                                                  matrixObject(modelView), matrixObject(projection),
                                                  smallIntFor(normals ? TransformNormals : 0)}))
        << "trial " << trial;
    std::vector<Vertex> got = verticesOf(buffer, vertices.size());
    for (size_t i = 0; i < vertices.size(); i++) {
      // The module has changed the buffer in place, but `vertices` still holds the input, so the
      // model works on a copy of it.
      Vertex expected = vertices[i];
      transformVertex(expected, modelView, projection, normals);
      std::string what = "trial " + std::to_string(trial) + " vertex " + std::to_string(i);
      expectNear(got[i].position.data(), expected.position.data(), 3, 1e-5, what + " position");
      expectNear(got[i].raster.data(), expected.raster.data(), 4, 1e-5, what + " raster");
      expectNear(got[i].normal.data(), expected.normal.data(), 3, 1e-5, what + " normal");
      // Compared with the input, not the model: this stage must leave colours alone.
      EXPECT_EQ(got[i].colour, vertices[i].colour) << what;
    }
    reclaim();
  }
}

TEST_F(PipelineTest, SingleVerticesAndMatricesAgreeWithTheModel) {
  Rng r(62);
  // The last argument of b3dTransformPrimitiveNormal takes three values, and each is paired with
  // the model's mode for it.
  const struct {
    const char *name;
    oop rescale;
    Rescale mode;
  } normalCases[] = {{"true", trueOop, Rescale::Always}, {"false", falseOop, Rescale::Never},
                     {"nil", nilOop, Rescale::ByDeterminant}};
  for (int trial = 0; trial < 200; trial++) {
    Matrix m = randomMatrix(r);
    Vertex v = randomVertex(r);
    std::string what = "trial " + std::to_string(trial);

    oop vertex = vertexBuffer({v});
    ASSERT_TRUE(call("b3dTransformPrimitivePosition", {nilOop, vertex, matrixObject(m)})) << what;
    Vec3 position = eyePosition(m, v.position);
    expectNear(verticesOf(vertex, 1)[0].position.data(), position.data(), 3, 1e-5, what + " position");

    // A new buffer for each call, since the previous one now holds a transformed vertex.
    vertex = vertexBuffer({v});
    ASSERT_TRUE(call("b3dTransformPrimitiveRasterPosition", {nilOop, vertex, matrixObject(m)})) << what;
    // The position is extended with w = 1 and the product is compared as it is, without dividing
    // by w.
    Vec4 raster = multiply(m, {v.position[0], v.position[1], v.position[2], 1});
    expectNear(verticesOf(vertex, 1)[0].raster.data(), raster.data(), 4, 1e-5, what + " raster");

    for (const auto &c : normalCases) {
      vertex = vertexBuffer({v});
      ASSERT_TRUE(call("b3dTransformPrimitiveNormal", {nilOop, vertex, matrixObject(m), c.rescale})) << what;
      Vec3 normal = transformNormal(m, v.normal, c.mode);
      expectNear(verticesOf(vertex, 1)[0].normal.data(), normal.data(), 3, 1e-5, what + " normal, rescale " + c.name);
    }

    Matrix b = randomMatrix(r);
    // `into` starts as the identity, so a call that succeeded without writing would be noticed
    // unless the product is the identity itself.
    oop a = matrixObject(m), into = matrixObject(Identity);
    ASSERT_TRUE(call("b3dTransformMatrixWithInto", {nilOop, a, matrixObject(b), into})) << what;
    Matrix expected = product(m, b);
    expectNear(matrixOf(into).data(), expected.data(), 16, 1e-5, what + " product");
    // Writing over the first factor must give the same product, so the module may not read
    // elements of A that it has already replaced.
    ASSERT_TRUE(call("b3dTransformMatrixWithInto", {nilOop, a, matrixObject(b), a})) << what << ": into A itself";
    expectNear(matrixOf(a).data(), expected.data(), 16, 1e-5, what + " product into A");
    // The second factor is not allowed as the destination: here the call has to fail.
    oop bObject = matrixObject(b);
    EXPECT_FALSE(call("b3dTransformMatrixWithInto", {nilOop, matrixObject(m), bObject, bObject})) << "into B";

    Matrix inverse;
    // Nearly singular matrices magnify rounding errors beyond even the wider tolerance of 1e-3, so
    // they are passed over. `inverse` is used only after `invert` has succeeded.
    if (invert(m, &inverse) && std::fabs(determinant3x3(m)) > 0.05) {
      oop receiver = matrixObject(m);
      ASSERT_TRUE(call("b3dInplaceHouseHolderInvert", {receiver})) << what;
      expectNear(matrixOf(receiver).data(), inverse.data(), 16, 1e-3, what + " inverse");
    }
    reclaim();
  }
  // The second row is twice the first, so the determinant is 0.
  Matrix singular = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
  oop receiver = matrixObject(singular);
  EXPECT_FALSE(call("b3dInplaceHouseHolderInvert", {receiver}));
  // Exact equality is right here, because small whole numbers pass through float unchanged.
  EXPECT_EQ(matrixOf(receiver), singular) << "a singular matrix is left as it was";
}

Light randomLight(Rng &r) {
  Light l;
  for (int i = 0; i < 4; i++)
    l.ambient[i] = r.single(0, 0.5), l.diffuse[i] = r.single(0, 1), l.specular[i] = r.single(0, 1);
  // Spot and attenuated lights always carry a position as well; a directional light comes alone.
  static const uint32_t kinds[] = {Directional, Positional, Positional | Attenuated, Positional | Spot,
                                   Positional | Attenuated | Spot};
  l.flags = kinds[r.range(0, 4)];
  // Each part is switched on by itself, so a light may contribute any mixture of the three, or
  // nothing.
  for (uint32_t part : {HasAmbient, HasDiffuse, HasSpecular})
    if (r.chance(70)) l.flags |= part;
  l.position = {r.single(-5, 5), r.single(-5, 5), r.single(-5, 5)};
  // With dz at most -0.2 the length is at least 0.2, so the division below cannot be by zero.
  double dx = r.uniform(-1, 1), dy = r.uniform(-1, 1), dz = r.uniform(-1, -0.2);
  double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Normalised in double and then rounded to float, so that model and module start from the same
  // direction.
  l.direction = {static_cast<float>(dx / length), static_cast<float>(dy / length), static_cast<float>(dz / length)};
  l.attenuation = {r.single(0.5, 2), r.single(0, 0.5), r.single(0, 0.1)};
  l.spotMinCos = r.single(0, 0.9);
  // The minimum is at most 0.9, so the two cosines never coincide.
  l.spotMaxCos = 1;
  // A fifth of the lights get a range of 0, a case the random interval from 0.05 would never
  // reach.
  l.spotRange = r.chance(20) ? 0 : r.single(0.05, 1);
  l.spotExponent = r.range(0, 3);
  return l;
}

TEST_F(PipelineTest, ShadedColoursAgreeWithTheModel) {
  Rng r(63);
  for (int trial = 0; trial < 400; trial++) {
    // No lights at all is a case too: the module then gets an empty array.
    std::vector<Light> lights(r.range(0, 3));
    for (Light &l : lights) l = randomLight(r);
    Material m;
    for (Vec4 *part : {&m.ambient, &m.diffuse, &m.specular, &m.emission})
      for (double &c : *part) c = r.single(0, part == &m.emission ? 0.3 : 1);
    // A quarter of the materials have shininess 0, the others a whole number from 1 to 40.
    m.shininess = r.chance(25) ? 0 : r.range(1, 40);
    uint32_t flags = 0;
    for (uint32_t f : {ColourIsAmbient, ColourIsDiffuse, ColourIsSpecular, ColourAddsEmission, OneSided, LocalViewer})
      if (r.chance(30)) flags |= f;
    std::vector<Vertex> vertices(r.range(1, 8));
    for (Vertex &v : vertices) {
      v = randomVertex(r);
      // Replaces the depth drawn by randomVertex, so every vertex is at least 1 away from the
      // origin.
      v.position[2] = r.single(-10, -1);
      double length = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
      // Unit length is reached only to float precision, and the model sees the same rounded normal
      // as the module.
      for (double &n : v.normal) n = static_cast<float>(n / length);
    }
    std::vector<oop> lightObjects;
    for (const Light &l : lights) lightObjects.push_back(lightObject(l));
    oop buffer = vertexBuffer(vertices);
    ASSERT_TRUE(call("b3dShadeVertexBuffer", {nilOop, buffer, smallIntFor(int32_t(vertices.size())),
                                              arrayOf(lightObjects), materialObject(m), smallIntFor(flags)}))
        << "trial " << trial;
    EXPECT_EQ(result, trueOop);
    std::vector<Vertex> got = verticesOf(buffer, vertices.size());
    for (size_t i = 0; i < vertices.size(); i++) {
      // The model reads the input vertices, whose original colours matter when one of the Colour
      // flags is set; the buffer's colours are already overwritten.
      uint32_t expected = packChannels(shadeChannels(vertices[i], lights, m, flags));
      // One unit per channel leaves room for a value that falls just to either side of a rounding
      // step.
      EXPECT_TRUE(coloursNear(got[i].colour, expected, 1))
          << "trial " << trial << " vertex " << i << std::hex << ": 0x" << got[i].colour << " expected 0x" << expected;
    }
    reclaim();
  }
}

Vec4 randomRaster(Rng &r) {
  // Coordinates often on a plane (x = +-w, ...), w sometimes 0 or negative.
  double w = r.chance(10) ? 0 : r.chance(15) ? r.single(-2, -0.1) : r.single(0.2, 3);
  // For w = 1 the interval is -3..3, wider than the volume, so points fall on both sides of the
  // planes. For w = -2 the bounds arrive swapped, 3 and -3, which `uniform` accepts.
  Vec4 v{r.single(-2 * w - 1, 2 * w + 1), r.single(-2 * w - 1, 2 * w + 1), r.single(-2 * w - 1, 2 * w + 1), w};
  // Puts one coordinate exactly on a plane, where it matters whether a comparison includes
  // equality.
  if (r.chance(10)) v[r.range(0, 2)] = r.chance(50) ? w : -w;
  return v;
}

TEST_F(PipelineTest, ClipFlagsAndBoundingBoxAgreeWithTheModel) {
  Rng r(64);
  for (int trial = 0; trial < 300; trial++) {
    std::vector<Vertex> vertices(r.range(0, 10));
    for (Vertex &v : vertices) v.raster = randomRaster(r);
    oop buffer = vertexBuffer(vertices);
    ASSERT_TRUE(call("b3dDetermineClipFlags", {nilOop, buffer, smallIntFor(int32_t(vertices.size()))}));
    // Begins with all twelve bits set and loses those a vertex lacks. For an empty buffer nothing
    // is cleared, so the module must answer 0xFFF.
    uint32_t all = 0xFFF;
    std::vector<Vertex> got = verticesOf(buffer, vertices.size());
    for (size_t i = 0; i < vertices.size(); i++) {
      // The model's flags are kept in `vertices` because the bounding box below chooses its cases
      // by them.
      vertices[i].clipFlags = clipFlags(vertices[i].raster);
      all &= vertices[i].clipFlags;
      EXPECT_EQ(got[i].clipFlags, vertices[i].clipFlags) << "trial " << trial << " vertex " << i;
    }
    EXPECT_EQ(intResult(), int64_t(all)) << "trial " << trial;

    // With no vertices the limits below would keep their starting values, so the box is checked
    // only when there is something to bound.
    if (vertices.empty()) continue;
    oop box = arrayOf({nilOop, nilOop, nilOop, nilOop});
    ASSERT_TRUE(call("b3dMapVertexBuffer", {nilOop, buffer, smallIntFor(int32_t(vertices.size())), box}));
    // Starting values far beyond any coordinate, so the first vertex replaces them all.
    double low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};
    for (const Vertex &v : vertices) {
      // With w = 0 the factor is 0, and a coordinate without an outside flag counts as 0 instead
      // of infinity.
      double invW = v.raster[3] == 0 ? 0 : 1 / v.raster[3];
      // A coordinate outside the volume is moved to the edge it crossed. When both flags are set
      // the first test wins: -1 for x, and 1 for y in the next line.
      double x = (v.clipFlags & OutLeft) ? -1 : (v.clipFlags & OutRight) ? 1 : v.raster[0] * invW;
      double y = (v.clipFlags & OutTop) ? 1 : (v.clipFlags & OutBottom) ? -1 : v.raster[1] * invW;
      low[0] = std::min(low[0], x), low[1] = std::min(low[1], y);
      high[0] = std::max(high[0], x), high[1] = std::max(high[1], y);
    }
    // The slots of the box are, in order, least x, least y, greatest x and greatest y.
    const double expected[4] = {low[0], low[1], high[0], high[1]};
    for (int i = 0; i < 4; i++) {
      double value;
      ASSERT_TRUE(doubleOf(fetchPointer(box, i), &value)) << "trial " << trial << " slot " << i;
      EXPECT_TRUE(near(value, expected[i], 1e-5)) << "trial " << trial << " slot " << i << ": " << value;
    }
    reclaim();
  }
}

// The distance of a raster position from the nearest plane, relative to w.
double planeClearance(const Vec4 &v) {
  double d = 1e300;
  for (int axis = 0; axis < 3; axis++)
    d = std::min({d, std::fabs(v[3] - v[axis]), std::fabs(v[3] + v[axis])});
  // The added 1 keeps the divisor above zero when w is 0. For (0.5, 0, 0, 1) the nearest plane is
  // 0.5 away, which gives 0.5 / 2 = 0.25.
  return d / (std::fabs(v[3]) + 1);
}

// Clips `polygon` with the module, arrays sized for the worst case of six
// planes; answers the vertices it left, or fails the test.
std::vector<Vertex> clipWithModule(CompareFixture &f, oop *answer, std::vector<Vertex> polygon, uint32_t mask,
                                   bool *ok) {
  // The flags must be set before the buffer is built, since writeVertex copies them into it.
  // `polygon` is a copy, so the caller's vertices keep theirs.
  for (Vertex &v : polygon) v.clipFlags = clipFlags(v.raster);
  // Cutting a convex polygon by a plane adds at most one corner, so six planes need at most six
  // extra places.
  oop vertices = CompareFixture::vertexBuffer(polygon, polygon.size() + 6);
  oop temporary = CompareFixture::vertexBuffer({}, polygon.size() + 6);
  *ok = f.call("b3dClipPolygon", {nilOop, vertices, smallIntFor(int32_t(polygon.size())), temporary,
                                  smallIntFor(int32_t(mask))});
  *answer = f.answer();
  // An empty result can also mean that everything was clipped away; callers tell the cases apart
  // by `ok` and the answer.
  if (!*ok || !isSmallInt(*answer)) return {};
  int32_t count = smallIntValue(*answer);
  // verticesOf trusts its count, so one beyond the buffer has to be stopped here.
  if (count < 0 || size_t(count) > polygon.size() + 6) return {};
  return CompareFixture::verticesOf(vertices, size_t(count));
}

// Each plane that cuts truncates the interpolated colour bytes once more:
// colours may drift by a unit per plane crossed.
int32_t colourTolerance(const std::vector<Vertex> &polygon, uint32_t mask) {
  uint32_t crossed = 0;
  // Gathers the planes in the mask that at least one corner lies outside of; only those can cut.
  for (const Vertex &v : polygon) crossed |= clipFlags(v.raster) & mask;
  int32_t planes = 0;
  // Each step clears the lowest set bit: 1010 becomes 1000, then 0, which counts two planes.
  for (; crossed; crossed &= crossed - 1) planes++;
  return std::max(planes, 1);
}

void expectSameClip(const std::vector<Vertex> &got, const std::vector<Vertex> &expected, int32_t tolerance,
                    const std::string &what) {
  // Ends only this helper, not the calling test, and keeps the loop from indexing past the shorter
  // polygon.
  ASSERT_EQ(got.size(), expected.size()) << what;
  // Vertices are compared by index, so the module must also start at the same corner and go round
  // in the same direction as the model.
  for (size_t i = 0; i < got.size(); i++) {
    std::string at = what + " vertex " + std::to_string(i);
    expectNear(got[i].raster.data(), expected[i].raster.data(), 4, 1e-4, at + " raster");
    EXPECT_TRUE(near(got[i].s, expected[i].s, 1e-4, 1e-4) && near(got[i].t, expected[i].t, 1e-4, 1e-4)) << at;
    EXPECT_TRUE(coloursNear(got[i].colour, expected[i].colour, tolerance))
        << at << std::hex << ": colour 0x" << got[i].colour << " expected 0x" << expected[i].colour;
  }
}

TEST_F(PipelineTest, ClippedPolygonsAgreeWithTheModel) {
  Rng r(65);
  static const uint32_t singlePlanes[] = {OutLeft, OutRight, OutTop, OutBottom, OutFront, OutBack};
  int clippedSomething = 0;
  for (int trial = 0; trial < 600; trial++) {
    std::vector<Vertex> polygon(r.range(3, 6));
    bool clear = true;
    for (Vertex &v : polygon) {
      double w = r.chance(10) ? r.single(-1, -0.1) : r.single(0.3, 2);  // some points behind the eye
      v.raster = {r.single(-3, 3), r.single(-3, 3), r.single(-3, 3), w};
      v.colour = static_cast<uint32_t>(r.next());
      v.s = r.single(0, 1), v.t = r.single(0, 1);
      // A corner almost on a plane could be inside for the module's floats and outside for the
      // model's doubles, giving different vertex counts. Such polygons are skipped below.
      clear = clear && planeClearance(v.raster) > 1e-3;
    }
    if (r.chance(10)) polygon[1] = polygon[0];  // degenerate: a corner twice
    if (!clear) continue;
    // Either one plane alone or all six together, so that a fault in one plane is not hidden by
    // the others.
    uint32_t mask = r.chance(30) ? singlePlanes[r.range(0, 5)] : OutsideAll;
    bool ok;
    oop answer;
    std::vector<Vertex> got = clipWithModule(*this, &answer, polygon, mask, &ok);
    std::string what = "trial " + std::to_string(trial) + " mask " + std::to_string(mask);
    ASSERT_TRUE(ok) << what;
    std::vector<Vertex> expected = clipPolygon(polygon, mask);
    ASSERT_EQ(smallIntValue(answer), int32_t(expected.size())) << what;
    expectSameClip(got, expected, colourTolerance(polygon, mask), what);
    // With a single plane in the mask the result may still stick out past the other five, so this
    // holds only for the full mask.
    if (mask == OutsideAll) {
      for (const Vertex &v : got) {
        EXPECT_TRUE(insideVolume(v.raster, 1e-5)) << what << ": a vertex outside";
      }
    }
    // Counts only changes in the number of corners; a cut that removes as many as it adds goes
    // unnoticed. The total guards against a test that passes because hardly anything was clipped.
    if (expected.size() != polygon.size()) clippedSomething++;
    reclaim();
  }
  EXPECT_GT(clippedSomething, 100) << "the random polygons should mostly cross the planes";
}

// Whether (x, y) lies inside the convex polygon of projected corners, on
// either winding.
bool insideConvex(const std::vector<std::array<double, 2>> &corners, double x, double y) {
  // Takes the side of the first edge the point is not exactly on; every later edge must agree,
  // which is why the winding does not matter.
  int sign = 0;
  for (size_t i = 0; i < corners.size(); i++) {
    const auto &a = corners[i], &b = corners[(i + 1) % corners.size()];
    double cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
    // A cross product of 0, from a point on the edge's line or from a repeated corner, decides
    // nothing, so boundary points count as inside.
    if (s != 0 && sign != 0 && s != sign) return false;
    if (s != 0) sign = s;
  }
  return true;
}

std::vector<std::array<double, 2>> projected(const std::vector<Vertex> &polygon) {
  std::vector<std::array<double, 2>> out;
  // Needs w other than 0; the triangles projected here have w of at least 0.5.
  for (const Vertex &v : polygon) out.push_back({v.raster[0] / v.raster[3], v.raster[1] / v.raster[3]});
  return out;
}

TEST_F(PipelineTest, ClippingKeepsThePartInsideTheVolume) {
  // Triangles in front of the eye whose depth stays inside: only the four
  // side planes cut, so the clipped polygon must lie in the volume and cover
  // exactly the points of the square -1..1 the triangle covers, counted on a
  // grid of samples.
  Rng r(68);
  constexpr int Grid = 48;
  for (int trial = 0; trial < 200; trial++) {
    std::vector<Vertex> triangle(3);
    for (Vertex &v : triangle) {
      double w = r.single(0.5, 2);
      // Scaling by w undoes the later division: projected x and y lie in -3..3 and depth in
      // -0.9..0.9, whatever w is.
      v.raster = {r.single(-3, 3) * w, r.single(-3, 3) * w, r.single(-0.9, 0.9) * w, w};
    }
    bool ok;
    oop answer;
    std::vector<Vertex> got = clipWithModule(*this, &answer, triangle, OutsideAll, &ok);
    ASSERT_TRUE(ok) << "trial " << trial;
    for (const Vertex &v : got) {
      EXPECT_TRUE(insideVolume(v.raster, 1e-5)) << "trial " << trial << ": a vertex outside";
    }
    auto before = projected(triangle), after = projected(got);
    int differing = 0;
    for (int i = 0; i < Grid; i++)
      for (int j = 0; j < Grid; j++) {
        // Samples sit in the middle of their cells, the first at -1 + 0.5 * 2 / 48, about -0.99,
        // so none falls on the border of the square.
        double x = -1 + (i + 0.5) * 2 / Grid, y = -1 + (j + 0.5) * 2 / Grid;
        // insideConvex answers true for an empty list, so a triangle clipped away entirely must be
        // caught by its size first.
        bool kept = !after.empty() && after.size() >= 3 && insideConvex(after, x, y);
        differing += insideConvex(before, x, y) != kept;
      }
    // One sample may differ, as a point very near an edge can change sides through rounding.
    EXPECT_LE(differing, 1) << "trial " << trial << ": samples gained or lost by clipping";
    reclaim();
  }
}

TEST_F(PipelineTest, ATriangleCanClipToNineVertices) {
  // In the plane x + y + z = 0 the volume's section is a hexagon; a triangle
  // whose edges cut off its alternate corners keeps nine vertices.
  double d = 2.4 / std::sqrt(2.0);
  auto at = [](double x, double y, double z) {
    Vertex v;
    v.raster = {x, y, z, 1};
    v.colour = 0xFF808080;
    return v;
  };
  std::vector<Vertex> star = {at(-d, d, 0), at(0, -d, d), at(d, 0, -d)};
  bool ok;
  oop answer;
  std::vector<Vertex> got = clipWithModule(*this, &answer, star, OutsideAll, &ok);
  ASSERT_TRUE(ok);
  // Nine is also the full size of the arrays, 3 + 6, so this case uses the last place.
  EXPECT_EQ(answer, smallIntFor(9));
  expectSameClip(got, clipPolygon(star, OutsideAll), colourTolerance(star, OutsideAll), "the star");
}

// Keys of the vertices a primitive type names, with the one-based position
// each comes from.
struct Keyed {
  double key;
  int32_t position;
};
std::vector<Keyed> keysOf(int32_t type, const std::vector<Vertex> &vertices, const std::vector<uint32_t> &indices) {
  // With w = 0 the depth itself is the key, which avoids the division.
  auto key = [](const Vertex &v) { return v.raster[3] == 0 ? v.raster[2] : v.raster[2] / v.raster[3]; };
  std::vector<Keyed> keys;
  // Types up to 3 take the vertices in order and ignore the indices; the higher ones go through
  // the index list.
  if (type <= 3) {
    for (size_t i = 0; i < vertices.size(); i++) keys.push_back({key(vertices[i]), int32_t(i + 1)});
  } else {
    // An index of 0 names no vertex but still takes up a position: for the indices 0, 5 the key of
    // vertex 5 has position 2.
    for (size_t i = 0; i < indices.size(); i++)
      if (indices[i]) keys.push_back({key(vertices[indices[i] - 1]), int32_t(i + 1)});
  }
  return keys;
}

TEST_F(PipelineTest, DepthKeysAgreeWithTheModel) {
  Rng r(66);
  for (int trial = 0; trial < 300; trial++) {
    int32_t type = r.range(1, 6);
    std::vector<Vertex> vertices(r.range(0, 8));
    for (Vertex &v : vertices) v.raster = {0, 0, r.single(-5, 30), r.chance(10) ? 0 : r.single(0.5, 3)};
    // Without vertices there is no valid index to draw, and range(1, 0) would divide by zero, so
    // the list stays empty.
    std::vector<uint32_t> indices(vertices.empty() ? 0 : r.range(0, 12));
    for (uint32_t &i : indices) i = r.chance(15) ? 0 : r.range(1, int32_t(vertices.size()));
    std::vector<Keyed> keys = keysOf(type, vertices, indices);
    // Only keys below 10 count. If there are none, the expected depth is 10 and the expected
    // position 0.
    double least = 10;
    int32_t position = 0;
    for (const Keyed &k : keys)
      if (k.key < least) least = k.key, position = k.position;
    // The buffer has room for at least one vertex even when the count passed along is 0.
    std::vector<oop> args = {nilOop, smallIntFor(type), vertexBuffer(vertices, std::max<size_t>(vertices.size(), 1)),
                             smallIntFor(int32_t(vertices.size())), words(indices),
                             smallIntFor(int32_t(indices.size()))};
    std::string what = "trial " + std::to_string(trial) + " type " + std::to_string(type);
    ASSERT_TRUE(call("b3dComputeMinZ", args)) << what;
    double value;
    // The depth is read before the next call, which puts its own answer in `result`.
    ASSERT_TRUE(doubleOf(result, &value)) << what;
    EXPECT_TRUE(near(value, least, 1e-6)) << what << ": " << value << " expected " << least;
    ASSERT_TRUE(call("b3dComputeMinIndexZ", args)) << what;
    EXPECT_EQ(intResult(), position) << what;
    reclaim();
  }
}

TEST_F(PipelineTest, TrianglesOutsideOnePlaneAreDroppedAndCrossingOnesFound) {
  Rng r(67);
  for (int trial = 0; trial < 300; trial++) {
    std::vector<Vertex> vertices(r.range(1, 8));
    for (Vertex &v : vertices) {
      v.raster = {r.single(-1, 1), r.single(-1, 1), r.single(-1, 1), 1};
      // All corners start inside with w = 1; this moves one coordinate to 2 or -2, beyond a single
      // plane.
      if (r.chance(40)) v.raster[r.range(0, 2)] = r.chance(50) ? 2 : -2;
      v.clipFlags = clipFlags(v.raster);
    }
    std::vector<uint32_t> indices(3 * r.range(0, 6));
    for (uint32_t &i : indices) i = r.chance(5) ? 0 : r.range(1, int32_t(vertices.size()));
    // Positions are one-based, so the walk starts at 1, 4 or 7. That may lie past the end of the
    // list, and then the answer must be 0.
    int32_t first = 1 + 3 * r.range(0, 2);
    // The model: walk the triples from `first`, dropping the rejected ones.
    std::vector<uint32_t> expected = indices;
    int32_t answer = 0;
    for (int32_t i = first; i + 2 <= int32_t(indices.size()) && answer == 0; i += 3) {
      uint32_t *t = &expected[i - 1];
      // A triple with a 0 in it is passed over and keeps its other indices.
      if (!t[0] || !t[1] || !t[2]) continue;
      // Only bits shared by all three corners survive: a common outside bit means the whole
      // triangle lies beyond that plane.
      uint32_t f = vertices[t[0] - 1].clipFlags & vertices[t[1] - 1].clipFlags & vertices[t[2] - 1].clipFlags;
      if ((f & InsideAll) == InsideAll) continue;
      // Neither wholly inside nor beyond one plane, so it may cross: its position is the answer
      // and the walk stops. A triangle with corners outside different planes ends up here too,
      // even if it misses the volume.
      if ((f & OutsideAll) == 0) answer = i;
      else t[0] = t[1] = t[2] = 0;
    }
    oop indexArray = words(indices);
    std::string what = "trial " + std::to_string(trial);
    ASSERT_TRUE(call("b3dPrimitiveNextClippedTriangle",
                     {nilOop, smallIntFor(first), vertexBuffer(vertices), smallIntFor(int32_t(vertices.size())),
                      indexArray, smallIntFor(int32_t(indices.size()))}))
        << what;
    EXPECT_EQ(intResult(), answer) << what;
    // Compares the whole list, so it also shows that triples before `first` and after the one
    // found were left alone.
    EXPECT_EQ(wordsOf(indexArray), expected) << what;
    reclaim();
  }
}

}  // namespace
}  // namespace render3dmodel
