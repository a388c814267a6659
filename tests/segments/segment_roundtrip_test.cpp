// Store a group of objects with references among themselves and to the
// rest of the image, load the segment back, and compare the loaded graph
// with the original, in this machine's byte order and in the other one.
#include <map>
#include <set>

#include "tests/segments/segmentfixture.h"

namespace {

class SegmentRoundTrip : public SegmentFixture {
 protected:
  // roots -> {group, bytes, words, big}; group -> {inner, 5, nil, shared};
  // inner -> {group (a cycle), text, roots}; shared is also held by the
  // receiver, so it stays outside.
  void SetUp() override {
    SegmentFixture::SetUp();
    shared = byteString("shared");
    oop text = byteString("inner text");
    oop inner = arrayOf({nilOop, text, nilOop});
    group = arrayOf({inner, smallIntFor(5), nilOop, shared});
    storePointer(inner, 0, group);
    oop bytes = bytesOf({1, 2, 3, 4, 5, 6, 7});
    oop words = wordsOf({0x01020304u, 0xCAFEBABEu});
    std::vector<oop> many(70, smallIntFor(-3));  // a three-word header
    many[69] = text;
    oop big = arrayOf(many);
    roots = arrayOf({group, bytes, words, big});
    storePointer(inner, 2, roots);
    receiver = arrayOf({shared});
    segment = segmentOfWords(400);
    outPointers = outPointersOf(100);
  }

  // The copy must match the original field by field: outside objects are
  // the same objects, inside ones are distinct copies of the same shape,
  // one copy per original.
  void expectSameGraph(oop original, oop copy, const std::set<oop> &outside) {
    if (isSmallInt(original) || outside.count(original)) {
      EXPECT_EQ(copy, original);
      return;
    }
    auto seen = copies.find(original);
    if (seen != copies.end()) {
      EXPECT_EQ(copy, seen->second) << "two copies of one object";
      return;
    }
    copies[original] = copy;
    ASSERT_NE(copy, original);
    ASSERT_FALSE(isSmallInt(copy));
    ASSERT_GT(copy, loadedSegment);
    EXPECT_EQ(classOf(copy), classOf(original));
    EXPECT_EQ(formatBitsOf(copy), formatBitsOf(original));
    ASSERT_EQ(objectByteSize(copy), objectByteSize(original));
    if (!isPointers(original)) {
      EXPECT_EQ(0, std::memcmp(bytePointer(copy + 4), bytePointer(original + 4), objectByteSize(original) - 4));
      return;
    }
    for (uint32_t i = 0; i < fieldCountOf(original); i++)
      expectSameGraph(fetchPointer(original, i), fetchPointer(copy, i), outside);
  }

  void storeLoadAndCompare(bool otherOrder) {
    ASSERT_TRUE(store(roots, segment, outPointers, receiver));
    EXPECT_EQ(result, receiver);
    expectHeapSound();
    std::vector<oop> outs = fieldsOf(outPointers);
    std::set<oop> outside(outs.begin(), outs.end());
    EXPECT_EQ(outside.size(), outs.size()) << "an outside object listed twice";
    EXPECT_TRUE(outside.count(shared));
    EXPECT_TRUE(outside.count(nilOop));
    EXPECT_FALSE(outside.count(group));

    loadedSegment = otherOrder ? segmentWith(otherByteOrder(segment)) : segmentWith(bodyOf(segment));
    ASSERT_TRUE(load(loadedSegment, outPointers));
    expectHeapSound();
    EXPECT_EQ(fieldCountOf(loadedSegment), 1u);
    EXPECT_EQ(followingObject(loadedSegment), result);
    expectSameGraph(roots, result, outside);
    EXPECT_EQ(copies.size(), 7u);  // roots, group, inner, text, bytes, words, big
  }

  oop shared = 0, group = 0, roots = 0, receiver = 0, segment = 0, outPointers = 0, loadedSegment = 0;
  std::map<oop, oop> copies;
};

TEST_F(SegmentRoundTrip, ThisByteOrder) { storeLoadAndCompare(false); }

TEST_F(SegmentRoundTrip, OtherByteOrder) { storeLoadAndCompare(true); }

// The same segment loads into the heap again and again: each load takes a
// fresh copy of the stored words.
TEST_F(SegmentRoundTrip, LoadedObjectsSurviveCollections) {
  ASSERT_TRUE(store(roots, segment, outPointers, receiver));
  loadedSegment = segmentWith(bodyOf(segment));
  ASSERT_TRUE(load(loadedSegment, outPointers));
  oop loadedRoots = result;
  protect(loadedRoots);
  protect(roots);
  protect(shared);
  collectAll();
  shared = unprotect();
  roots = unprotect();
  loadedRoots = unprotect();
  expectHeapSound();
  oop loadedGroup = fetchPointer(loadedRoots, 0);
  EXPECT_EQ(fetchPointer(loadedGroup, 3), shared);
  oop loadedInner = fetchPointer(loadedGroup, 0);
  EXPECT_EQ(fetchPointer(loadedInner, 0), loadedGroup);
  EXPECT_EQ(fetchPointer(loadedInner, 2), loadedRoots);
  oop text = fetchPointer(loadedInner, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(firstByteOf(text)), byteCountOf(text)), "inner text");
}

}  // namespace
