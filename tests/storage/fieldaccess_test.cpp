// Fields by number, 16-bit and signed 32-bit elements, identity, hash,
// class, and storing arguments into fields.
#include <limits>

#include "tests/storage/storagefixture.h"

namespace {

using FieldAccessTest = StorageFixture;

TEST_F(FieldAccessTest, ObjectAtReachesEveryFieldOfPointerObjectsOnly) {
  // One fixed and two indexable fields count as fields 1 to 3 for this primitive. Field 3 is the
  // slot at offset 2, stored into on the next line.
  oop mixed = allocate(makeClass(FormatFixedAndIndexable, 1), 2);
  storePointer(mixed, 2, integer(8));
  ASSERT_TRUE(run(68, {mixed, integer(3)}));
  EXPECT_EQ(result, integer(8));
  EXPECT_FALSE(run(68, {mixed, integer(4)}));
  EXPECT_FALSE(run(68, {mixed, integer(0)}));
  ASSERT_TRUE(run(69, {mixed, integer(1), trueOop}));
  EXPECT_EQ(fetchPointer(mixed, 0), trueOop);
  EXPECT_FALSE(run(68, {byteArray({1, 2, 3, 4}), integer(1)}));
  EXPECT_FALSE(run(69, {wordObject({1}), integer(1), integer(0)}));
}

// Slots above a chunk's top are not traced: what they hold may be gone.
TEST_F(FieldAccessTest, ObjectAtReadsAStackChunkUpToItsTop) {
  oop chunk = stackChunk(8, 2);
  // With a saved top of 2, the slot at ChunkFirstSlot + 2 is the last live one. Counted from 1 it
  // is field ChunkFirstSlot + 3, so the next number up must fail for reading and writing alike.
  storePointer(chunk, ChunkFirstSlot + 2, integer(5));
  ASSERT_TRUE(run(68, {chunk, integer(ChunkFirstSlot + 3)}));
  EXPECT_EQ(result, integer(5));
  EXPECT_FALSE(run(68, {chunk, integer(ChunkFirstSlot + 4)}));
  EXPECT_FALSE(run(68, {chunk, integer(ChunkFirstSlot + 8)}));
  EXPECT_FALSE(run(69, {chunk, integer(ChunkFirstSlot + 4), trueOop}));
  // 5000 is far beyond the eight slots, so the count has to be cut to the chunk's real size. The
  // last field is then ChunkFirstSlot + 8.
  storePointerUnchecked(chunk, ChunkSavedTop, integer(5000));
  EXPECT_TRUE(run(68, {chunk, integer(ChunkFirstSlot + 8)})) << "a damaged top reaches no further than the chunk";
  EXPECT_FALSE(run(68, {chunk, integer(ChunkFirstSlot + 9)}));
}

TEST_F(FieldAccessTest, InstVarAtReachesNamedFieldsOnly) {
  oop mixed = allocate(makeClass(FormatFixedAndIndexable, 1), 2);
  // Only the one named field can be reached here, unlike with 68 and 69, which count straight on
  // into the indexable fields of the same kind of object.
  ASSERT_TRUE(run(74, {mixed, integer(1), falseOop}));
  EXPECT_EQ(result, falseOop);
  ASSERT_TRUE(run(73, {mixed, integer(1)}));
  EXPECT_EQ(result, falseOop);
  EXPECT_FALSE(run(73, {mixed, integer(2)})) << "an indexable field";
  EXPECT_FALSE(run(74, {mixed, integer(2), nilOop}));
  EXPECT_FALSE(run(73, {wordObject({1}), integer(1)}));
  EXPECT_FALSE(run(73, {integer(4), integer(1)}));
}

TEST_F(FieldAccessTest, ShortsAreSignedLittleEndianAndBounded) {
  // The low half is unit 1 and the high half unit 2: 0xFFFF reads as -1 and 0x8001 as -32767. One
  // word thus gives exactly two units, and index 3 is out of range.
  oop words = wordObject({0x8001FFFFu});
  ASSERT_TRUE(run(143, {words, integer(1)}));
  EXPECT_EQ(result, integer(-1));
  ASSERT_TRUE(run(143, {words, integer(2)}));
  EXPECT_EQ(result, integer(-32767));
  EXPECT_FALSE(run(143, {words, integer(3)}));
  EXPECT_FALSE(run(143, {words, integer(0)}));

  oop bytes = byteArray({0, 0, 0});  // one data word: two units, the last half unused bytes
  // Both ends of the signed 16-bit range, then 258, which is 0x0102. It must come last, because
  // the byte checks after the loop look for its low byte 2 followed by its high byte 1.
  for (int32_t value : {32767, -32768, 258}) {
    ASSERT_TRUE(run(144, {bytes, integer(2), integer(value)}));
    EXPECT_EQ(result, bytes);
    ASSERT_TRUE(run(143, {bytes, integer(2)}));
    EXPECT_EQ(result, integer(value));
  }
  EXPECT_EQ(firstByteOf(bytes)[2], 2);
  EXPECT_EQ(firstByteOf(bytes)[3], 1);
  EXPECT_FALSE(run(144, {bytes, integer(1), integer(32768)}));
  EXPECT_FALSE(run(144, {bytes, integer(1), integer(-32769)}));
  EXPECT_FALSE(run(144, {bytes, integer(3), integer(0)}));
  EXPECT_FALSE(run(143, {arrayOf({integer(1)}), integer(1)}));
}

TEST_F(FieldAccessTest, IntegerAtReadsSigned32BitWords) {
  struct Row {
    uint32_t word;
    bool small;
    oop cls;
    uint32_t magnitude;
  };
  // SmallIntegers reach from -2^30 to 2^30 - 1, so the rows sit on both sides of each limit.
  // 0xBFFFFFFF is -2^30 - 1, whose magnitude is 0x40000001. Rows marked small leave class and
  // magnitude at 0 because neither is looked at.
  for (const Row &row : std::vector<Row>{
           {0x3FFFFFFFu, true, 0, 0},
           {0xC0000000u, true, 0, 0},
           {0x40000000u, false, splObj(ClassLargePositiveInteger), 0x40000000u},
           {0x7FFFFFFFu, false, splObj(ClassLargePositiveInteger), 0x7FFFFFFFu},
           {0xBFFFFFFFu, false, splObj(ClassLargeNegativeInteger), 0x40000001u},
           {0x80000000u, false, splObj(ClassLargeNegativeInteger), 0x80000000u},
       }) {
    SCOPED_TRACE(row.word);
    ASSERT_TRUE(run(165, {wordObject({row.word}), integer(1)}));
    if (row.small) {
      EXPECT_EQ(result, smallIntFor(static_cast<int32_t>(row.word)));
      continue;
    }
    ASSERT_FALSE(isSmallInt(result));
    EXPECT_EQ(classOf(result), row.cls);
    ASSERT_EQ(byteCountOf(result), 4u);
    const uint8_t *b = firstByteOf(result);
    // A large integer keeps its magnitude with the lowest byte first and its sign in the class, so
    // the negative rows compare against a positive number.
    EXPECT_EQ(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24, row.magnitude);
  }
}

TEST_F(FieldAccessTest, IntegerAtPutTakesSigned32BitValuesOnly) {
  oop words = wordObject({0, 0});
  struct Row {
    const char *what;
    oop value;
    bool ok;
    uint32_t stored;
  };
  // The signed range is lopsided: a magnitude of 0x80000000 is accepted when negative and refused
  // when positive.
  for (const Row &row : std::vector<Row>{
           {"-1", integer(-1), true, 0xFFFFFFFFu},
           {"2^31-1", largePositive32(0x7FFFFFFFu), true, 0x7FFFFFFFu},
           {"-2^31", largeNegative32(0x80000000u), true, 0x80000000u},
           {"2^31", largePositive32(0x80000000u), false, 0},
           {"-2^31-1", largeNegative32(0x80000001u), false, 0},
           {"5 bytes", largePositive({0, 0, 0, 0, 1}), false, 0},
           {"nil", nilOop, false, 0},
       }) {
    SCOPED_TRACE(row.what);
    // The pattern is put back before every row, so a refused value must leave exactly this word
    // and cannot pass on what an earlier row stored.
    storePointerUnchecked(words, 1, 0x12345678u);
    EXPECT_EQ(run(166, {words, integer(2), row.value}), row.ok);
    EXPECT_EQ(fetchPointer(words, 1), row.ok ? row.stored : 0x12345678u);
    if (row.ok) {
      EXPECT_EQ(result, row.value);
    }
  }
  EXPECT_FALSE(run(166, {words, integer(3), integer(0)}));
  EXPECT_FALSE(run(165, {byteArray({1, 2, 3, 4}), integer(1)}));
}

TEST_F(FieldAccessTest, IdentityHashClassAndIdentical) {
  oop s = byteString("x");
  ASSERT_TRUE(run(75, {s}));
  // The identity hash is the 12-bit field at bit 17 of the base header, answered shifted down. A
  // SmallInteger has no header to take it from, hence the failure on the next line.
  EXPECT_EQ(result, integer(static_cast<int32_t>((baseHeader(s) >> 17) & 0xFFF)));
  EXPECT_FALSE(run(75, {integer(1)}));
  ASSERT_TRUE(run(111, {integer(1)}));
  EXPECT_EQ(result, splObj(ClassSmallInteger));
  ASSERT_TRUE(run(111, {s}));
  EXPECT_EQ(result, splObj(ClassString));
  ASSERT_TRUE(run(110, {s, s}));
  EXPECT_EQ(result, trueOop);
  // Two strings with equal contents are still two objects, so the comparison is of references
  // only.
  ASSERT_TRUE(run(110, {s, byteString("x")}));
  EXPECT_EQ(result, falseOop);
}

TEST_F(FieldAccessTest, StoreArgumentsIntoFieldsFollowsTheLiteralBytes) {
  oop target = allocate(makeClass(FormatFixed, 6), 0);
  // Argument k (0 the last) goes to field byte k of the first literal.
  oop method = allocate(splObj(ClassCompiledMethod), 1);
  // Byte 0 is 5 and takes the last argument, 30. Byte 1 is 2 and takes 20. Byte 2 is 0 and takes
  // 10. These field numbers count from 0.
  storePointer(method, MethodFirstLiteral, integer(0x000205));
  // The primitive finds its literal through foundMethod, so this has to be set before the call.
  foundMethod = method;
  ASSERT_TRUE(run(255, {target, integer(10), integer(20), integer(30)}));
  EXPECT_EQ(result, target);
  EXPECT_EQ(fetchPointer(target, 5), integer(30));
  EXPECT_EQ(fetchPointer(target, 2), integer(20));
  EXPECT_EQ(fetchPointer(target, 0), integer(10));

  // Byte 0 now sends the last argument to field 6, while byte 1 sends 10 to the valid field 0. All
  // targets must be checked before any store, and field 0 is set to nil so that an early store
  // would show.
  storePointer(method, MethodFirstLiteral, integer(0x06));
  storePointer(target, 0, nilOop);
  EXPECT_FALSE(run(255, {target, integer(10), integer(20)})) << "field 6 of six";
  EXPECT_EQ(fetchPointer(target, 0), nilOop) << "no partial stores";
  EXPECT_FALSE(run(255, {target, integer(1), integer(2), integer(3), integer(4), integer(5)}))
      << "no second literal";
}

}  // namespace
