// A rasteriser on a loaded heap: the state object with its working areas,
// primitive objects built from clip-space vertices, a 32-bit destination
// Form reached through a BitBlt from the one-line span buffer. Pixels are
// read straight from the Form's bits.
#ifndef PLOVEX_TESTS_RENDER3D_RASTERFIXTURE_H
#define PLOVEX_TESTS_RENDER3D_RASTERFIXTURE_H

#include "plugins/ZuzOdaDededi/bitblt.h"
#include "tests/render3d/render3dfixture.h"

// Byte sizes of the working areas: face, edge and attribute pools, edge table, added edges, fill list.
struct AreaSizes {
  int32_t faces, edges, attributes, table, added, fill;
  static AreaSizes roomy() { return {104 + 80 * 255, 68 + 44 * 511, 40 + 16 * 1023, 132 + 4 * 511, 24 + 4 * 511, 16}; }
  static AreaSizes forRecords(int32_t faces, int32_t edges, int32_t attributes, int32_t table, int32_t added) {
    return {24 + 80 * faces, 24 + 44 * edges, 24 + 16 * attributes, 128 + 4 * table, 20 + 4 * added, 16};
  }
};

// A mesh in clip space: vertices and one-based triangle indices.
struct Mesh {
  std::vector<TestVertex> vertices;
  std::vector<uint32_t> triangles;
  int32_t texture = 0;

  // A vertex at window position (x, y) of a width x height viewport, depth z.
  static TestVertex at(double x, double y, float z, uint32_t colour, int32_t width, int32_t height) {
    double cx = (x - (width / 2.0 - 0.5)) / (width / 2.0), cy = -(y - (height / 2.0 - 0.5)) / (height / 2.0);
    TestVertex v = TestVertex::atRaster(static_cast<float>(cx), static_cast<float>(cy), z, 1, colour);
    return v;
  }
};

class RasterFixture : public Render3DFixture {
 protected:
  void SetUp() override {
    Render3DFixture::SetUp();
    if (HasFatalFailure()) return;
    // The span buffer reaches the Form through the BitBlt module.
    ASSERT_NE(namedFunction("loadBitBltFrom", "ZuzOdaDededi"), nullptr);
  }
  void TearDown() override {
    Render3DFixture::TearDown();
    EXPECT_EQ(unloadModule("ZuzOdaDededi"), 1);
  }

 public:
  static const int32_t Width = 32, Height = 32;  // window coordinates of whole pixels are exact in clip space

  // A corner of a triangle on the Width x Height window.
  struct Corner {
    double x, y;
    uint32_t colour;
    float z = 0.5f;
  };
  static Mesh triangleMesh(const Corner &a, const Corner &b, const Corner &c) {
    Mesh m;
    for (const Corner &k : {a, b, c}) m.vertices.push_back(Mesh::at(k.x, k.y, k.z, k.colour, Width, Height));
    m.triangles = {1, 2, 3};
    return m;
  }

  static oop bytesSized(int32_t n) { return allocate(splObj(ClassByteArray), static_cast<uint32_t>(n)); }
  static oop form(oop bits, int32_t width, int32_t height) {
    oop f = allocate(splObj(ClassArray), 8);
    storePointer(f, 0, bits);
    storePointer(f, 1, smallIntFor(width));
    storePointer(f, 2, smallIntFor(height));
    storePointer(f, 3, smallIntFor(32));
    storePointer(f, 5, falseOop);
    storePointer(f, 6, falseOop);
    storePointer(f, 7, smallIntFor(0));
    return f;
  }
  // The state: areas of these sizes, an object table of 16, four texture records, a span buffer of the
  // destination's width and a BitBlt copying it to `destination` (or none when nil).
  static oop state(const AreaSizes &sizes, oop destination, int32_t width = Width) {
    oop s = allocate(splObj(ClassArray), 10);
    const int32_t bytes[6] = {sizes.faces, sizes.edges, sizes.attributes, sizes.table, sizes.added, sizes.fill};
    for (int i = 0; i < 6; i++) storePointer(s, i, bytesSized(bytes[i]));
    storePointer(s, 6, words(std::vector<uint32_t>(16)));
    storePointer(s, 7, bytesSized(4 * 44));
    oop span = words(std::vector<uint32_t>(static_cast<size_t>(width)));
    storePointer(s, 8, span);
    if (destination != nilOop) {
      oop b = allocate(splObj(ClassArray), BbFieldCount);
      storePointer(b, BbDestForm, destination);
      storePointer(b, BbSourceForm, form(span, width, 1));
      storePointer(b, BbRule, smallIntFor(3));
      const uint32_t fields[] = {BbDestX, BbDestY, BbWidth, BbHeight, BbSourceX, BbSourceY, BbClipX, BbClipY};
      const int32_t values[] = {0, 0, width, 1, 0, 0, 0, 0};
      for (int i = 0; i < 8; i++) storePointer(b, fields[i], smallIntFor(values[i]));
      storePointer(b, BbClipWidth, smallIntFor(width));
      storePointer(b, BbClipHeight, smallIntFor(0x3FFFFFFF));
      storePointer(s, 9, b);
    }
    return s;
  }
  static oop destination(int32_t width = Width, int32_t height = Height) {
    return form(words(std::vector<uint32_t>(static_cast<size_t>(width * height))), width, height);
  }
  static oop viewport(int32_t width = Width, int32_t height = Height) {
    oop v = allocate(splObj(ClassArray), 2);
    storePointer(v, 0, NumericsFixture::intPoint(0, 0));
    storePointer(v, 1, NumericsFixture::intPoint(width, height));
    return v;
  }

  // A primitive object of triangles (type 5) for the mesh, or fails the test.
  oop object(const Mesh &mesh, int32_t width = Width, int32_t height = Height) {
    size_t n = mesh.vertices.size(), m = mesh.triangles.size() / 3;
    oop o = words(std::vector<uint32_t>(37 + 16 * n + 3 * m));
    EXPECT_TRUE(runNamed(
        "b3dInitPrimitiveObject",
        {nilOop, o, integer(5), vertexBuffer(mesh.vertices), integer(static_cast<int32_t>(n)), words(mesh.triangles),
         integer(static_cast<int32_t>(mesh.triangles.size())), viewport(width, height), integer(mesh.texture)}));
    return o;
  }
  bool initialise(oop s) { return runNamed("b3dInitializeRasterizerState", {nilOop, s}); }
  // Initialises the state and renders; the result code, or -2 when the primitive failed.
  int32_t render(oop s, const std::vector<oop> &objects, const std::vector<oop> &textures = {}) {
    if (!initialise(s)) return -2;
    return start(s, objects, textures);
  }
  int32_t start(oop s, const std::vector<oop> &objects, const std::vector<oop> &textures = {}) {
    if (!runNamed("b3dStartRasterizer", {nilOop, s, arrayOf(textures), arrayOf(objects)})) return -2;
    return smallIntValue(result);
  }
  static uint32_t pixel(oop form, int32_t x, int32_t y) {
    const uint32_t *bits = reinterpret_cast<const uint32_t *>(firstByteOf(fetchPointer(form, 0)));
    return bits[y * smallIntValue(fetchPointer(form, 1)) + x];
  }
  static std::vector<uint32_t> pixels(oop form) { return wordsIn(fetchPointer(form, 0)); }
  static size_t countOf(oop form, uint32_t colour) {
    oop bits = fetchPointer(form, 0);
    const uint32_t *p = reinterpret_cast<const uint32_t *>(firstByteOf(bits));
    size_t n = 0;
    for (uint32_t i = 0; i < fieldCountOf(bits); i++) n += p[i] == colour;
    return n;
  }
};

#endif
