// The module's entries: versions and record sizes the image asks for, and
// the BitBlt functions found again after their module went away or was
// renamed.
#include "tests/render3d/rasterfixture.h"

namespace {

class ModuleTest : public RasterFixture {};

TEST_F(ModuleTest, VersionsAndRecordSizes) {
  const struct {
    const char *name;
    int32_t value;
  } entries[] = {{"b3dTransformerVersion", 1},
                 {"b3dShaderVersion", 1},
                 {"b3dRasterizerVersion", 1},
                 {"b3dPrimitiveObjectSize", 38},
                 {"b3dPrimitiveTextureSize", 12}};
  for (const auto &e : entries) {
    ASSERT_TRUE(runNamed(e.name, {nilOop})) << e.name;
    EXPECT_EQ(intResult(), e.value) << e.name;
    EXPECT_FALSE(runNamed(e.name, {nilOop, nilOop})) << e.name;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char *(*)()>(namedFunction("getModuleName", "Plovex3D"))()),
            "Plovex3D 22 January 2002 (i)");
}

TEST_F(ModuleTest, BitBltFunctionsAreFoundAgain) {
  Mesh m = triangleMesh({2, 2, 0xFFFF0000u}, {20, 2, 0xFFFF0000u}, {2, 20, 0xFFFF0000u});
  oop dest = destination();
  oop s = state(AreaSizes::roomy(), dest);
  ASSERT_EQ(render(s, {object(m)}), 0);
  size_t drawn = countOf(dest, 0xFFFF0000u);
  EXPECT_GT(drawn, 100u);
  // The BitBlt module unloaded: the next start finds its functions again.
  EXPECT_EQ(unloadModule("ZuzOdaDededi"), 1);
  uint32_t *bits = reinterpret_cast<uint32_t *>(firstByteOf(fetchPointer(dest, 0)));
  std::fill(bits, bits + Width * Height, 0u);
  ASSERT_EQ(start(s, {object(m)}), 0);
  EXPECT_EQ(countOf(dest, 0xFFFF0000u), drawn);
  // A module without them is refused; the right name again is accepted.
  EXPECT_FALSE(runNamed("primitiveSetZuzOdaDededi", {nilOop, byteString("FilePlugin")}));
  EXPECT_EQ(start(s, {object(m)}), -2) << "no BitBlt functions to copy the lines with";
  EXPECT_FALSE(runNamed("primitiveSetZuzOdaDededi", {nilOop, byteString(std::string(256, 'Z'))}));
  EXPECT_FALSE(runNamed("primitiveSetZuzOdaDededi", {nilOop, integer(3)}));
  EXPECT_TRUE(runNamed("primitiveSetZuzOdaDededi", {nilOop, byteString("ZuzOdaDededi")}));
  EXPECT_EQ(start(s, {object(m)}), 0);
}

}  // namespace
