// Walking the heap by class or object by object, and points-to.
#include "objectmemory/collector.h"
#include "tests/storage/storagefixture.h"

namespace {

using HeapWalkTest = StorageFixture;

TEST_F(HeapWalkTest, InstancesComeInAddressOrder) {
  oop cls = makeClass(FormatFixed, 1);
  EXPECT_FALSE(run(77, {cls})) << "no instance yet";
  oop first = allocate(cls, 0);
  // An object of another class between the two instances, which the walk by class has to step
  // over.
  arrayOf({});
  oop second = allocate(cls, 0);
  ASSERT_TRUE(run(77, {cls}));
  EXPECT_EQ(result, first);
  ASSERT_TRUE(run(78, {first}));
  EXPECT_EQ(result, second);
  // The walk by class ends in failure, whereas the walk over all objects in the next test ends by
  // answering 0.
  EXPECT_FALSE(run(78, {second}));
  EXPECT_FALSE(run(78, {integer(3)}));
}

TEST_F(HeapWalkTest, ObjectsWalkToZeroAfterTheLast) {
  ASSERT_TRUE(run(138, {nilOop}));
  EXPECT_EQ(result, firstObject());
  oop last = arrayOf({});
  ASSERT_TRUE(run(139, {result}));
  EXPECT_EQ(result, nextObject(firstObject()));
  // The walk ends with the most recent object.
  oop obj = firstObject();
  // The step limit keeps a walk that never reaches its end from hanging the test. obj advances
  // only on a nonzero answer, so it is left on the last object while result holds the final 0.
  uint32_t steps = 0;
  while (run(139, {obj}) && result != integer(0) && steps++ < 1000000) obj = result;
  EXPECT_EQ(obj, last);
  EXPECT_EQ(result, integer(0));
  EXPECT_FALSE(run(139, {integer(0)}));
}

TEST_F(HeapWalkTest, PointsToSearchesLiveFieldsOnly) {
  oop s = byteString("x");
  struct Row {
    const char *what;
    oop receiver, value;
    bool found;
  };
  oop chunk = stackChunk(6, 1);
  storePointer(chunk, ChunkFirstSlot + 1, s);
  storePointer(chunk, ChunkFirstSlot + 2, trueOop);
  // The word object holds the same bits as the reference to s, yet its words are data and must not
  // match. A SmallInteger receiver has no fields, and the primitive answers false for it instead
  // of failing.
  for (const Row &row : std::vector<Row>{
           {"array element", arrayOf({integer(1), s}), s, true},
           {"absent", arrayOf({integer(1)}), s, false},
           {"chunk up to its top", chunk, s, true},
           {"chunk above its top", chunk, trueOop, false},
           {"raw words", wordObject({s}), s, false},
           {"SmallInteger receiver", integer(5), integer(5), false},
       }) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(run(132, {row.receiver, row.value}));
    EXPECT_EQ(result, row.found ? trueOop : falseOop);
  }
}

}  // namespace
