// Primitive objects and textures as the image hands them in: sizes, index
// values, zero indexes, texture forms and damaged words, each refused or
// rendered without reading outside its object.
#include "tests/render3d/rasterfixture.h"

namespace {

class ObjectsTest : public RasterFixture {
 public:
  static Mesh square(double left, double top, double right, double bottom, uint32_t colour) {
    Mesh m;
    m.vertices = {Mesh::at(left, top, 0.5f, colour, Width, Height), Mesh::at(right, top, 0.5f, colour, Width, Height),
                  Mesh::at(right, bottom, 0.5f, colour, Width, Height),
                  Mesh::at(left, bottom, 0.5f, colour, Width, Height)};
    m.triangles = {1, 2, 3, 3, 4, 1};
    return m;
  }
  static uint32_t *wordsOf(oop o) { return reinterpret_cast<uint32_t *>(firstByteOf(o)); }
  // A 32-bit texture Form of these texels, one row per `width`.
  static oop texture(const std::vector<uint32_t> &texels, int32_t width, int32_t height) {
    return form(words(texels), width, height);
  }
};

TEST_F(ObjectsTest, PolygonNeedsThreeVertices) {
  std::vector<TestVertex> two(2, Mesh::at(4, 4, 0.5f, 0xFFFF0000u, Width, Height));
  for (int32_t n : {0, 1, 2}) {
    oop o = words(std::vector<uint32_t>(200));
    EXPECT_FALSE(runNamed("b3dInitPrimitiveObject", {nilOop, o, integer(3), vertexBuffer(two), integer(n), nilOop,
                                                     integer(0), viewport(), integer(0)}))
        << n;
  }
  // Three make one face: the object draws.
  Mesh m = square(2, 2, 20, 20, 0xFFFF0000u);
  m.vertices.resize(3);
  oop o = words(std::vector<uint32_t>(37 + 16 * 3 + 3));
  ASSERT_TRUE(runNamed("b3dInitPrimitiveObject", {nilOop, o, integer(3), vertexBuffer(m.vertices), integer(3), nilOop,
                                                  integer(0), viewport(), integer(0)}));
  EXPECT_EQ(wordsOf(o)[17], 1u);
  oop dest = destination();
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {o}), 0);
  EXPECT_GT(countOf(dest, 0xFFFF0000u), 100u);
}

TEST_F(ObjectsTest, QuadsMakeTwoFacesEach) {
  Mesh m = square(2, 2, 20, 20, 0xFFFF0000u);
  oop o = words(std::vector<uint32_t>(37 + 16 * 4 + 6));
  ASSERT_TRUE(runNamed("b3dInitPrimitiveObject", {nilOop, o, integer(6), vertexBuffer(m.vertices), integer(4),
                                                  words({1, 2, 3, 4}), integer(4), viewport(), integer(0)}));
  EXPECT_EQ(wordsOf(o)[17], 2u);
  oop dest = destination();
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {o}), 0);
  EXPECT_EQ(countOf(dest, 0xFFFF0000u), 18u * 18u);
}

// Index values beyond the vertex count, and objects too small for their faces, are refused.
TEST_F(ObjectsTest, IndexesAndSizesAreChecked) {
  Mesh m = square(2, 2, 20, 20, 0xFFFF0000u);
  oop buffer = vertexBuffer(m.vertices);
  const struct {
    std::vector<uint32_t> indexes;
    size_t words;
  } cases[] = {{{1, 2, 5}, 37 + 64 + 3}, {{1, 2, 3, 3, 4, 1}, 37 + 64 + 5}, {{1, 2, 3}, 37 + 63 + 3}};
  for (const auto &c : cases) {
    oop o = words(std::vector<uint32_t>(c.words));
    EXPECT_FALSE(
        runNamed("b3dInitPrimitiveObject", {nilOop, o, integer(5), buffer, integer(4), words(c.indexes),
                                            integer(static_cast<int32_t>(c.indexes.size())), viewport(), integer(0)}));
  }
  oop o = words(std::vector<uint32_t>(200));
  EXPECT_FALSE(runNamed("b3dInitPrimitiveObject", {nilOop, o, integer(5), buffer, integer(4), words({1, 2, 3}),
                                                   integer(4), viewport(), integer(0)}))
      << "index count beyond the index array";
  EXPECT_FALSE(runNamed("b3dInitPrimitiveObject", {nilOop, o, integer(4), buffer, integer(4), words({1, 2, 3}),
                                                   integer(3), viewport(), integer(0)}))
      << "type 4";
}

// A face with a 0 index whose real vertices lie at the top must not take
// the place of a real face when the zero faces are dropped from the end.
TEST_F(ObjectsTest, FacesWithAZeroIndexAreLeftOut) {
  Mesh m = square(2, 10, 20, 28, 0xFFFF0000u);
  m.vertices.push_back(Mesh::at(4, 1, 0.5f, 0xFF00FF00u, Width, Height));
  m.vertices.push_back(Mesh::at(9, 1, 0.5f, 0xFF00FF00u, Width, Height));
  m.triangles = {5, 6, 0, 1, 2, 3, 3, 4, 1};
  oop o = object(m);
  EXPECT_EQ(wordsOf(o)[15], 1u);
  EXPECT_EQ(wordsOf(o)[17], 3u);
  oop dest = destination();
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {o}), 0);
  EXPECT_EQ(countOf(dest, 0xFFFF0000u), 18u * 18u);
  EXPECT_EQ(countOf(dest, 0xFF00FF00u), 0u);
}

// Vertices that map far outside the window, or to NaN, are held to a range
// the fixed-point arithmetic can carry; the part on screen still draws.
TEST_F(ObjectsTest, VerticesFarOutsideAreHeldInRange) {
  Mesh m = square(2, 2, 20, 20, 0xFFFF0000u);
  m.vertices[1].raster = {1e30f, 0.5f, 0.5f, 1};
  m.vertices[2].raster = {0.5f, -0.5f, 0.5f, 1e-38f};
  oop o = object(m);
  const uint32_t *w = wordsOf(o);
  for (int i = 1; i <= 4; i++)
    for (int k : {14, 15}) {
      int32_t fixed = static_cast<int32_t>(w[21 + 16 * i + k]);
      EXPECT_LE(fixed, 1 << 29);
      EXPECT_GE(fixed, -(1 << 29));
    }
  oop dest = destination();
  ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {o}), 0);
  EXPECT_GT(countOf(dest, 0xFFFF0000u), 0u);
  m.vertices[3].raster = {NAN, NAN, NAN, NAN};
  EXPECT_EQ(render(state(AreaSizes::roomy(), destination()), {object(m)}), 0);
}

// Words of the object the image may have overwritten since it was built.
TEST_F(ObjectsTest, DamagedObjectsAreRefused) {
  Mesh m = square(2, 2, 20, 20, 0xFFFF0000u);
  const struct {
    size_t word;
    uint32_t value;
    int32_t expected;  // -2: the primitive fails
  } cases[] = {
      {19, 0x7FFFFFFF, -2},            // vertex count far beyond the object
      {17, 1000, -2},                  // face count beyond the object
      {15, 3, -2},                     // more zero faces than faces
      {37 + 64, 9, -2},                // a face index beyond the vertices
      {37 + 64 + 1, 0, -2},            // a 0 index among the faces that are drawn
      {37 + 14, 0x7FFFFFF0, -2},       // a window X far outside
      {37 + 16 + 15, 0x80000000, -2},  // a window Y far outside
      {0, 0x4F443343, -1},             // magic
      {18, 5, 0},                      // references are derived again
      {20, 0xFFFFFFFF, 0},
      {16, 77, 0},    // the next face to start
      {5, 0x500, 0},  // the texture flag without a texture
      {6, 9, 0},      // a texture index naming no texture
  };
  for (const auto &c : cases) {
    oop o = object(m);
    wordsOf(o)[c.word] = c.value;
    oop dest = destination();
    EXPECT_EQ(render(state(AreaSizes::roomy(), dest), {o}), c.expected) << "word " << c.word;
    if (c.expected == 0) {
      EXPECT_EQ(countOf(dest, 0xFFFF0000u), 18u * 18u) << "word " << c.word;
    }
  }
  // More objects than the object table holds, and one object twice.
  std::vector<oop> many;
  for (int i = 0; i < 17; i++) many.push_back(object(m));
  EXPECT_EQ(render(state(AreaSizes::roomy(), destination()), many), -2);
  oop o = object(m);
  EXPECT_EQ(render(state(AreaSizes::roomy(), destination()), {o, o}), -2);
  EXPECT_EQ(render(state(AreaSizes::roomy(), destination()), {integer(3)}), -2);
}

// Textures: the texel at s, t (wrapping by modulo for a width that is not a
// power of two, also below 0), filtered between neighbours, modulated by
// the shaded colour (white: 15/16).
TEST_F(ObjectsTest, TexturesSampleWrapFilterAndModulate) {
  oop stripes = texture({0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}, 3, 1);
  const struct {
    float s;
    uint32_t colour, expected;
  } cases[] = {
      {1.0f, 0xFFFFFFFFu, 0xFFEF0000u},  // column 3 wraps to 0
      {-1.0f, 0xFFFFFFFFu, 0xFFEF0000u},  {2.0f, 0xFFFFFFFFu, 0xFFEF0000u},
      {0.5f, 0xFFFFFFFFu, 0xFF007777u},    // halfway between columns 1 and 2
      {0.25f, 0xFFFFFFFFu, 0xFF3BB300u},   // a quarter of column 0, three quarters of column 1
      {1.0f, 0xFF808080u, 0xFF7F0000u},    // modulated by half
      {-1e30f, 0xFFFFFFFFu, 0xFF0000EFu},  // held at -2^30: column -262144, wrapping to 2
  };
  for (const auto &c : cases) {
    Mesh m = square(2, 2, 20, 20, c.colour);
    for (TestVertex &v : m.vertices) v.texture = {c.s, 0};
    m.texture = 1;
    oop dest = destination();
    ASSERT_EQ(render(state(AreaSizes::roomy(), dest), {object(m)}, {stripes}), 0);
    EXPECT_EQ(pixel(dest, 10, 10), c.expected) << "s " << c.s;
    EXPECT_EQ(countOf(dest, c.expected), 18u * 18u) << "s " << c.s;
  }
}

TEST_F(ObjectsTest, MalformedTexturesAreRefused) {
  Mesh m = square(2, 2, 20, 20, 0xFFFFFFFFu);
  m.texture = 1;
  // Width x height wraps to 65536 in 32 bits.
  oop wrapping = form(words(std::vector<uint32_t>(65536)), 65536, 65537);
  oop shallow = texture({0, 0}, 2, 1);
  storePointer(shallow, 3, smallIntFor(16));
  oop empty = texture({}, 0, 1);
  oop shortBits = texture({0, 0, 0}, 2, 2);
  oop flags = texture({0}, 1, 1);
  storePointer(flags, 7, smallIntFor(2));
  for (oop bad : {wrapping, shallow, empty, shortBits, flags, integer(7)})
    EXPECT_EQ(render(state(AreaSizes::roomy(), destination()), {object(m)}, {bad}), -2);
  // More textures than the state has records for.
  std::vector<oop> five(5, texture({0}, 1, 1));
  EXPECT_EQ(render(state(AreaSizes::roomy(), destination()), {object(m)}, five), -2);
}

}  // namespace
