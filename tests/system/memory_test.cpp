// Free space, collections on request, the low-space reserve and the special
// objects array.
#include "primitives/system/systemsupport.h"
#include "tests/system/systemfixture.h"

namespace {

using MemoryTest = SystemFixture;

// Reads both forms a byte count can take. A large integer keeps its lowest byte first, so the loop
// runs from the last byte down: 00 00 00 40 becomes 0x40000000. The test in the loop happens
// before the decrement, which lets the unsigned index reach 0 and stop. A negative SmallInteger
// would turn into a huge count.
uint64_t unsignedValue(oop value) {
  uint64_t out = 0;
  if (isSmallInt(value)) return static_cast<uint64_t>(smallIntValue(value));
  EXPECT_EQ(classOf(value), splObj(ClassLargePositiveInteger));
  for (uint32_t i = byteCountOf(value); i-- > 0;) out = out << 8 | firstByteOf(value)[i];
  return out;
}

TEST_F(MemoryTest, BytesLeftIsTheFreeChunkPlusWhatTheHostOffers) {
  ASSERT_TRUE(run(112, {nilOop}));
  EXPECT_EQ(unsignedValue(result), freeBytes());
  for (oop flag : {trueOop, falseOop}) {
    ASSERT_TRUE(run(112, {nilOop, flag}));
    uint64_t expected = uint64_t(freeBytes()) + hostAvailableMemory(flag == trueOop);
    // The host's free memory changes under the test: allow a megabyte.
    EXPECT_NEAR(static_cast<double>(unsignedValue(result)), static_cast<double>(expected), 1 << 20);
  }
}

// The collections run: the counters the VM parameters show move.
TEST_F(MemoryTest, CollectionPrimitivesCollectAndAnswerFreeBytes) {
  uint32_t full = fullGCCount, young = youngGCCount;
  ASSERT_TRUE(run(130, {nilOop}));
  // The full collection must be counted exactly once, while the young count below only has to
  // grow.
  EXPECT_EQ(fullGCCount, full + 1);
  EXPECT_GE(unsignedValue(result), freeBytes());
  ASSERT_TRUE(run(131, {nilOop}));
  EXPECT_GT(youngGCCount, young);
  EXPECT_GE(unsignedValue(result), freeBytes());
}

TEST_F(MemoryTest, ByteCountsOfAGigabyteOrMoreAreLargeIntegers) {
  struct Row {
    uint64_t value;
    uint32_t bytes;  // 0: a SmallInteger
  };
  // The rows sit on the edges: 0x3FFFFFFF is the largest SmallInteger, the next value needs four
  // bytes, and 0x1FFFFFFFE has 33 bits and so needs a fifth.
  for (const Row &row : std::vector<Row>{{0x3FFFFFFF, 0}, {0x40000000, 4}, {0xFFFFFFFF, 4}, {0x1FFFFFFFEull, 5}}) {
    oop value = positive64BitIntegerFor(row.value);
    EXPECT_EQ(isSmallInt(value), row.bytes == 0);
    if (row.bytes) {
      EXPECT_EQ(byteCountOf(value), row.bytes);
    }
    EXPECT_EQ(unsignedValue(value), row.value);
  }
}

TEST_F(MemoryTest, LowSpaceThresholdTakesASmallIntegerAndClearsOnAnythingElse) {
  ASSERT_TRUE(run(125, {nilOop, smallIntFor(5000)}));
  EXPECT_EQ(lowSpaceReserve, 5000u);
  EXPECT_FALSE(run(125, {nilOop, nilOop}));
  EXPECT_EQ(lowSpaceReserve, 0u);
  // The reserve is set again because the failed call cleared it; otherwise the 0 after the
  // negative argument would prove nothing.
  ASSERT_TRUE(run(125, {nilOop, smallIntFor(5000)}));
  EXPECT_FALSE(run(125, {nilOop, smallIntFor(-1)}));
  EXPECT_EQ(lowSpaceReserve, 0u);
}

TEST_F(MemoryTest, SpecialObjectsAnswersTheArray) {
  ASSERT_TRUE(run(129, {nilOop}));
  EXPECT_EQ(result, specialObjects);
}

}  // namespace
