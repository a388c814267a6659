// Loading vertex and index buffers, depth keys and the walk for triangles
// that cross the view volume: every start, count and index checked.
#include "tests/render3d/render3dfixture.h"

namespace {

// Runs the vertex, index, depth-key and clip-walk primitives by name on small heap arrays and
// compares both the answer and the words left in the arrays. An argument list starts with a nil
// receiver, and the answer of the latest successful call is read through intResult() or result.
// Refused calls are gathered in tables and run against the same arrays, so a stray write by one of
// them shows in a later comparison. Vertex and index arrays are filled from a zero-based start,
// while index values and the positions answered count from one.
class BuffersTest : public Render3DFixture {
 public:
  static oop floats(std::initializer_list<float> values) { return floatArray(Floats(values)); }
};

TEST_F(BuffersTest, LoadVertexBufferFillsFromTheArraysOrTheDefault) {
  oop buffer = vertexBuffer({}, 3);
  TestVertex defaults;
  defaults.normal = {0, 0, 1}, defaults.texture = {0.5f, 0.25f}, defaults.colour = 0xFF112233u;
  // Raster words in the defaults are set to 7 so that the last check can tell whether they get
  // copied along with the other fields.
  defaults.raster = {7, 7, 7, 7};
  oop positions = floats({1, 2, 3, 4, 5, 6});
  oop colours = words({0xAABBCCDDu, 0x01020304u});
  // Start 1 with count 2 fills slots 1 and 2 and leaves slot 0 alone. Positions and colours come
  // from their arrays; the two nil arrays make normals and texture coordinates come from the
  // default vertex.
  ASSERT_TRUE(runNamed("b3dLoadVertexBuffer", {nilOop, buffer, integer(1), positions, nilOop, colours, nilOop,
                                               integer(2), vertexBuffer({defaults})}));
  EXPECT_EQ(intResult(), 2);
  EXPECT_EQ(vertexAt(buffer, 0).words(), TestVertex().words());
  TestVertex second = vertexAt(buffer, 2);
  EXPECT_EQ(second.position, (std::array<float, 3>{4, 5, 6}));
  EXPECT_EQ(second.normal, defaults.normal);
  EXPECT_EQ(second.texture, defaults.texture);
  EXPECT_EQ(second.colour, 0x01020304u);
  EXPECT_EQ(second.raster, (std::array<float, 4>{0, 0, 0, 0})) << "words not loaded stay";
}

TEST_F(BuffersTest, LoadVertexBufferRefusesShortArraysWithoutWriting) {
  oop buffer = vertexBuffer({}, 2);
  oop defaults = vertexBuffer({TestVertex()});
  oop positions = floats({1, 2, 3, 4, 5, 6});
  // In order: start 1 plus count 2 passes the 2 vertices; 5 position floats where 6 are needed; 3
  // normal floats for 2 vertices; one colour for two; a default vertex of a single word; a
  // negative start.
  const std::vector<oop> calls[] = {
      {nilOop, buffer, integer(1), positions, nilOop, nilOop, nilOop, integer(2), defaults},
      {nilOop, buffer, integer(0), floats({1, 2, 3, 4, 5}), nilOop, nilOop, nilOop, integer(2), defaults},
      {nilOop, buffer, integer(0), positions, floats({1, 2, 3}), nilOop, nilOop, integer(2), defaults},
      {nilOop, buffer, integer(0), positions, nilOop, words({1}), nilOop, integer(2), defaults},
      {nilOop, buffer, integer(0), positions, nilOop, nilOop, nilOop, integer(2), words({0})},
      {nilOop, buffer, integer(-1), positions, nilOop, nilOop, nilOop, integer(2), defaults},
  };
  for (const std::vector<oop> &call : calls) {
    EXPECT_FALSE(runNamed("b3dLoadVertexBuffer", call));
    // Two vertices of 16 words each, all still zero.
    EXPECT_EQ(wordsIn(buffer), std::vector<uint32_t>(32, 0));
  }
}

// Start, count and the destination's size are checked before anything is copied; a value outside 1..maximum
// stops the copy there.
TEST_F(BuffersTest, LoadIndexArrayChecksBoundsAndValues) {
  oop destination = words(std::vector<uint32_t>(5, 0));
  // Start 2 plus count 3 exactly fills the 5 words. The last argument, 10, is added to each value,
  // so 1, 3, 2 arrive as 11, 13, 12; the maximum of 3 applies to the values before that addition.
  ASSERT_TRUE(runNamed("b3dLoadIndexArray",
                       {nilOop, destination, integer(2), words({1, 3, 2}), integer(3), integer(3), integer(10)}));
  EXPECT_EQ(wordsIn(destination), (std::vector<uint32_t>{0, 0, 11, 13, 12}));
  // The fourth call copies nothing, yet start 6 in a 5-word destination is still refused.
  const std::vector<oop> refused[] = {
      {nilOop, destination, integer(3), words({1, 1, 1}), integer(3), integer(3), integer(0)},
      {nilOop, destination, integer(0), words({1, 1}), integer(3), integer(3), integer(0)},
      {nilOop, destination, integer(-1), words({1}), integer(1), integer(3), integer(0)},
      {nilOop, destination, integer(6), words({}), integer(0), integer(3), integer(0)},
      {nilOop, destination, integer(0), words({1}), integer(-1), integer(3), integer(0)},
  };
  for (const std::vector<oop> &call : refused) {
    EXPECT_FALSE(runNamed("b3dLoadIndexArray", call));
    EXPECT_EQ(wordsIn(destination), (std::vector<uint32_t>{0, 0, 11, 13, 12}));
  }
  // 2 is stored, 4 exceeds the maximum of 3 and ends the copy, so slot 1 keeps its 0 and the valid
  // 1 after it is not reached.
  EXPECT_FALSE(runNamed("b3dLoadIndexArray",
                        {nilOop, destination, integer(0), words({2, 4, 1}), integer(3), integer(3), integer(0)}));
  EXPECT_EQ(wordsIn(destination), (std::vector<uint32_t>{2, 0, 11, 13, 12})) << "entries before the bad one stay";
  EXPECT_FALSE(
      runNamed("b3dLoadIndexArray", {nilOop, destination, integer(0), words({0}), integer(1), integer(3), integer(0)}));
}

TEST_F(BuffersTest, DepthKeysOverVerticesAndIndexes) {
  // The keys are z / w: 4 / 2 = 2 and 30 / 1 = 30. The second vertex has w = 0, and its z of -3
  // serves as the key undivided.
  oop buffer = vertexBuffer(
      {TestVertex::atRaster(0, 0, 4, 2), TestVertex::atRaster(0, 0, -3, 0), TestVertex::atRaster(0, 0, 30, 1)});
  oop indexes = words({3, 0, 1, 3});
  // Types 1 and 3 go over the vertices, so vertex 2 wins with -3. Type 5 follows the indexes 3, 0,
  // 1, 3: the 0 is skipped and vertex 1 gives 2 at index position 3, not vertex number 1. Type 6
  // sees only vertex 3, whose 30 is not below the limit of 10, so the answers are 10 and position
  // 0, the same as for no indexes at all.
  struct Case {
    int32_t type, indexCount;
    double minZ;
    int32_t position;
  } cases[] = {{1, 0, -3, 2}, {3, 0, -3, 2}, {5, 4, 2, 3}, {6, 2, 10, 0}, {4, 0, 10, 0}};
  for (const Case &c : cases) {
    std::vector<oop> args = {nilOop, integer(c.type), buffer, integer(3), indexes, integer(c.indexCount)};
    ASSERT_TRUE(runNamed("b3dComputeMinZ", args));
    EXPECT_EQ(floatValue(result), c.minZ) << "type " << c.type;
    ASSERT_TRUE(runNamed("b3dComputeMinIndexZ", args));
    EXPECT_EQ(intResult(), c.position) << "type " << c.type;
  }
  // Index values beyond the vertex count, counts beyond the arrays and unknown types fail.
  const std::vector<oop> refused[] = {
      {nilOop, integer(5), buffer, integer(2), indexes, integer(4)},
      {nilOop, integer(5), buffer, integer(3), indexes, integer(5)},
      {nilOop, integer(1), buffer, integer(4), indexes, integer(0)},
      {nilOop, integer(7), buffer, integer(3), indexes, integer(4)},
      {nilOop, integer(0), buffer, integer(3), indexes, integer(4)},
  };
  for (const std::vector<oop> &call : refused) {
    EXPECT_FALSE(runNamed("b3dComputeMinZ", call));
    EXPECT_FALSE(runNamed("b3dComputeMinIndexZ", call));
  }
}

TEST_F(BuffersTest, NextClippedTriangleSkipsInsideAndZeroesOutside) {
  std::vector<TestVertex> vertices = {TestVertex::atRaster(0, 0, 0, 1),    TestVertex::atRaster(0.5f, 0, 0, 1),
                                      TestVertex::atRaster(0, 0.5f, 0, 1), TestVertex::atRaster(2, 0, 0, 1),
                                      TestVertex::atRaster(3, 1, 0, 1),    TestVertex::atRaster(2, 2, 0, 1)};
  oop buffer = vertexBuffer(vertices);
  // Stores the clip flags in the vertices before the walk, whose own arguments carry no clip mask.
  ASSERT_TRUE(runNamed("b3dDetermineClipFlags", {nilOop, buffer, integer(6)}));
  // Inside, a 0 entry, wholly right of x = w, crossing.
  oop indexes = words({1, 2, 3, 0, 4, 5, 4, 5, 6, 1, 2, 4});
  // The walk passes the inside triangle at 1 and the one with a 0 entry at 4, overwrites the one
  // at 7 with zeros in place, and answers 10, the one-based position where the crossing triangle
  // starts.
  ASSERT_TRUE(
      runNamed("b3dPrimitiveNextClippedTriangle", {nilOop, integer(1), buffer, integer(6), indexes, integer(12)}));
  EXPECT_EQ(intResult(), 10);
  EXPECT_EQ(wordsIn(indexes), (std::vector<uint32_t>{1, 2, 3, 0, 4, 5, 0, 0, 0, 1, 2, 4}));
  // A start just past the 12 indexes is valid and answers 0: no triangle left.
  ASSERT_TRUE(
      runNamed("b3dPrimitiveNextClippedTriangle", {nilOop, integer(13), buffer, integer(6), indexes, integer(12)}));
  EXPECT_EQ(intResult(), 0);
  // In order: 13 indexes where the array has 12; start 0, though positions begin at 1; a vertex
  // count of 3 while entries name vertices 4 and 5; 7 vertices in a buffer of 6.
  const std::vector<oop> refused[] = {
      {nilOop, integer(1), buffer, integer(6), indexes, integer(13)},
      {nilOop, integer(0), buffer, integer(6), indexes, integer(12)},
      {nilOop, integer(1), buffer, integer(3), indexes, integer(12)},
      {nilOop, integer(1), buffer, integer(7), indexes, integer(12)},
  };
  for (const std::vector<oop> &call : refused) EXPECT_FALSE(runNamed("b3dPrimitiveNextClippedTriangle", call));
}

}  // namespace
