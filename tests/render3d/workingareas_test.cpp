// The working areas: pools too small stop the run with a code naming them,
// and a larger area renders the same picture; areas moved by a full
// collection or damaged by the image between calls change nothing.
#include "objectmemory/collector.h"
#include "tests/render3d/rasterfixture.h"

namespace {

class WorkingAreasTest : public RasterFixture {
 public:
  // A row of interlocking triangles over the whole destination, with shading and overlaps.
  static Mesh scene() {
    Mesh m;
    uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    for (int i = 0; i < 6; i++) {
      double x = 1 + 5 * i;
      float z = 0.1f * static_cast<float>(i % 3);
      m.vertices.push_back(Mesh::at(x, 2, z, colours[i % 4], Width, Height));
      m.vertices.push_back(Mesh::at(x + 8, 14 + i, 0.5f - z, colours[(i + 1) % 4], Width, Height));
      m.vertices.push_back(Mesh::at(x - 1, 29, z, colours[(i + 2) % 4], Width, Height));
      uint32_t b = static_cast<uint32_t>(3 * i);
      m.triangles.insert(m.triangles.end(), {b + 1, b + 2, b + 3});
    }
    return m;
  }
  std::vector<uint32_t> reference() {
    oop dest = destination();
    EXPECT_EQ(render(state(AreaSizes::roomy(), dest), {object(scene())}), 0);
    return pixels(dest);
  }
  static uint32_t *headerOf(oop s, int area) {
    return reinterpret_cast<uint32_t *>(firstByteOf(fetchPointer(s, area)));
  }
};

// Each area too small answers its code, before the run corrupts anything;
// enlarged, the same call draws the reference picture.
TEST_F(WorkingAreasTest, SmallAreasStopTheRunAndLargerOnesFinishIt) {
  std::vector<uint32_t> expected = reference();
  struct Case {
    AreaSizes sizes;
    int32_t code;
  } cases[] = {
      {AreaSizes::forRecords(1, 500, 500, 500, 500), 0x10002}, {AreaSizes::forRecords(500, 1, 500, 500, 500), 0x10001},
      {AreaSizes::forRecords(500, 500, 2, 500, 500), 0x40003}, {AreaSizes::forRecords(500, 500, 500, 1, 500), 0x20004},
      {AreaSizes::forRecords(500, 500, 500, 500, 1), 0x10005},
  };
  for (const Case &c : cases) {
    oop dest = destination();
    oop s = state(c.sizes, dest);
    EXPECT_EQ(render(s, {object(scene())}), c.code);
    // The image enlarges the named area and calls again; the run starts over.
    AreaSizes bigger = c.sizes;
    int32_t *grow[] = {&bigger.faces, &bigger.edges, &bigger.attributes, &bigger.table, &bigger.added};
    int32_t code = c.code;
    for (int round = 0; code > 0 && round < 20; round++) {
      int area = code == 0x10002 ? 0 : code == 0x10001 ? 1 : code == 0x40003 ? 2 : code == 0x20004 ? 3 : 4;
      *grow[area] = 2 * *grow[area];
      storePointer(s, area, bytesSized(*grow[area]));
      code = render(s, {object(scene())});
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pixels(dest), expected) << "after code " << c.code;
  }
}

// An edge pool of one record answers before anything is drawn.
TEST_F(WorkingAreasTest, EdgePoolOfOneStopsBeforeDrawing) {
  oop dest = destination();
  EXPECT_EQ(render(state(AreaSizes::forRecords(10, 1, 50, 50, 50), dest), {object(scene())}), 0x10001);
  EXPECT_EQ(countOf(dest, 0), static_cast<size_t>(Width * Height));
}

// A face's V1->V2 edge is made when its V0->V1 edge ends, after the checks
// at its start: with room for exactly two edges it must stop there too.
TEST_F(WorkingAreasTest, ThirdEdgeOfAFaceIsCheckedForRoom) {
  Mesh m = triangleMesh({4, 2, 0xFFFF0000u}, {20, 10, 0xFFFF0000u}, {8, 28, 0xFFFF0000u});
  EXPECT_EQ(render(state(AreaSizes::forRecords(4, 2, 10, 10, 10), destination()), {object(m)}), 0x10001);
  EXPECT_EQ(render(state(AreaSizes::forRecords(4, 3, 10, 10, 10), destination()), {object(m)}), 0);
}

// Header words the image can write (capacities, counts, free lists) are
// derived again at every start; a wrong magic answers -1.
TEST_F(WorkingAreasTest, DamagedHeadersBetweenCallsChangeNothing) {
  std::vector<uint32_t> expected = reference();
  oop dest = destination();
  oop s = state(AreaSizes::forRecords(20, 40, 60, 40, 40), dest);
  oop o = object(scene());
  ASSERT_EQ(render(s, {o}), 0);
  for (int area = 0; area < 5; area++) {
    uint32_t *h = headerOf(s, area);
    h[2] = 0x7FFFFFFF, h[3] = 3, h[4] = 0x12345, h[5] = 0xFFFFFFF0u;
  }
  uint32_t *bits = reinterpret_cast<uint32_t *>(firstByteOf(fetchPointer(dest, 0)));
  std::fill(bits, bits + Width * Height, 0u);
  ASSERT_EQ(start(s, {o}), 0);
  EXPECT_EQ(pixels(dest), expected);
  for (int area = 0; area < 6; area++) {
    uint32_t saved = headerOf(s, area)[0];
    headerOf(s, area)[0] = 0x41414141u;
    EXPECT_EQ(start(s, {o}), -1) << "area " << area;
    headerOf(s, area)[0] = saved;
  }
  EXPECT_EQ(start(s, {o}), 0);
  // A capacity word claiming more than the area holds is not believed.
  oop small = state(AreaSizes::forRecords(1, 2, 60, 40, 40), dest);
  ASSERT_EQ(render(small, {o}), 0x10002);
  for (int area = 0; area < 5; area++) headerOf(small, area)[2] = 1000;
  EXPECT_EQ(start(small, {o}), 0x10002);
}

// The state has ten slots; one with seven is refused at initialisation rather than read past at the start.
TEST_F(WorkingAreasTest, StateNeedsAllTenSlots) {
  oop full = state(AreaSizes::roomy(), nilOop);
  oop seven = allocate(splObj(ClassArray), 7);
  for (uint32_t i = 0; i < 7; i++) storePointer(seven, i, fetchPointer(full, i));
  EXPECT_FALSE(initialise(seven));
  EXPECT_FALSE(runNamed("b3dStartRasterizer", {nilOop, seven, arrayOf({}), arrayOf({})}));
  EXPECT_TRUE(initialise(full));
}

// Slots of the wrong kind fail the start before anything is written; no state at all answers -1.
TEST_F(WorkingAreasTest, MalformedStatesAreRefused) {
  oop o = object(scene());
  const struct {
    uint32_t slot;
    oop value;
  } cases[] = {
      {0, integer(4)},        {1, arrayOf({})}, {2, bytesSized(39)}, {3, bytesSized(131)}, {4, nilOop},
      {5, bytesSized(15)},    {6, nilOop},      {6, bytesSized(64)}, {7, words({0})},      {8, bytesSized(128)},
      {9, arrayOf({nilOop})}, {9, integer(0)},
  };
  for (const auto &c : cases) {
    oop s = state(AreaSizes::roomy(), destination());
    ASSERT_TRUE(initialise(s));
    storePointer(s, c.slot, c.value);
    EXPECT_EQ(start(s, {o}), -2) << "slot " << c.slot;
  }
  oop s = state(AreaSizes::roomy(), destination());
  ASSERT_TRUE(initialise(s));
  EXPECT_EQ(start(s, {o}), 0);
  ASSERT_TRUE(runNamed("b3dStartRasterizer", {nilOop, nilOop, arrayOf({}), arrayOf({o})}));
  EXPECT_EQ(smallIntValue(result), -1);
  EXPECT_FALSE(runNamed("b3dStartRasterizer", {nilOop, s, integer(0), arrayOf({o})}));
  EXPECT_TRUE(runNamed("b3dStartRasterizer", {nilOop, s, nilOop, arrayOf({o})})) << "nil: no textures";
  EXPECT_FALSE(runNamed("b3dStartRasterizer", {nilOop, s, arrayOf({}), o}));
}

// A full collection moves every object between two calls; the second call renders the same picture.
TEST_F(WorkingAreasTest, AreasMovedByAFullCollectionRenderTheSame) {
  std::vector<uint32_t> expected = reference();
  oop garbage = words(std::vector<uint32_t>(1 << 16));
  (void)garbage;
  oop dest = destination();
  oop s = state(AreaSizes::roomy(), dest);
  oop o = object(scene());
  ASSERT_TRUE(initialise(s));
  oop scene = arrayOf({s, o, dest});
  std::vector<oop> before;
  for (int i = 0; i < 6; i++) before.push_back(fetchPointer(s, i));
  protect(scene);
  collectAll();
  scene = unprotect();
  s = fetchPointer(scene, 0), o = fetchPointer(scene, 1), dest = fetchPointer(scene, 2);
  for (int i = 0; i < 6; i++) ASSERT_NE(fetchPointer(s, i), before[i]) << "area " << i << " did not move";
  ASSERT_EQ(start(s, {o}), 0);
  EXPECT_EQ(pixels(dest), expected);
  // Once more after a collection in the middle of a stop-and-resume.
  storePointer(s, 0, bytesSized(104));
  ASSERT_TRUE(initialise(s));
  EXPECT_EQ(start(s, {o}), 0x10002);
  protect(scene);
  collectAll();
  scene = unprotect();
  s = fetchPointer(scene, 0), o = fetchPointer(scene, 1), dest = fetchPointer(scene, 2);
  storePointer(s, 0, bytesSized(104 + 80 * 40));
  ASSERT_TRUE(initialise(s));
  uint32_t *bits = reinterpret_cast<uint32_t *>(firstByteOf(fetchPointer(dest, 0)));
  std::fill(bits, bits + Width * Height, 0u);
  ASSERT_EQ(start(s, {o}), 0);
  EXPECT_EQ(pixels(dest), expected);
}

}  // namespace
