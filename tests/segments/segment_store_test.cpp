// The store: what goes into the segment and what stays outside, the room
// the out-pointers Array offers, and the refusals that leave the heap as
// it was.
#include "tests/segments/segmentfixture.h"

namespace {

using SegmentStore = SegmentFixture;

TEST_F(SegmentStore, FirstOutsideObjectTakesSlotZero) {
  oop inner = arrayOf({nilOop, nilOop});
  oop roots = arrayOf({inner});
  oop segment = segmentOfWords(100);
  oop outPointers = outPointersOf(63);
  ASSERT_TRUE(store(roots, segment, outPointers));
  ASSERT_EQ(fieldsOf(outPointers), std::vector<oop>{nilOop});
  std::vector<oop> copies = copiesIn(segment);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0] - segment, 8u) << "the roots Array has a one-word header";
  EXPECT_EQ(fetchPointer(copies[0], 0), copies[1] - segment);
  EXPECT_EQ(fetchPointer(copies[1], 0), 0x80000004u);
  EXPECT_EQ(fetchPointer(copies[1], 1), 0x80000004u);
  uint32_t version;
  ASSERT_TRUE(segmentVersionWord(&version));
  EXPECT_EQ(fetchPointer(segment, 0), version);
  EXPECT_EQ(chunkEnd(segment), chunkEnd(copies[1])) << "the segment ends with its last copy";
  expectHeapSound();
}

// A root reached from elsewhere is still copied, and so is what only it
// reaches; an object reached both through a root and from outside stays
// outside.
TEST_F(SegmentStore, RootsAreCopiedSharedObjectsStayOutside) {
  oop onlyViaRoot = byteString("only");
  oop shared = byteString("shared");
  oop root = arrayOf({onlyViaRoot, shared});
  oop roots = arrayOf({root});
  oop receiver = arrayOf({root, shared});
  oop segment = segmentOfWords(100);
  oop outPointers = outPointersOf(63);
  ASSERT_TRUE(store(roots, segment, outPointers, receiver));
  EXPECT_EQ(fieldsOf(outPointers), std::vector<oop>{shared});
  std::vector<oop> copies = copiesIn(segment);
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(fetchPointer(copies[1], 0), copies[2] - segment);
  EXPECT_EQ(fetchPointer(copies[1], 1), 0x80000004u);
  EXPECT_EQ(std::memcmp(firstByteOf(copies[2]), "only", 4), 0);
  expectHeapSound();
}

// A 63-slot out-pointers Array keeps its upper half for saved headers: 30
// outside objects fit, the 31st fails the store.
TEST_F(SegmentStore, OutPointerCapacity) {
  for (uint32_t outsideCount : {30u, 31u}) {
    SCOPED_TRACE(outsideCount);
    std::vector<oop> outside;
    for (uint32_t i = 0; i < outsideCount; i++) outside.push_back(byteString("o" + std::to_string(i)));
    oop holder = arrayOf(outside);
    oop roots = arrayOf({holder});
    oop receiver = arrayOf(outside);
    oop segment = segmentOfWords(200);
    oop outPointers = outPointersOf(63);
    std::vector<uint32_t> headersBefore = allHeaders();
    bool stored = store(roots, segment, outPointers, receiver);
    expectHeapSound();
    if (outsideCount == 30) {
      ASSERT_TRUE(stored);
      EXPECT_EQ(fieldsOf(outPointers), outside);
    } else {
      ASSERT_FALSE(stored);
      EXPECT_EQ(fieldsOf(outPointers), std::vector<oop>(63, nilOop));
      EXPECT_EQ(allHeaders(), headersBefore);
    }
  }
}

// Each case fails and leaves every header and mark as it was.
TEST_F(SegmentStore, RefusalsLeaveTheHeapAsItWas) {
  oop method = allocate(splObj(ClassCompiledMethod), 2);
  storePointer(method, 0, smallIntFor(0));
  oop bigObject = arrayOf(std::vector<oop>(200, smallIntFor(1)));
  struct Case {
    const char *name;
    std::vector<oop> rootElements;
    uint32_t segmentWords, outSlots;
  } cases[] = {
      {"a compiled method to copy", {arrayOf({method})}, 100, 63},
      {"a compiled method as a root", {method}, 100, 63},
      {"a copy that does not fit", {bigObject}, 100, 63},
      // 404 bytes list 6 objects; these 8 would fit in bytes.
      {"more copies than records", {arrayOf({}), arrayOf({}), arrayOf({}), arrayOf({}), arrayOf({}), arrayOf({}),
                                    arrayOf({})}, 100, 63},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    oop roots = arrayOf(c.rootElements);
    oop segment = segmentOfWords(c.segmentWords);
    oop outPointers = outPointersOf(c.outSlots);
    std::vector<uint32_t> headersBefore = allHeaders();
    bool stored = store(roots, segment, outPointers);
    EXPECT_FALSE(stored);
    EXPECT_EQ(allHeaders(), headersBefore);
    EXPECT_EQ(fieldsOf(outPointers), std::vector<oop>(c.outSlots, nilOop));
    expectHeapSound();
  }
}

// A method the rest of the image holds is only referred to, never copied.
TEST_F(SegmentStore, MethodHeldOutsideIsAnOutPointer) {
  oop method = allocate(splObj(ClassCompiledMethod), 2);
  storePointer(method, 0, smallIntFor(0));
  oop roots = arrayOf({arrayOf({method})});
  ASSERT_TRUE(store(roots, segmentOfWords(100), outPointersOf(63), arrayOf({method})));
  expectHeapSound();
}

TEST_F(SegmentStore, ArgumentsOfTheWrongShapeFail) {
  oop roots = arrayOf({arrayOf({})});
  oop segment = segmentOfWords(100);
  oop outPointers = outPointersOf(63);
  struct Case {
    const char *name;
    oop roots, segment, outPointers;
  } cases[] = {
      {"roots not an Array", byteString("x"), segment, outPointers},
      {"segment of pointers", roots, outPointersOf(100), outPointers},
      {"segment with a one-word header", roots, segmentOfWords(10), outPointers},
      {"out-pointers with a short header", roots, segment, outPointersOf(10)},
      {"out-pointers are the roots", outPointers, segment, outPointers},
      {"a SmallInteger segment", roots, smallIntFor(3), outPointers},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> headersBefore = allHeaders();
    EXPECT_FALSE(store(c.roots, c.segment, c.outPointers));
    EXPECT_EQ(allHeaders(), headersBefore);
  }
}

}  // namespace
