// Character scanning, replaceFrom:to:with:startingAt: and constant fill.
#include "objectmemory/collector.h"
#include "tests/storage/storagefixture.h"

namespace {

// A scanner with a map sending each byte to glyph byte mod 4 and an x table
// of glyph edges 0, 3, 5, 9, 14 (widths 3, 2, 4, 5).
struct ScanFixture : StorageFixture {
  // Handles that SetUp fills anew for each test. The tests compare endOfRun, crossedX and stopMark
  // by identity, so each is a separate string object.
  oop scanner = 0, stops = 0, endOfRun = 0, crossedX = 0, stopMark = 0;
  void SetUp() override {
    StorageFixture::SetUp();
    std::vector<oop> map(256);
    for (uint32_t i = 0; i < 256; i++) map[i] = integer(int32_t(i % 4));
    oop mapArray = arrayOf(map);
    oop xTable = arrayOf({integer(0), integer(3), integer(5), integer(9), integer(14)});
    endOfRun = byteString("end");
    crossedX = byteString("crossed");
    stopMark = byteString("stop");
    // One entry per byte value at 0 to 255, then the end-of-run answer at 256 and the
    // crossed-right-edge answer at 257. A nil entry means the character is measured and the scan
    // goes on.
    stops = arrayOf(std::vector<oop>(258, nilOop));
    storePointer(stops, 256, endOfRun);
    storePointer(stops, 257, crossedX);
    // Four named fields in the order the primitive expects: destX, last index, x table, character
    // map. destX starts at 10 rather than 0, so a result that forgot the starting position would
    // show.
    scanner = allocate(makeClass(FormatFixed, 4), 0);
    storePointer(scanner, 0, integer(10));
    storePointer(scanner, 1, integer(0));
    storePointer(scanner, 2, xTable);
    storePointer(scanner, 3, mapArray);
  }
  // startIndex, stopIndex, source, rightX, stops, kernDelta
  bool scan(int32_t start, int32_t stop, oop source, int32_t rightX, int32_t kern = 0) {
    // The scanner is the receiver and comes first. Start and stop are 1-based and inclusive. The
    // stops array always comes from the fixture, so a test that needs another one calls run
    // itself.
    return run(103, {scanner, integer(start), integer(stop), source, integer(rightX), stops, integer(kern)});
  }
  int32_t destX() const { return smallIntValue(fetchPointer(scanner, 0)); }
  int32_t lastIndex() const { return smallIntValue(fetchPointer(scanner, 1)); }
};

// Bytes 0x40 ('@') and 0x41 ('A') map to glyphs 0 and 1: widths 3 and 2.
TEST_F(ScanFixture, MeasuresUntilTheRunEnds) {
  oop source = byteString("@A@");
  ASSERT_TRUE(scan(1, 3, source, 1000, 1));
  EXPECT_EQ(result, endOfRun);
  // The kern is added after every character, the last one included: 10 + (3+1) + (2+1) + (3+1) =
  // 21. The right edge of 1000 is never reached, so the end of the run is what ends the scan.
  EXPECT_EQ(destX(), 10 + 3 + 1 + 2 + 1 + 3 + 1);
  EXPECT_EQ(lastIndex(), 3);
}

TEST_F(ScanFixture, AStopCharacterAnswersAtOnce) {
  oop source = byteString("A@A");
  // The stops array is indexed by the byte value itself, so the entry for 'A' sits at field 0x41.
  storePointer(stops, 'A', stopMark);
  ASSERT_TRUE(scan(1, 3, source, 1000));
  EXPECT_EQ(result, stopMark);
  EXPECT_EQ(destX(), 10) << "unchanged";
  EXPECT_EQ(lastIndex(), 1);

  // destX was left at 10 by the first scan, so this one starts there too. The '@' at index 2 adds
  // 3, giving 13, and the 'A' at index 3 stops the scan before its own width is added.
  ASSERT_TRUE(scan(2, 3, source, 1000));
  EXPECT_EQ(result, stopMark);
  EXPECT_EQ(destX(), 13) << "the '@' was measured first";
  EXPECT_EQ(lastIndex(), 3);
}

TEST_F(ScanFixture, CrossingRightXAnswersItsStop) {
  oop source = byteString("@@@@");
  ASSERT_TRUE(scan(1, 4, source, 17));
  EXPECT_EQ(result, crossedX);
  // destX goes 10, 13, 16. A third '@' would end at 19, past 17, so its width is not added, and
  // the last index names that third character as the one that did not fit.
  EXPECT_EQ(destX(), 16);
  EXPECT_EQ(lastIndex(), 3);
}

TEST_F(ScanFixture, RefusesUnfitOperandsWithoutTouchingTheScanner) {
  oop source = byteString("@@");
  oop badGlyph = byteString("\x07");  // glyph 3: edges 9 and 14 are there
  storePointer(fetchPointer(scanner, 3), 7, integer(4));  // glyph 4 has no right edge
  struct Row {
    const char *what;
    std::vector<oop> operands;
  };
  // With 257 entries the end-of-run answer at 256 exists but the crossing answer at 257 does not.
  // The length must be checked up front, since this scan would never have needed the missing
  // entry.
  oop shortStops = arrayOf(std::vector<oop>(257, nilOop));
  // Each row spoils one operand and keeps the rest valid, so a refusal can be traced to that
  // operand. The glyph row relies on the map entry for byte 7 having been changed to 4 above.
  for (const Row &row : std::vector<Row>{
           {"stop beyond the source", {scanner, integer(1), integer(3), source, integer(100), stops, integer(0)}},
           {"start 0", {scanner, integer(0), integer(1), source, integer(100), stops, integer(0)}},
           {"stops too short", {scanner, integer(1), integer(1), source, integer(100), shortStops, integer(0)}},
           {"source not bytes", {scanner, integer(1), integer(1), stops, integer(100), stops, integer(0)}},
           {"rightX nil", {scanner, integer(1), integer(1), source, nilOop, stops, integer(0)}},
           {"glyph outside the x table", {scanner, integer(1), integer(1), badGlyph, integer(100), stops, integer(0)}},
           {"scanner too small", {arrayOf({integer(0)}), integer(1), integer(1), source, integer(100), stops, integer(0)}},
       }) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(run(103, row.operands));
    // 10 and 0 are the values from SetUp. Every check has to come before the first store into the
    // scanner, because a failed primitive must leave nothing half done.
    EXPECT_EQ(destX(), 10);
    EXPECT_EQ(lastIndex(), 0);
  }
}

TEST_F(ScanFixture, ADestXBeyondSmallIntegersFails) {
  // From 0, the glyph adds 3 and the kern adds SmallIntegerMax, so the sum is 3 more than a
  // SmallInteger can hold. The primitive has to fail instead of storing a wrapped value, and destX
  // stays 0.
  storePointer(scanner, 0, integer(0));
  EXPECT_FALSE(scan(1, 1, byteString("@"), SmallIntegerMax, SmallIntegerMax));
  EXPECT_EQ(destX(), 0);
}

using ReplaceTest = StorageFixture;

// Reads every field, fixed ones included, as the raw 32-bit content of its slot. For a word object
// the list therefore holds plain numbers, not tagged integers.
std::vector<oop> fieldsOf(oop obj) {
  std::vector<oop> fields;
  for (uint32_t i = 0; i < fieldCountOf(obj); i++) fields.push_back(fetchPointer(obj, i));
  return fields;
}

TEST_F(ReplaceTest, CopiesRangesOfEachFormat) {
  oop target = arrayOf({integer(1), integer(2), integer(3), integer(4)});
  // Operands are target, start, stop, source and source start, all 1-based with an inclusive stop.
  // Fields 2 and 3 receive source elements 2 and 3, which are 8 and 9.
  ASSERT_TRUE(run(105, {target, integer(2), integer(3), arrayOf({integer(7), integer(8), integer(9)}), integer(2)}));
  EXPECT_EQ(result, target);
  EXPECT_EQ(fieldsOf(target), (std::vector<oop>{integer(1), integer(8), integer(9), integer(4)}));

  oop text = byteString("abcdef");
  ASSERT_TRUE(run(105, {text, integer(1), integer(2), byteArray({'X', 'Y'}), integer(1)}));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(firstByteOf(text)), 6), "XYcdef");

  oop words = wordObject({1, 2, 3});
  ASSERT_TRUE(run(105, {words, integer(3), integer(3), wordObject({9}), integer(1)}));
  EXPECT_EQ(fetchPointer(words, 2), 9u);
}

TEST_F(ReplaceTest, OverlappingCopyWithinOneObjectRunsForward) {
  oop a = arrayOf({integer(1), integer(2), integer(3), integer(4)});
  // The copy goes from low to high index even when that overwrites elements still to be read: 2
  // gets the 1, then 3 reads the new 2, and so on. A copy that protected the overlap would give 1,
  // 1, 2, 3.
  ASSERT_TRUE(run(105, {a, integer(2), integer(4), a, integer(1)}));
  EXPECT_EQ(fieldsOf(a), (std::vector<oop>{integer(1), integer(1), integer(1), integer(1)}));
  oop s = byteString("abcd");
  // Copying towards lower indexes reads each byte before it is overwritten, so "bcd" moves down
  // intact and the old last byte stays.
  ASSERT_TRUE(run(105, {s, integer(1), integer(3), s, integer(2)}));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(firstByteOf(s)), 4), "bcdd");
}

TEST_F(ReplaceTest, RefusesRangesAndFormatsThatDisagree) {
  oop target = arrayOf({integer(1), integer(2), integer(3)});
  oop source = arrayOf({integer(7), integer(8)});
  struct Row {
    const char *what;
    std::vector<oop> operands;
  };
  // An empty range such as 2 to 1 is refused, not treated as a copy of nothing. The short source
  // row asks for elements 1 to 3 of a two-element array.
  for (const Row &row : std::vector<Row>{
           {"start 0", {target, integer(0), integer(1), source, integer(1)}},
           {"stop before start", {target, integer(2), integer(1), source, integer(1)}},
           {"stop past the end", {target, integer(3), integer(4), source, integer(1)}},
           {"source too short", {target, integer(1), integer(3), source, integer(1)}},
           {"repStart 0", {target, integer(1), integer(1), source, integer(0)}},
           {"bytes into pointers", {target, integer(1), integer(1), byteString("ab"), integer(1)}},
           {"words into bytes", {byteString("abcd"), integer(1), integer(1), wordObject({1}), integer(1)}},
           {"SmallInteger source", {target, integer(1), integer(1), integer(4), integer(1)}},
           {"nil start", {target, nilOop, integer(1), source, integer(1)}},
       }) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(run(105, row.operands));
    EXPECT_EQ(fieldsOf(target), (std::vector<oop>{integer(1), integer(2), integer(3)}));
  }
}

TEST_F(ReplaceTest, ReadsAStackChunkUpToItsTop) {
  oop chunk = stackChunk(8, 1);
  storePointer(chunk, ChunkFirstSlot + 1, integer(6));
  // ChunkFirstSlot fixed fields make element n of the target fall on the same field number as
  // element n of the chunk. Its eight elements leave room for every range below, so the refusals
  // come from the source side.
  oop target = allocate(makeClass(FormatFixedAndIndexable, ChunkFirstSlot), 8);
  ASSERT_TRUE(run(105, {target, integer(1), integer(2), chunk, integer(1)}));
  EXPECT_EQ(fetchPointer(target, ChunkFirstSlot + 1), integer(6));
  EXPECT_FALSE(run(105, {target, integer(1), integer(3), chunk, integer(1)})) << "a slot above the top";
  EXPECT_FALSE(run(105, {target, integer(1), integer(1), chunk, integer(3)}));
}

TEST_F(ReplaceTest, StoresIntoOldObjectsRecordThemAsRoots) {
  // Weak objects need the same bookkeeping as ordinary pointer arrays, so both formats run through
  // the same steps.
  for (uint32_t format : {uint32_t(FormatIndexable), uint32_t(FormatWeak)}) {
    SCOPED_TRACE(format);
    oop cls = makeClass(format, 0);
    oop target = allocate(cls, 2);
    oop youngValue = byteString("young");
    oop source = allocate(cls, 1);
    storePointer(source, 0, youngValue);
    // Make the target old without moving it.
    uint32_t savedYoungBase = youngBase;
    // Objects are allocated at rising addresses, so moving the boundary to youngValue leaves the
    // earlier target below it, as old, while youngValue and source stay young.
    youngBase = youngValue;
    // Clears the root mark so that the check below can only pass if the copy itself sets it.
    longAtPut(target, baseHeader(target) & ~RootBit);
    uint32_t rootsBefore = youngRootCount;
    ASSERT_TRUE(run(105, {target, integer(1), integer(1), source, integer(1)}));
    EXPECT_TRUE(baseHeader(target) & RootBit);
    // The mark and the table must change together. An old object holding a young one but missing
    // from the table would be overlooked by a young collection.
    EXPECT_EQ(youngRootCount, rootsBefore + 1);
    youngBase = savedYoungBase;
  }
}

using ConstantFillTest = StorageFixture;

TEST_F(ConstantFillTest, FillsEveryWordOrByteIncludingUnusedOnes) {
  oop bytes = byteArray({1, 2, 3, 4, 5});
  ASSERT_TRUE(run(145, {bytes, integer(0xAB)}));
  EXPECT_EQ(result, bytes);
  // Five bytes take two words, so the fill runs over all eight bytes, including the three past the
  // object's size.
  for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(firstByteOf(bytes)[i], 0xAB) << i;
  oop words = wordObject({1, 2});
  // The value is too big for a SmallInteger and arrives as a large integer, which a word fill has
  // to accept.
  ASSERT_TRUE(run(145, {words, largePositive32(0xDEADBEEFu)}));
  EXPECT_EQ(fieldsOf(words), (std::vector<oop>{0xDEADBEEFu, 0xDEADBEEFu}));
  // A byte fill takes at most 255 and a word fill takes no negative value. Pointer objects are
  // refused outright, since a raw pattern in their fields would be taken for object references.
  EXPECT_FALSE(run(145, {bytes, integer(256)}));
  EXPECT_FALSE(run(145, {words, integer(-1)}));
  EXPECT_FALSE(run(145, {arrayOf({integer(1)}), integer(0)}));
}

}  // namespace
