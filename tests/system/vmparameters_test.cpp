// The VM parameters: all at once, one at a time, and the settable ones.
#include "interpreter/stackdepth.h"
#include "objectmemory/collector.h"
#include "tests/system/systemfixture.h"

namespace {

// Runs primitive 254 with a receiver and zero, one or two arguments, and compares what it leaves
// in result with the globals behind each parameter. With no argument the answer is an Array, with
// one it is a single value, and with two the primitive stores the second and answers what was
// there before. The tests write those globals themselves, so TearDown puts back the collector's
// state and the stack chunk limit before the next test.
class VmParameterTest : public SystemFixture {
 protected:
  void TearDown() override {
    resetCollectorState();
    stackChunkLimit = DefaultStackChunkLimit;
  }

  // Widens either kind of integer answer, SmallInteger or large, so a test need not know which one
  // came back. A value that is no unsigned integer records a failure and reads as 0.
  uint64_t valueOf(oop value) {
    uint64_t out = 0;
    EXPECT_TRUE(unsignedValueOf(value, &out));
    return out;
  }
};

TEST_F(VmParameterTest, AllParametersDescribeTheHeapAndTheCollector) {
  tenureCount = 3;
  youngGCMs = 0x7FFFFFFF;  // beyond a SmallInteger
  extraMemory = 77;
  // Taken before the run and indexed from 0, so entry i belongs to parameter i + 1.
  uint32_t expected[26] = {youngBase - heapBase, freeChunk - heapBase, spaceEnd - heapBase, 0, allocsPerYoungGC,
                           tenureThreshold, fullGCCount, fullGCMs, youngGCCount, youngGCMs, tenureCount, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, youngRootCount, rootOverflowCount, extraMemory, shrinkThreshold,
                           growHeadroom, DefaultStackChunkLimit};
  ASSERT_TRUE(run(254, {nilOop}));
  ASSERT_EQ(classOf(result), splObj(ClassArray));
  ASSERT_EQ(fieldCountOf(result), 26u);
  for (uint32_t i = 0; i < 26; i++) {
    if (i == 3 || i == 1) continue;  // the Array itself was allocated
    EXPECT_EQ(valueOf(fetchPointer(result, i)), expected[i]) << "parameter " << i + 1;
  }
  // The loop compares these two with the globals themselves, so it would accept a changed default;
  // the literals pin parameters 24 and 25.
  EXPECT_EQ(valueOf(fetchPointer(result, 23)), 0x800000u);
  EXPECT_EQ(valueOf(fetchPointer(result, 24)), 0x400000u);
}

TEST_F(VmParameterTest, SingleReadsMatchTheGlobals) {
  extraMemory = 12;
  struct Row {
    int32_t n;
    uint32_t expected;
  };
  for (const Row &row : std::vector<Row>{{1, youngBase - heapBase},
                                         {3, spaceEnd - heapBase},
                                         {5, 4000},
                                         {6, 2000},
                                         {12, 0},
                                         {20, 0},
                                         {21, youngRootCount},
                                         {22, rootOverflowCount},
                                         {23, 12}}) {
    SCOPED_TRACE(row.n);
    ASSERT_TRUE(run(254, {nilOop, smallIntFor(row.n)}));
    EXPECT_EQ(valueOf(result), row.expected);
  }
}

TEST_F(VmParameterTest, SettingAnswersTheOldValue) {
  struct Row {
    int32_t n;
    int32_t value;
    uint32_t *variable;
    uint32_t old;
  };
  // Each row sets a different variable, so no row disturbs the old value a later one expects.
  for (const Row &row : std::vector<Row>{{5, 100, &allocsPerYoungGC, 4000},
                                         {6, 0, &tenureThreshold, 2000},
                                         {23, 5, &extraMemory, extraMemory},
                                         {24, 16777216, &shrinkThreshold, 8388608},
                                         {25, 1, &growHeadroom, 0x400000},
                                         {26, 0, &stackChunkLimit, DefaultStackChunkLimit}}) {
    SCOPED_TRACE(row.n);
    ASSERT_TRUE(run(254, {nilOop, smallIntFor(row.n), smallIntFor(row.value)}));
    EXPECT_EQ(valueOf(result), row.old);
    EXPECT_EQ(*row.variable, static_cast<uint32_t>(row.value));
  }
}

TEST_F(VmParameterTest, RefusesWhatCannotBeReadOrSet) {
  // The first oop is the receiver: the last row therefore passes three arguments, one more than a
  // set takes.
  std::vector<std::vector<oop>> refused = {
      {nilOop, smallIntFor(24)},  // not readable singly
      {nilOop, smallIntFor(25)},
      {nilOop, smallIntFor(0)},
      {nilOop, smallIntFor(27)},
      {nilOop, nilOop},
      {nilOop, smallIntFor(24), smallIntFor(0)},   // only a positive value
      {nilOop, smallIntFor(25), smallIntFor(-4)},
      {nilOop, smallIntFor(1), smallIntFor(5)},    // read-only
      {nilOop, smallIntFor(7), smallIntFor(5)},
      {nilOop, smallIntFor(5), smallIntFor(-1)},   // a count is never negative
      {nilOop, smallIntFor(5), nilOop},
      {nilOop, smallIntFor(26), smallIntFor(-1)},
      {nilOop, smallIntFor(0), smallIntFor(5)},
      {nilOop, smallIntFor(5), smallIntFor(5), smallIntFor(5)},
  };
  for (const std::vector<oop> &stack : refused) EXPECT_FALSE(run(254, stack)) << stack.size();
  // A refusal must come before the store: these variables were named in refused rows and still
  // hold their defaults.
  EXPECT_EQ(shrinkThreshold, 0x800000u);
  EXPECT_EQ(allocsPerYoungGC, 4000u);
}

}  // namespace
