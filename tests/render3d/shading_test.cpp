// Lighting: each term on its own, against values worked out by hand.
#include <cmath>

#include "tests/render3d/render3dfixture.h"

namespace {

struct Light {
  Floats words = Floats(32, 0.0f);
  Light &flags(uint32_t f) {
    std::memcpy(&words[21], &f, 4);
    return *this;
  }
  Light &colour(int at, float r, float g, float b, float a = 0) {
    words[at] = r, words[at + 1] = g, words[at + 2] = b, words[at + 3] = a;
    return *this;
  }
  Light &vector(int at, float x, float y, float z) {
    words[at] = x, words[at + 1] = y, words[at + 2] = z;
    return *this;
  }
};
enum { Ambient = 0, Diffuse = 4, Specular = 8, Position = 12, Direction = 15, Attenuation = 18 };
enum {
  Positional = 1,
  Directional = 2,
  Attenuated = 4,
  Spot = 8,
  HasAmbient = 0x100,
  HasDiffuse = 0x200,
  HasSpecular = 0x400
};

class ShadingTest : public Render3DFixture {
 public:
  // A material of the given diffuse grey, nothing else.
  static Floats material(float diffuse, float shininess = 0, float specular = 0) {
    Floats m(17, 0.0f);
    for (int k = 0; k < 4; k++) m[4 + k] = diffuse, m[8 + k] = specular;
    m[16] = shininess;
    return m;
  }
  uint32_t shade(TestVertex v, const std::vector<Light> &lights, const Floats &m, int32_t flags) {
    oop buffer = vertexBuffer({v});
    std::vector<oop> lightOops;
    for (const Light &l : lights) lightOops.push_back(floatArray(l.words));
    oop array = arrayOf(lightOops);
    EXPECT_TRUE(runNamed("b3dShadeVertexBuffer", {nilOop, buffer, integer(1), array, floatArray(m), integer(flags)}));
    EXPECT_EQ(result, trueOop);
    return vertexAt(buffer, 0).colour;
  }
  static TestVertex facing(float nx, float ny, float nz) {
    TestVertex v;
    v.normal = {nx, ny, nz};
    return v;
  }
};

// A point light one unit along the normal gives cos 1: full diffuse.
TEST_F(ShadingTest, PointLightOneUnitAwayGivesAUnitLightVector) {
  Light l;
  l.flags(Positional | HasDiffuse).colour(Diffuse, 1, 0.5f, 0.25f, 1).vector(Position, 0, 0, 1);
  EXPECT_EQ(shade(facing(0, 0, 1), {l}, material(1), 0), 0xFFFF7F3Fu);
}

// Without flag 0x40 a normal facing away receives the same light; with it, none.
TEST_F(ShadingTest, BackFacingNormalsAreLitUnlessTheFlagSaysOtherwise) {
  Light l;
  l.flags(Directional | HasDiffuse).colour(Diffuse, 1, 1, 1, 1).vector(Direction, 0, 0, 1);
  EXPECT_EQ(shade(facing(0, 0, 0.5f), {l}, material(1), 0), 0x7F7F7F7Fu);
  EXPECT_EQ(shade(facing(0, 0, -0.5f), {l}, material(1), 0), 0x7F7F7F7Fu);
  EXPECT_EQ(shade(facing(0, 0, -0.5f), {l}, material(1), 0x40), 0u);
}

TEST_F(ShadingTest, AttenuationSpotAndEmissionCombine) {
  Light attenuated;
  attenuated.flags(Positional | Attenuated | HasDiffuse).colour(Diffuse, 1, 1, 1, 1).vector(Position, 0, 0, 2);
  attenuated.words[Attenuation] = 1, attenuated.words[Attenuation + 2] = 1;  // 1 / (1 + d^2) = 0.2
  EXPECT_EQ(shade(facing(0, 0, 1), {attenuated}, material(1), 0), 0x33333333u);
  // A spot pointing at the vertex from above: k = 1, ((1 - 0.5) / 1)^2 = 0.25.
  Light spot;
  spot.flags(Positional | Spot | HasDiffuse).colour(Diffuse, 1, 1, 1, 1).vector(Position, 0, 0, 1);
  spot.vector(Direction, 0, 0, -1);
  spot.words[22] = 0.5f, spot.words[24] = 1, spot.words[25] = 2;
  EXPECT_EQ(shade(facing(0, 0, 1), {spot}, material(1), 0), 0x3F3F3F3Fu);
  spot.vector(Direction, 0, 0, 1);  // pointing away: k = -1 is below the minimum
  EXPECT_EQ(shade(facing(0, 0, 1), {spot}, material(1), 0), 0u);
  // The vertex colour added to the emission, and ambient taken from the vertex colour.
  Floats m = material(0);
  m[12] = m[13] = m[14] = m[15] = 0.5f;
  TestVertex v = facing(0, 0, 1);
  v.colour = 0x20406080u;
  EXPECT_EQ(shade(v, {}, m, 8), 0x9FBFDFFFu);
  Light ambient;
  ambient.flags(HasAmbient).colour(Ambient, 1, 1, 1, 1);
  EXPECT_EQ(shade(v, {ambient}, material(0), 1), 0x20406080u);
}

TEST_F(ShadingTest, SpecularUsesTheHalfwayVector) {
  Light l;
  l.flags(Directional | HasSpecular).colour(Specular, 1, 1, 1, 1).vector(Direction, 0, 0.6f, 0.8f);
  // H = (0, 0.6, -0.2); n = (0, 1, 0): s = 0.6 / |H| = 0.9487; s^2 = 0.9.
  EXPECT_EQ(shade(facing(0, 1, 0), {l}, material(0, 2, 1), 0), 0xE5E5E5E5u);
  // Shininess 0 turns the term off.
  EXPECT_EQ(shade(facing(0, 1, 0), {l}, material(0, 0, 1), 0), 0u);
}

// Light sums beyond one, infinite attenuation and NaN colours pack to bytes in 0..255.
TEST_F(ShadingTest, UnboundedSumsClampToBytes) {
  Light bright;
  bright.flags(Directional | HasDiffuse).colour(Diffuse, 1e30f, -1e30f, NAN, INFINITY).vector(Direction, 0, 0, 1);
  EXPECT_EQ(shade(facing(0, 0, 1), {bright}, material(1), 0), 0xFFFF0000u);
  Light pole;
  pole.flags(Positional | Attenuated | HasDiffuse).colour(Diffuse, 1, 1, 1, 1).vector(Position, 0, 0, 1);
  pole.words[Attenuation] = -1;  // 1 / (-1 + 1 * 1) = infinity
  pole.words[Attenuation + 1] = 1;
  EXPECT_EQ(shade(facing(0, 0, 1), {pole}, material(1), 0), 0xFFFFFFFFu);
}

TEST_F(ShadingTest, MalformedLightsOrMaterialFailWithoutWriting) {
  TestVertex v = facing(0, 0, 1);
  v.colour = 0x12345678u;
  oop buffer = vertexBuffer({v});
  Light l;
  const std::vector<oop> calls[] = {
      {nilOop, buffer, integer(1), arrayOf({floatArray(Floats(31, 0.0f))}), floatArray(material(1)), integer(0)},
      {nilOop, buffer, integer(1), arrayOf({integer(3)}), floatArray(material(1)), integer(0)},
      {nilOop, buffer, integer(1), arrayOf({floatArray(l.words)}), floatArray(Floats(16, 0.0f)), integer(0)},
      {nilOop, buffer, integer(1), floatArray(l.words), floatArray(material(1)), integer(0)},
      {nilOop, buffer, integer(2), arrayOf({}), floatArray(material(1)), integer(0)},
  };
  for (const std::vector<oop> &call : calls) {
    EXPECT_FALSE(runNamed("b3dShadeVertexBuffer", call));
    EXPECT_EQ(vertexAt(buffer, 0).colour, 0x12345678u);
  }
}

}  // namespace
