// at:, at:put:, size, the string forms, streams, and the at-cache lines the
// engine's special sends read.
#include "tests/storage/storagefixture.h"

namespace {

using IndexedAccessTest = StorageFixture;

// Given to asSpecialSend to say which send is being imitated: AtField for the reading primitives
// 60 and 63, AtPutField for the writing ones 61 and 64. With the wrong one of the two, no cache
// line is filled.
constexpr uint32_t AtField = 32, AtPutField = 34;

TEST_F(IndexedAccessTest, ReadsEachFormatByItsOwnRule) {
  oop fixedAndIndexable = allocate(makeClass(FormatFixedAndIndexable, 2), 3);
  // Offset 2 is the first slot after the two fixed fields, so it is what index 1 must read.
  storePointer(fixedAndIndexable, 2, integer(70));
  struct Row {
    const char *what;
    oop receiver;
    uint32_t index;
    uint64_t expected;
  };
  for (const Row &row : std::vector<Row>{
           {"array", arrayOf({integer(5), integer(6)}), 2, 6},
           {"fixed fields come first", fixedAndIndexable, 1, 70},
           {"word", wordObject({7, 0xFFFFFFFFu}), 2, 0xFFFFFFFFu},
           {"word of 2^30", wordObject({1u << 30}), 1, 1u << 30},
           {"byte", byteArray({9, 200}), 2, 200},
       }) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(run(60, {row.receiver, integer(static_cast<int32_t>(row.index))}));
    uint64_t value;
    // Values above 2^30 - 1 come back as large integers and the others as SmallIntegers.
    // Converting both to a plain number lets one comparison serve every row.
    ASSERT_TRUE(unsignedValueOf(result, &value));
    EXPECT_EQ(value, row.expected);
  }
}

TEST_F(IndexedAccessTest, IndexesOutsideOneToSizeFail) {
  oop bytes = byteArray({1, 2, 3});
  oop words = wordObject({1, 2});
  oop point = allocate(splObj(ClassPoint), 0);
  // The Point has named fields but no indexable ones, so even index 1 fails. The large index
  // checks that a value outside the SmallInteger range is refused and not cut down to something in
  // range.
  for (auto [receiver, index] : std::vector<std::pair<oop, oop>>{
           {bytes, integer(0)}, {bytes, integer(4)}, {bytes, integer(-1)}, {bytes, largePositive32(0x80000000u)},
           {words, integer(3)}, {point, integer(1)}, {bytes, nilOop}, {integer(3), integer(1)}}) {
    EXPECT_FALSE(run(60, {receiver, index}));
    EXPECT_FALSE(run(61, {receiver, index, integer(0)}));
  }
}

TEST_F(IndexedAccessTest, WritesCheckTheValueAgainstTheFormat) {
  oop bytes = byteArray({0, 0});
  oop words = wordObject({0});
  oop array = arrayOf({nilOop});
  struct Row {
    const char *what;
    oop receiver, value;
    bool ok;
  };
  for (const Row &row : std::vector<Row>{
           {"byte 255", bytes, integer(255), true},
           {"byte 256", bytes, integer(256), false},
           {"byte -1", bytes, integer(-1), false},
           {"byte nil", bytes, nilOop, false},
           {"word -1", words, integer(-1), false},
           {"word 2^32-1", words, largePositive32(0xFFFFFFFFu), true},
           {"word nil", words, nilOop, false},
           {"array anything", array, trueOop, true},
       }) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(run(61, {row.receiver, integer(1), row.value}), row.ok);
    if (row.ok) {
      EXPECT_EQ(result, row.value);
    }
  }
  // The loop ended its byte rows with refused values, so finding 255 here shows that none of them
  // was stored. The word likewise keeps its value through the refused nil.
  EXPECT_EQ(firstByteOf(bytes)[0], 255);
  EXPECT_EQ(fetchPointer(words, 0), 0xFFFFFFFFu);
  EXPECT_EQ(fetchPointer(array, 0), trueOop);
}

TEST_F(IndexedAccessTest, StringAtAnswersCharactersAndStoresTheirValues) {
  oop s = byteString("abc");
  ASSERT_TRUE(run(63, {s, integer(2)}));
  EXPECT_EQ(result, character('b'));
  ASSERT_TRUE(run(64, {s, integer(3), character('z')}));
  EXPECT_EQ(result, character('z'));
  EXPECT_EQ(firstByteOf(s)[2], 'z');
  EXPECT_FALSE(run(64, {s, integer(1), integer('q')})) << "a SmallInteger is not a Character";
  EXPECT_FALSE(run(63, {arrayOf({integer(1)}), integer(1)})) << "only byte objects hold characters";
  // The same byte read through 60 is a number and through 63 a Character: the primitive decides,
  // not the object.
  EXPECT_TRUE(run(60, {s, integer(1)}));
  EXPECT_EQ(result, integer('a'));
}

TEST_F(IndexedAccessTest, SpecialAtSendFillsItsLineAndThenReadsFromIt) {
  oop s = byteString("abc");
  asSpecialSend(AtField, s);
  ASSERT_TRUE(run(63, {s, integer(1)}));
  EXPECT_EQ(result, character('a'));
  const uint32_t *line = atLine(s);
  // A line holds the object, its element count, its kind and its number of fixed fields. Adding 16
  // to the format marks a line filled by the string form, whose bytes are answered as Characters.
  EXPECT_EQ(std::vector<uint32_t>(line, line + 4), (std::vector<uint32_t>{s, 3, formatBitsOf(s) + 16, 0}));

  // The second call believes the line: a shortened line refuses index 2.
  indexCache[(s & 0x1C) / 4][1] = 1;
  EXPECT_TRUE(run(63, {s, integer(1)}));
  EXPECT_EQ(result, character('a'));
  EXPECT_FALSE(run(63, {s, integer(2)}));
}

TEST_F(IndexedAccessTest, LinesRecordKindAndFixedFieldsForTheEngine) {
  oop mixed = allocate(makeClass(FormatFixedAndIndexable, 2), 3);
  oop words = wordObject({1, 2});
  asSpecialSend(AtPutField, mixed);
  ASSERT_TRUE(run(61, {mixed, integer(3), integer(9)}));
  EXPECT_EQ(fetchPointer(mixed, 4), integer(9));
  const uint32_t *line = atPutLine(mixed);
  // The size counts the three indexable elements only, and the 2 is added on access: index 3 lands
  // on field 2 + 3 - 1 = 4, as checked above.
  EXPECT_EQ(std::vector<uint32_t>(line, line + 4), (std::vector<uint32_t>{mixed, 3, FormatFixedAndIndexable, 2}));

  asSpecialSend(AtField, words);
  ASSERT_TRUE(run(60, {words, integer(2)}));
  line = atLine(words);
  EXPECT_EQ(std::vector<uint32_t>(line, line + 4), (std::vector<uint32_t>{words, 2, FormatWords, 0}));

  // A line filled by at: is refilled for the string form, and back.
  oop s = byteString("xy");
  asSpecialSend(AtField, s);
  ASSERT_TRUE(run(60, {s, integer(1)}));
  EXPECT_EQ(result, integer('x'));
  // Both forms share the line for s, so the kind has to be compared as well as the object.
  // Otherwise this call would use the line left by 60 and answer a number.
  ASSERT_TRUE(run(63, {s, integer(1)}));
  EXPECT_EQ(result, character('x'));
  EXPECT_EQ(atLine(s)[2], formatBitsOf(s) + 16);
}

TEST_F(IndexedAccessTest, OnlyTheSpecialSendToTheLookupClassFillsALine) {
  oop s = byteString("abc");
  ASSERT_TRUE(run(60, {s, integer(1)}));
  EXPECT_NE(atLine(s)[0], s) << "an ordinary send";
  asSpecialSend(AtField, s);
  // Set after asSpecialSend so that this is the class in force during the call. The line may be
  // filled only when the send was looked up in the receiver's own class.
  lookupClass = splObj(ClassArray);
  ASSERT_TRUE(run(60, {s, integer(1)}));
  EXPECT_NE(atLine(s)[0], s) << "another lookup class";
  asSpecialSend(AtPutField, s);
  ASSERT_TRUE(run(60, {s, integer(1)}));
  EXPECT_NE(atLine(s)[0], s) << "the at:put: selector for at:";
}

TEST_F(IndexedAccessTest, StackChunksAreCountedToTheirTopAndNeverCached) {
  oop chunk = stackChunk(10, 2);
  storePointer(chunk, ChunkFirstSlot + 1, integer(41));
  asSpecialSend(AtField, chunk);
  ASSERT_TRUE(run(60, {chunk, integer(2)}));
  EXPECT_EQ(result, integer(41));
  EXPECT_FALSE(run(60, {chunk, integer(3)}));
  // The size of a chunk follows its top, which moves, so a size kept in a line could go stale.
  EXPECT_NE(atLine(chunk)[0], chunk);
  ASSERT_TRUE(run(62, {chunk}));
  EXPECT_EQ(result, integer(2));
  // 62 answers the elements up to the top, 79 the whole capacity whatever the top says.
  ASSERT_TRUE(run(79, {chunk}));
  EXPECT_EQ(result, integer(10));

  // A damaged top reaches no further than the chunk.
  storePointerUnchecked(chunk, ChunkSavedTop, integer(5000));
  ASSERT_TRUE(run(62, {chunk}));
  EXPECT_EQ(result, integer(10));
  EXPECT_FALSE(run(60, {chunk, integer(11)}));
}

TEST_F(IndexedAccessTest, TheRunningChunkCountsItsLiveTop) {
  // A saved top of 0 would give size 0. The chunk that is running must be measured by the live
  // stack pointer instead, and this makes the two differ.
  storePointerUnchecked(vmStack, ChunkSavedTop, integer(0));
  ASSERT_TRUE(run(62, {vmStack}));
  // The receiver itself sits at the live top, one slot above the base.
  EXPECT_EQ(result, integer(static_cast<int32_t>(slotIndexOf(vmStack, base + 4))));
}

TEST_F(IndexedAccessTest, SizeCountsIndexableElementsOnly) {
  ASSERT_TRUE(run(62, {byteString("four")}));
  EXPECT_EQ(result, integer(4));
  ASSERT_TRUE(run(62, {wordObject({1, 2, 3})}));
  EXPECT_EQ(result, integer(3));
  EXPECT_FALSE(run(62, {integer(3)}));
  EXPECT_FALSE(run(62, {allocate(splObj(ClassPoint), 0)}));
  EXPECT_FALSE(run(79, {allocate(splObj(ClassPoint), 0)}));
}

TEST_F(IndexedAccessTest, StreamsUseOnlyCollectionsInTheirLines) {
  oop s = byteString("hey");
  oop streamClass = makeClass(FormatFixed, 3);
  oop stream = allocate(streamClass, 0);
  // The three fields are collection, position and limit. The position counts the elements already
  // passed, so 0 means that the next read takes index 1.
  storePointer(stream, 0, s);
  storePointer(stream, 1, integer(0));
  storePointer(stream, 2, integer(3));
  EXPECT_FALSE(run(65, {stream})) << "the collection was never read through at:";

  asSpecialSend(AtField, s);
  ASSERT_TRUE(run(63, {s, integer(1)}));
  // The stream calls run as ordinary sends. They may use the line that the string read just filled
  // but are not themselves the special send that fills one.
  asOrdinarySend();
  ASSERT_TRUE(run(65, {stream}));
  EXPECT_EQ(result, character('h'));
  EXPECT_EQ(fetchPointer(stream, 1), integer(1));
  ASSERT_TRUE(run(65, {stream}));
  EXPECT_EQ(result, character('e'));

  storePointer(stream, 1, integer(3));
  EXPECT_FALSE(run(65, {stream})) << "at the limit";
  ASSERT_TRUE(run(67, {stream}));
  EXPECT_EQ(result, trueOop);
  // A negative position makes reading fail, yet the end test still answers false, since -1 is
  // below the limit of 3.
  storePointer(stream, 1, integer(-1));
  EXPECT_FALSE(run(65, {stream}));
  ASSERT_TRUE(run(67, {stream}));
  EXPECT_EQ(result, falseOop);

  // Writing goes through the at:put: line.
  storePointer(stream, 1, integer(1));
  // The at: line for s is already there, but writing looks only at the at:put: line, which no send
  // has filled yet.
  EXPECT_FALSE(run(66, {stream, character('o')}));
  asSpecialSend(AtPutField, s);
  ASSERT_TRUE(run(64, {s, integer(1), character('t')}));
  asOrdinarySend();
  // The refusal must leave the position at 1, because the next write is expected to go to index 2.
  // Together with the 't' stored above, "hey" becomes "toy".
  EXPECT_FALSE(run(66, {stream, integer('o')})) << "a string line takes Characters";
  ASSERT_TRUE(run(66, {stream, character('o')}));
  EXPECT_EQ(result, character('o'));
  EXPECT_EQ(fetchPointer(stream, 1), integer(2));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(firstByteOf(s)), 3), "toy");
}

TEST_F(IndexedAccessTest, StreamAtEndNeedsIntegerPositionAndLimit) {
  oop stream = allocate(makeClass(FormatFixed, 3), 0);
  // Only the position is stored, so the limit is still nil. The other two receivers lack a third
  // field or, with twelve bytes, have the room but hold no pointers.
  storePointer(stream, 1, integer(0));
  EXPECT_FALSE(run(67, {stream})) << "limit nil";
  EXPECT_FALSE(run(67, {allocate(makeClass(FormatFixed, 2), 0)}));
  EXPECT_FALSE(run(67, {byteString("abcdefghijkl")}));
}

}  // namespace

// A young collection that frees the objects at the end of the heap moves
// nothing, but the next objects are made where they were: neither cache may
// still name them.
TEST_F(IndexedAccessTest, ACollectionForgetsTheObjectsItFrees) {
  oop words = wordObject({7, 8, 9});
  asSpecialSend(AtField, words);
  ASSERT_TRUE(run(60, {words, integer(1)}));
  ASSERT_EQ(atLine(words)[0], words);
  oop method = allocate(splObj(ClassArray), 2);  // stands for a method the cache holds
  // An entry starting at 8 keeps its selector at 1, class at 2 and method at 3. Selector and class
  // are objects that survive, so only the freed method can be the reason for dropping the entry.
  sendCache[8 + 3] = method;
  sendCache[8 + 1] = splObj(SpecialSelectors);
  sendCache[8 + 2] = splObj(ClassArray);
  collectYoung();
  ASSERT_LE(freeChunk, words) << "the collection freed the dead objects";
  // A line must be empty or name an object below the free space, since the next allocation reuses
  // everything from there on.
  for (const auto &line : indexCache) EXPECT_TRUE(line[0] == 0 || line[0] < freeChunk) << line[0];
  EXPECT_EQ(sendCache[8 + 1], 0u) << "the entry naming a freed method is dropped";
  // An array as long as the freed word object, made where dead objects lay. If a stale line for
  // words matched it, the field would be read as a raw number instead of the reference 5.
  oop array = allocate(splObj(ClassArray), 3);
  storePointer(array, 0, integer(5));
  asSpecialSend(AtField, array);
  ASSERT_TRUE(run(60, {array, integer(1)}));
  EXPECT_EQ(result, integer(5));
}
