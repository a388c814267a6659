// The module's rasteriser against the reference depth buffer, per pixel, on
// seeded random scenes: loose triangles that cross each other in depth (some
// degenerate), meshes of triangles or quads that share edges, convex
// polygons, Gouraud colours and wrapped bilinear textures of power-of-two and
// other sizes. Coverage must match exactly; colours lie within the bounds the
// reference states for each pixel (one unit around the Gouraud value anywhere
// within a pixel of the sample point, and for textures the range of the
// texels those coordinates reach, scaled by the shaded channel in sixteenths,
// and for perspective the straight steps inside a span's chunks); where two
// faces' depths come within one and a half columns' change of depth of each
// other only coverage is compared.
#include <algorithm>
#include <set>

#include "tests/render3dmodel/scene.h"

namespace render3dmodel {
namespace {

Texture gradientTexture(int32_t width, int32_t height, uint32_t blue) {
  Texture t{width, height, {}};
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++)
      t.texels.push_back(0xFF000000u | uint32_t(x * 255 / std::max(width - 1, 1)) << 16 |
                         uint32_t(y * 255 / std::max(height - 1, 1)) << 8 | blue);
  return t;
}

// A clip-space vertex from normalised device coordinates and w.
Vertex clipVertex(double x, double y, double z, double w, uint32_t colour, double s, double t) {
  Vertex v;
  v.raster = {static_cast<float>(x * w), static_cast<float>(y * w), static_cast<float>(z * w), static_cast<float>(w)};
  v.colour = colour;
  v.s = static_cast<float>(s), v.t = static_cast<float>(t);
  return v;
}

uint32_t opaque(Rng &r) { return 0xFF000000u | static_cast<uint32_t>(r.next() & 0xFFFFFF); }

// Loose triangles around random centres, each on its own tilted plane.
SceneObject looseTriangles(Rng &r, int32_t count) {
  SceneObject o;
  for (int32_t i = 0; i < count; i++) {
    double cx = r.uniform(-0.9, 0.9), cy = r.uniform(-0.9, 0.9), size = r.uniform(0.1, 0.9);
    for (int k = 0; k < 3; k++) {
      double x = std::clamp(cx + r.uniform(-size, size), -1.0, 1.0), y = std::clamp(cy + r.uniform(-size, size), -1.0, 1.0);
      o.vertices.push_back(clipVertex(x, y, r.uniform(-0.9, 0.9), r.uniform(1, 2.5), opaque(r), r.uniform(0, 2),
                                      r.uniform(0, 2)));
      o.indices.push_back(uint32_t(o.vertices.size()));
    }
    if (r.chance(10)) {
      // Degenerate: the third corner halfway along the first edge.
      Vertex &c = o.vertices.back();
      const Vertex &a = o.vertices[o.vertices.size() - 3], &b = o.vertices[o.vertices.size() - 2];
      for (int k = 0; k < 4; k++) c.raster[k] = (a.raster[k] + b.raster[k]) / 2;
    }
  }
  return o;
}

// A bent grid of quads, two triangles each, sharing its vertices.
SceneObject mesh(Rng &r, int32_t columns, int32_t rows) {
  SceneObject o;
  double x0 = r.uniform(-1, 0), y0 = r.uniform(-1, 0), x1 = r.uniform(x0 + 0.3, 1), y1 = r.uniform(y0 + 0.3, 1);
  double z0 = r.uniform(-0.8, 0.8), tiltX = r.uniform(-0.3, 0.3), tiltY = r.uniform(-0.3, 0.3);
  for (int32_t j = 0; j <= rows; j++)
    for (int32_t i = 0; i <= columns; i++) {
      double u = double(i) / columns, v = double(j) / rows;
      double bump = r.uniform(-0.05, 0.05);
      o.vertices.push_back(clipVertex(x0 + u * (x1 - x0) + r.uniform(-0.02, 0.02), y0 + v * (y1 - y0),
                                      std::clamp(z0 + tiltX * u + tiltY * v + bump, -0.95, 0.95), 1 + u * r.uniform(0, 1),
                                      opaque(r), u, v));
    }
  auto at = [&](int32_t i, int32_t j) { return uint32_t(j * (columns + 1) + i + 1); };
  o.type = r.chance(50) ? QuadsType : TrianglesType;
  for (int32_t j = 0; j < rows; j++)
    for (int32_t i = 0; i < columns; i++) {
      if (o.type == QuadsType) {
        for (uint32_t index : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}) o.indices.push_back(index);
        continue;
      }
      for (uint32_t index : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
        o.indices.push_back(index);
    }
  return o;
}

// A convex polygon of 3 to 9 corners around an ellipse, as clipping leaves.
SceneObject polygon(Rng &r) {
  SceneObject o;
  o.type = PolygonType;
  int32_t corners = r.range(3, 9);
  double cx = r.uniform(-0.6, 0.6), cy = r.uniform(-0.6, 0.6), rx = r.uniform(0.1, 0.5), ry = r.uniform(0.1, 0.5);
  double start = r.uniform(0, 6.283), z = r.uniform(-0.5, 0.5), tilt = r.uniform(-0.4, 0.4);
  for (int32_t k = 0; k < corners; k++) {
    double a = start + 6.283185307 * k / corners, x = cx + rx * std::cos(a), y = cy + ry * std::sin(a);
    o.vertices.push_back(clipVertex(x, y, z + tilt * (x - cx), r.uniform(1, 2), opaque(r), x + 1, y + 1));
  }
  return o;
}

Scene randomScene(Rng &r) {
  Scene s;
  s.width = r.range(40, 120), s.height = r.range(30, 90);
  s.textures = {gradientTexture(16, 16, 0x40), gradientTexture(3, 5, 0xC0), gradientTexture(8, 4, 0x80)};
  int32_t objects = r.range(1, 4);
  for (int32_t i = 0; i < objects; i++) {
    int32_t kind = r.range(0, 9);
    SceneObject o = kind < 2 ? polygon(r) : kind < 6 ? looseTriangles(r, r.range(1, 10)) : mesh(r, r.range(1, 5), r.range(1, 4));
    o.textureIndex = r.chance(50) ? r.range(1, 3) : 0;
    s.objects.push_back(o);
  }
  return s;
}

// The module mapped every vertex to the window as the reference does.
void expectWindowMapping(const ModuleRender &render, const Scene &scene, const std::string &what) {
  Viewport vp{0, 0, scene.width, scene.height};
  for (size_t i = 0; i < scene.objects.size(); i++) {
    std::vector<WindowVertex> got = render.windowVertices(i);
    for (size_t k = 0; k < scene.objects[i].vertices.size(); k++) {
      WindowVertex expected = toWindow(scene.objects[i].vertices[k], vp);
      const WindowVertex &g = got[k + 1];
      std::string at = what + " object " + std::to_string(i) + " vertex " + std::to_string(k + 1);
      EXPECT_LE(std::abs(g.fx - expected.fx), 2) << at;
      EXPECT_LE(std::abs(g.fy - expected.fy), 2) << at;
      EXPECT_TRUE(near(g.z, expected.z, 1e-5) && near(g.invW, expected.invW, 1e-5)) << at;
      EXPECT_TRUE(near(g.x, g.fx / 4096.0, 1e-6) && near(g.y, g.fy / 4096.0, 1e-6)) << at;
    }
  }
}

using RasterTest = CompareFixture;

TEST_F(RasterTest, RandomScenesAgreeWithTheReference) {
  Rng r(71);
  int64_t covered = 0, compared = 0;
  std::set<int64_t> codes;  // every area starts with room for one record
  for (int trial = 0; trial < 60; trial++) {
    Scene scene = randomScene(r);
    ModuleRender render(*this, scene);
    std::string what = "scene " + std::to_string(trial);
    ASSERT_TRUE(render.build(Capacities{})) << what << ": " << render.message;
    ASSERT_TRUE(render.render()) << what << ": " << render.message;
    expectWindowMapping(render, scene, what);
    Comparison c = compareWithReference(render, scene);
    EXPECT_EQ(c.differences, "") << what;
    covered += c.covered, compared += c.compared;
    codes.insert(render.codes.begin(), render.codes.end());
    reclaim();
  }
  EXPECT_GT(compared, covered * 2 / 3) << "crossings should leave most colours to check";
  EXPECT_EQ(codes, (std::set<int64_t>{0x10001, 0x10002, 0x10005, 0x20004, 0x40003}))
      << "each area, too small at first, stops a run and is enlarged";
}

TEST_F(RasterTest, AFullAreaStopsTheRunBeforeItDrawsAndTheNextRunStartsOver) {
  Rng r(72);
  Scene scene = randomScene(r);
  scene.objects = {looseTriangles(r, 6)};
  ModuleRender render(*this, scene);
  Capacities roomy{64, 64, 64, 64, 64};
  roomy.edges = 1;
  ASSERT_TRUE(render.build(roomy)) << render.message;
  std::vector<uint32_t> before = render.pixels();
  EXPECT_EQ(render.startOnce(), 0x10001);
  EXPECT_EQ(render.pixels(), before) << "nothing is drawn before the edge pool is found too small";
  ASSERT_TRUE(render.render()) << render.message;
  EXPECT_EQ(compareWithReference(render, scene).differences, "");
}

TEST_F(RasterTest, ObjectsMovedByTheCollectorAreFoundAgain) {
  Rng r(73);
  Scene scene = randomScene(r);
  // Garbage below the scene, so that compaction slides every object down.
  allocate(splObj(ClassBitmap), 100000);
  ModuleRender render(*this, scene);
  ASSERT_TRUE(render.build(Capacities{4, 4, 4, 4, 4})) << render.message;
  ASSERT_TRUE(render.render()) << render.message;
  std::vector<uint32_t> first = render.pixels();
  ASSERT_EQ(compareWithReference(render, scene).differences, "");

  oop roots = render.roots();
  protect(roots);
  collectAll();
  oop moved = unprotect();
  ASSERT_NE(moved, roots) << "the collection should have moved the scene";
  render.setRoots(moved);
  render.clearDestination();
  EXPECT_EQ(render.startOnce(), 0);
  EXPECT_EQ(render.pixels(), first) << "the moved scene renders as before";
}

TEST_F(RasterTest, DamagedAreasAndObjectsNeitherBreakTheHeapNorTheNextRun) {
  // Words of the working areas and primitive objects overwritten as an image
  // could: the run may stop, fail or draw anything, but the heap stays sound,
  // the textures untouched, and a scene built afresh renders as before.
  Rng r(74);
  Scene scene = randomScene(r);
  scene.objects.push_back(looseTriangles(r, 6));
  scene.objects.back().textureIndex = 2;
  ModuleRender render(*this, scene);
  ASSERT_TRUE(render.build(Capacities{64, 64, 64, 64, 64})) << render.message;
  ASSERT_TRUE(render.render()) << render.message;
  std::vector<uint32_t> pixels = render.pixels();
  std::vector<std::vector<uint32_t>> texels;
  for (uint32_t i = 0; i < fieldCountOf(render.textures()); i++)
    texels.push_back(wordsOf(fetchPointer(fetchPointer(render.textures(), i), 0)));
  for (int trial = 0; trial < 400; trial++) {
    size_t target = size_t(r.range(0, int32_t(6 + scene.objects.size()) - 1));
    oop victim = target < 6 ? fetchPointer(render.state(), uint32_t(target)) : render.object(target - 6);
    uint32_t *w = wordPointer(victim), size = fieldCountOf(victim);
    for (int k = r.range(1, 4); k > 0; k--) {
      uint32_t at = uint32_t(r.next() % (r.chance(60) ? std::min(size, 40u) : size));
      w[at] = r.chance(30) ? uint32_t(r.next()) : r.chance(50) ? uint32_t(r.range(0, 100)) : w[r.next() % size];
    }
    render.startOnce();
    oop bad = 0;
    const char *problem = checkHeap(&bad);
    ASSERT_EQ(problem, nullptr) << "trial " << trial << " damaging " << target << ": " << problem;
  }
  for (uint32_t i = 0; i < texels.size(); i++)
    EXPECT_EQ(wordsOf(fetchPointer(fetchPointer(render.textures(), i), 0)), texels[i]) << "texture " << i;
  ModuleRender fresh(*this, scene);
  ASSERT_TRUE(fresh.build(Capacities{64, 64, 64, 64, 64})) << fresh.message;
  ASSERT_TRUE(fresh.render()) << fresh.message;
  EXPECT_EQ(fresh.pixels(), pixels);
}

Vertex rasterVertex(double x, double y, double z, double w, uint32_t colour) {
  Vertex v;
  v.raster = {x, y, z, w};
  v.colour = colour;
  return v;
}

// Two pairs of faces from random scenes, cut down to what showed a fault:
// a small face whose depth line meets the large face's in front of it left
// of the small face's own left edge. The span was cut there, and the small
// face drawn over pixels it does not cover (one and three columns).
TEST_F(RasterTest, AFaceIsNeverDrawnLeftOfItsOwnEdge) {
  struct Pair {
    int32_t width, height;
    Vertex vertices[6];
  };
  const Pair pairs[] = {
      {100, 72, {rasterVertex(-0.12079218, -0.276408583, -0.202967271, 1, 0xff8eae7c),
                 rasterVertex(0.0983796343, 0.0621221364, -0.224123776, 1.19274056, 0xff1fac55),
                 rasterVertex(-0.124792531, 0.0520835295, -0.0762421265, 1, 0xff460165),
                 rasterVertex(1.23301327, -1.18546915, 0.873715213, 1.23301327, 0xff15c4c3),
                 rasterVertex(-0.617790937, -1.21437502, 0.626102722, 1.21437508, 0xff3a0653),
                 rasterVertex(-0.570143342, -0.0117699178, -0.657842201, 1.41086682, 0xffc740d7)}},
      {69, 47, {rasterVertex(1.15979505, 0.118762299, 0.0133604373, 1.75633942, 0xff6afc0f),
                rasterVertex(0.791957676, 0.154342428, -0.848413818, 1.04641233, 0xff2d0370),
                rasterVertex(1.70789158, 0.0760134757, -0.390568342, 2.32958624, 0xff28edc7),
                rasterVertex(0.478430212, 0.122062862, 0.581127399, 1.67322108, 0xffe91414),
                rasterVertex(1.14833367, 0.19662267, -0.758830926, 1.4408249, 0xff10b156),
                rasterVertex(2.17312074, 0.221049145, 1.46940095, 2.33125884, 0xff746584)}},
  };
  for (const Pair &pair : pairs) {
    Scene scene;
    scene.width = pair.width, scene.height = pair.height;
    SceneObject o;
    o.vertices.assign(std::begin(pair.vertices), std::end(pair.vertices));
    o.indices = {1, 2, 3, 4, 5, 6};
    scene.objects = {o};
    ModuleRender render(*this, scene);
    ASSERT_TRUE(render.build(Capacities{8, 8, 8, 8, 8})) << render.message;
    ASSERT_TRUE(render.render()) << render.message;
    EXPECT_EQ(compareWithReference(render, scene, 0).differences, "") << pair.width << "x" << pair.height;
    reclaim();
  }
}

}  // namespace
}  // namespace render3dmodel
