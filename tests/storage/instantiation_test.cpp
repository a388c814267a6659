// new, new:, stack chunks, shallow copies, change class, set stack top and
// become.
#include "objectmemory/collector.h"
#include "tests/storage/storagefixture.h"

namespace {

using InstantiationTest = StorageFixture;

// Runs the numbered primitives that create, copy, reshape and exchange objects, and checks what
// they answer as well as what they refuse. A call goes through run(), which takes the primitive
// number and the operands, receiver first; true means the answer is in result, false that the
// primitive failed. The tests then read headers and fields straight from the heap. Some of them
// first plant state in VM globals, such as the free chunk list, the space reserve or the caches.
TEST_F(InstantiationTest, NewFillsPointersWithNilAndRawBodiesWithZero) {
  ASSERT_TRUE(run(70, {makeClass(FormatFixed, 3)}));
  ASSERT_EQ(fieldCountOf(result), 3u);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(fetchPointer(result, i), nilOop);

  ASSERT_TRUE(run(71, {splObj(ClassArray), integer(4)}));
  EXPECT_EQ(classOf(result), splObj(ClassArray));
  EXPECT_EQ(fieldCountOf(result), 4u);
  EXPECT_EQ(fetchPointer(result, 3), nilOop);

  // Five bytes need two words, so a count of 5 and not 8 shows that the three unused bytes are
  // left out.
  ASSERT_TRUE(run(71, {splObj(ClassByteArray), integer(5)}));
  EXPECT_EQ(byteCountOf(result), 5u);
  for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(firstByteOf(result)[i], 0);

  ASSERT_TRUE(run(71, {splObj(ClassBitmap), largePositive32(2)}));
  EXPECT_EQ(fieldCountOf(result), 2u);
}

TEST_F(InstantiationTest, NewSizedRefusesWhatCannotBeHad) {
  oop fixed = makeClass(FormatFixed, 2);
  EXPECT_FALSE(run(71, {fixed, integer(10)})) << "not indexable";
  // Asking for zero indexable fields is acceptable even for a class that has none, and yields its
  // 2 fixed fields.
  ASSERT_TRUE(run(71, {fixed, integer(0)}));
  EXPECT_EQ(fieldCountOf(result), 2u);
  EXPECT_FALSE(run(71, {splObj(ClassArray), integer(-1)}));
  // 0xFFFFFFFF fields of 4 bytes plus a header word make 2^34 bytes, which would wrap to 0 in
  // 32-bit arithmetic and pass for a tiny request.
  EXPECT_FALSE(run(71, {splObj(ClassArray), largePositive32(0xFFFFFFFFu)})) << "16 GB of fields";
  EXPECT_FALSE(run(71, {splObj(ClassByteArray), largePositive32(0x7FFFFFFFu)})) << "beyond the heap";
  EXPECT_FALSE(run(71, {splObj(ClassArray), nilOop}));
  EXPECT_FALSE(run(70, {integer(3)}));
  EXPECT_FALSE(run(70, {byteString("not a class")}));
  oop damaged = makeClass(FormatFixed, 0);
  storePointer(damaged, ClassLayout, nilOop);
  EXPECT_FALSE(run(70, {damaged}));
  EXPECT_FALSE(run(70, {makeClass(5, 0)})) << "no such format";
  EXPECT_FALSE(run(70, {makeClass(FormatFixed, 1, 7)})) << "compact index of another class";
}

TEST_F(InstantiationTest, NewKeepsTheLowSpaceReserveAndTheMargin) {
  // The reserve is a global, so it must be put back before the last check, whose success shows
  // that the reserve caused the refusals. EXPECT does not return on failure, so the restoring line
  // is reached.
  uint32_t reserve = lowSpaceReserve;
  oop cls = makeClass(FormatFixed, 1);
  // The reserve and the margin pass 2^32 only when summed in 64 bits.
  lowSpaceReserve = 0xFFFFF800u;
  EXPECT_FALSE(run(70, {cls}));
  EXPECT_FALSE(run(71, {splObj(ClassArray), integer(1)}));
  lowSpaceReserve = reserve;
  EXPECT_TRUE(run(71, {splObj(ClassArray), integer(1)}));
}

TEST_F(InstantiationTest, NewStackChunkRecyclesFreeChunksFirst) {
  oop second = stackChunk(8, 0);
  oop first = stackChunk(8, 0);
  // The free list runs through ChunkLink from the head in freeStackChunks: first, then second,
  // then nil.
  storePointer(first, ChunkLink, second);
  storePointer(second, ChunkLink, nilOop);
  freeStackChunks = first;
  ASSERT_TRUE(run(80, {nilOop}));
  EXPECT_EQ(result, first);
  // A chunk taken from the list has its link cleared, or it would still lead into the chunks that
  // remain free.
  EXPECT_EQ(fetchPointer(first, ChunkLink), nilOop);
  EXPECT_EQ(freeStackChunks, second);
  ASSERT_TRUE(run(80, {nilOop}));
  EXPECT_EQ(result, second);
  EXPECT_EQ(freeStackChunks, nilOop);

  // With the list empty the primitive has to allocate. The saved top and frame start as
  // SmallInteger 0, while the link and the slots are nil.
  ASSERT_TRUE(run(80, {nilOop}));
  oop fresh = result;
  EXPECT_TRUE(isStackChunk(fresh));
  EXPECT_EQ(fieldCountOf(fresh), ChunkFirstSlot + stackChunkSlots);
  EXPECT_EQ(fetchPointer(fresh, ChunkSavedTop), integer(0));
  EXPECT_EQ(fetchPointer(fresh, ChunkSavedFrame), integer(0));
  EXPECT_EQ(fetchPointer(fresh, ChunkLink), nilOop);
  EXPECT_EQ(fetchPointer(fresh, ChunkFirstSlot), nilOop);
}

TEST_F(InstantiationTest, ShallowCopyHasANewHashAndNoCollectorBits) {
  struct Row {
    const char *what;
    oop original;
  };
  for (const Row &row : std::vector<Row>{
           {"array", arrayOf({integer(1), trueOop})},
           {"three-word header", arrayOf(std::vector<oop>(80, falseOop))},
           {"string of 5", byteString("hello")},
           {"words", wordObject({1, 2, 3})},
           {"fixed", allocate(makeClass(FormatFixed, 2), 0)},
       }) {
    SCOPED_TRACE(row.what);
    oop original = row.original;
    // Both bits are set by hand so that their absence from the copy proves the primitive clears
    // them and does not copy the header word whole.
    longAtPut(original, baseHeader(original) | RootBit | ReservedBit);
    ASSERT_TRUE(run(148, {original}));
    oop copy = result;
    EXPECT_NE(copy, original);
    EXPECT_EQ(classOf(copy), classOf(original));
    ASSERT_EQ(objectByteSize(copy), objectByteSize(original));
    // The size includes the 4-byte base header, hence the subtraction. For the string of 5 this
    // compares 8 bytes, the three unused ones included.
    EXPECT_EQ(std::vector<uint8_t>(firstByteOf(copy), firstByteOf(copy) + objectByteSize(copy) - 4),
              std::vector<uint8_t>(firstByteOf(original), firstByteOf(original) + objectByteSize(original) - 4));
    EXPECT_EQ(baseHeader(copy) & (MarkBit | RootBit | ReservedBit), 0u);
    EXPECT_NE(hashOf(copy), hashOf(original));
    EXPECT_EQ(formatBitsOf(copy), formatBitsOf(original));
    longAtPut(original, baseHeader(original) & ~(RootBit | ReservedBit));
  }
  EXPECT_FALSE(run(148, {integer(7)}));
}

// The receiver takes over the model's class in place, so its body must already fit that class:
// same format and same fixed size.
TEST_F(InstantiationTest, ChangeClassNeedsTheSameLayout) {
  oop pair = makeClass(FormatFixed, 2);
  oop otherPair = makeClass(FormatFixed, 2);
  oop triple = makeClass(FormatFixed, 3);
  oop bytesClass = makeClass(FormatBytes, 0);
  oop receiver = allocate(pair, 0);
  struct Row {
    const char *what;
    oop receiver, model;
    bool ok;
  };
  // The refused rows come before "same layout", which really changes the class of the shared
  // receiver. In the last row the byte counts 3 and 2 leave different numbers of unused bytes,
  // which must not count as a different format.
  for (const Row &row : std::vector<Row>{
           {"another fixed size", receiver, allocate(triple, 0), false},
           {"another format", receiver, arrayOf({}), false},
           {"a SmallInteger model", receiver, integer(1), false},
           {"a SmallInteger receiver", integer(1), receiver, false},
           {"a stack chunk", stackChunk(4, 0), allocate(makeClass(FormatFixedAndIndexable, 3), 1), false},
           {"same layout", receiver, allocate(otherPair, 0), true},
           {"bytes with unused bytes", byteArray({1, 2, 3}), allocate(bytesClass, 2), true},
       }) {
    SCOPED_TRACE(row.what);
    // Nonzero marks go into both caches before the call, since entries made under the receiver's
    // old class would be stale after the change.
    indexCache[0][0] = 0x1234;
    sendCache[1] = 0x1234;
    ASSERT_EQ(run(115, {row.receiver, row.model}), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(result, row.receiver);
    EXPECT_EQ(classOf(row.receiver), classOf(row.model));
    EXPECT_EQ(indexCache[0][0], 0u) << "caches emptied";
    EXPECT_EQ(sendCache[1], 0u);
  }
}

// A one-word header has no room for a class pointer and names its class by compact index, so a
// class without such an index cannot be recorded in it.
TEST_F(InstantiationTest, ChangeClassOfAOneWordHeaderNeedsACompactClass) {
  oop s = byteString("ab");  // String is compact
  ASSERT_EQ(headerTypeOf(s), HeaderShort);
  EXPECT_FALSE(run(115, {s, byteArray({1})})) << "ByteArray is not compact";
  oop large = largePositive({1, 2});
  ASSERT_TRUE(run(115, {s, large}));
  EXPECT_EQ(classOf(s), splObj(ClassLargePositiveInteger));
  EXPECT_EQ(headerTypeOf(s), HeaderShort);
  EXPECT_EQ(byteCountOf(s), 2u);
}

// The stack top is the zero-based index of the last live slot. Going from 1 to 4 clears slots 2 to
// 4, keeps 0 and 1, and leaves slot 5 above the new top alone.
TEST_F(InstantiationTest, SetStackTopFillsTheNewSlotsWithNil) {
  oop chunk = stackChunk(6, 1);
  for (uint32_t slot = 0; slot < 6; slot++) storePointer(chunk, ChunkFirstSlot + slot, integer(100 + int32_t(slot)));
  ASSERT_TRUE(run(76, {chunk, integer(4)}));
  EXPECT_EQ(result, chunk);
  EXPECT_EQ(fetchPointer(chunk, ChunkSavedTop), integer(4));
  std::vector<oop> slots;
  for (uint32_t slot = 0; slot < 6; slot++) slots.push_back(fetchPointer(chunk, ChunkFirstSlot + slot));
  EXPECT_EQ(slots, (std::vector<oop>{integer(100), integer(101), nilOop, nilOop, nilOop, integer(105)}));

  ASSERT_TRUE(run(76, {chunk, integer(0)}));
  EXPECT_EQ(fetchPointer(chunk, ChunkFirstSlot + 1), integer(101)) << "lowering keeps the slots";
  // Six slots make 5 the highest legal top.
  ASSERT_TRUE(run(76, {chunk, integer(5)}));
  EXPECT_FALSE(run(76, {chunk, integer(6)})) << "beyond the last slot";
  EXPECT_FALSE(run(76, {chunk, integer(-1)}));
  EXPECT_FALSE(run(76, {chunk, nilOop}));
  EXPECT_FALSE(run(76, {arrayOf({integer(1), integer(2), integer(3), integer(4), integer(5)}), integer(1)}));
  EXPECT_FALSE(run(76, {vmStack, integer(1)})) << "the running chunk";
}

// Primitive 128 swaps the two identities, so a holder of {a, b} then reads {b, a}. The locals a
// and b keep their addresses, because the exchange rewrites references in the heap and not C++
// variables.
TEST_F(InstantiationTest, BecomeExchangesOrForwardsReferences) {
  oop a = byteString("a"), b = byteString("b");
  oop holder = arrayOf({a, b});
  ASSERT_TRUE(run(128, {arrayOf({a}), arrayOf({b})}));
  EXPECT_EQ(fetchPointer(holder, 0), b);
  EXPECT_EQ(fetchPointer(holder, 1), a);

  // Primitive 72 works one way: references to a now lead to b, while those to b stay, so both
  // fields of the holder end as b.
  ASSERT_TRUE(run(72, {arrayOf({a}), arrayOf({b})}));
  EXPECT_EQ(fetchPointer(holder, 0), b);
  EXPECT_EQ(fetchPointer(holder, 1), b);

  EXPECT_FALSE(run(128, {arrayOf({a}), arrayOf({a, b})})) << "sizes differ";
  EXPECT_FALSE(run(128, {arrayOf({integer(1)}), arrayOf({a})})) << "a SmallInteger";
  EXPECT_FALSE(run(72, {byteString("ab"), arrayOf({a, b})}));
}

}  // namespace
