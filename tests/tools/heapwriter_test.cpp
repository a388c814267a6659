// Object headers as the writer lays them out, at the size boundaries.
#include <gtest/gtest.h>

#include "tools/heapwriter/heapwriter.h"

namespace {

// Allocates objects in a HeapWriter and checks the header words, sizes and addresses that result,
// then packs and unpacks class layout words. The header table drives a parameterized test that
// looks at an object through both the raw words and the writer's accessors. The remaining tests
// cover what happens after or between allocations: a class filled in later, the running hash seed,
// and contents written to neighbouring objects. SomeClass is only an address to store, with its
// two low bits clear for the header type.
constexpr oop SomeClass = 0x00500000;

struct HeaderCase {
  const char *what;
  uint32_t format;
  uint32_t compactIndex;
  uint32_t count;  // fields, or bytes for byte formats
  uint32_t prefixBytes;
  // Zero when the size stands in a word of its own in front of the header.
  uint32_t sizeField;
  // Counts from the base header, so the prefix words are not included.
  uint32_t byteSize;
  // Byte formats add the number of unused bytes in the last word to the plain format.
  uint32_t formatBits;
};

// A size is 4 * (fields + 1), the 1 being the base header: 62 fields make 252, the largest the
// size field holds, and 63 make 256. Bytes are rounded up to words, so 5 bytes take 4 + 8 = 12
// with 3 unused. A compact class saves the class word only while the object is small, since the
// size word brings the class word with it.
const HeaderCase HeaderCases[] = {
    {"252 bytes keeps the size field", FormatIndexable, 0, 62, 4, 252, 252, FormatIndexable},
    {"256 bytes gets a size word", FormatIndexable, 0, 63, 8, 0, 256, FormatIndexable},
    {"compact and small: one word", FormatIndexable, 2, 62, 0, 252, 252, FormatIndexable},
    {"compact and 256 bytes: three words", FormatIndexable, 2, 63, 8, 0, 256, FormatIndexable},
    {"no fields", FormatEmpty, 0, 0, 4, 4, 4, FormatEmpty},
    {"5 bytes: three unused", FormatBytes, 0, 5, 4, 12, 12, FormatBytes + 3},
    {"4 bytes: none unused", FormatBytes, 0, 4, 4, 8, 8, FormatBytes},
    {"0 bytes", FormatBytes, 0, 0, 4, 4, 4, FormatBytes},
    {"252 bytes of bytes", FormatBytes, 0, 252, 8, 0, 256, FormatBytes},
    {"1000 words", FormatWords, 0, 1000, 8, 0, 4004, FormatWords},
};

class HeaderKinds : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderKinds, MatchTheAllocatorsChoice) {
  const HeaderCase &c = GetParam();
  HeapWriter heap;
  // Keeps the object under test off the heap's base, where a wrong start address could go
  // unnoticed.
  heap.allocate(SomeClass, FormatEmpty, 0, 0);  // something in front
  uint32_t chunkStart = heap.end();
  oop obj = heap.allocate(SomeClass, c.format, c.compactIndex, c.count);
  uint32_t h = heap.header(obj);

  // The type bits are repeated in each header word, so the first word of a chunk already tells how
  // far the base header is.
  EXPECT_EQ(headerPrefixBytes(heap.word(chunkStart)), c.prefixBytes);
  EXPECT_EQ(obj, chunkStart + c.prefixBytes);
  EXPECT_EQ(h & SizeFieldMask, c.sizeField);
  EXPECT_EQ(heap.byteSize(obj), c.byteSize);
  EXPECT_EQ((h >> FormatShift) & FormatMask, c.formatBits);
  EXPECT_EQ((h >> CompactClassShift) & CompactClassMask, c.compactIndex);
  EXPECT_EQ(h & (ReservedBit | RootBit | MarkBit), 0u);
  EXPECT_EQ(heap.end(), obj + c.byteSize);
  if (c.prefixBytes == 8) {
    EXPECT_EQ(h & HeaderTypeMask, HeaderSizeAndClass);
    EXPECT_EQ(heap.word(obj - 8), c.byteSize | HeaderSizeAndClass);
    EXPECT_EQ(heap.word(obj - 4), SomeClass | HeaderSizeAndClass);
  } else if (c.prefixBytes == 4) {
    EXPECT_EQ(h & HeaderTypeMask, HeaderClass);
    EXPECT_EQ(heap.word(obj - 4), SomeClass | HeaderClass);
  } else {
    EXPECT_EQ(h & HeaderTypeMask, HeaderShort);
  }
  if (isByteFormat(c.format)) {
    // The count is recovered from size and unused bytes: 12 - 4 - 3 = 5.
    EXPECT_EQ(heap.byteCount(obj), c.count);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeaderKinds, ::testing::ValuesIn(HeaderCases));

TEST(HeapWriter, ClassSetLaterKeepsTheHeaderType) {
  HeapWriter heap;
  // Class 0 stands in until the class itself exists; setClass fills it in afterwards.
  oop nil = heap.allocate(0, FormatEmpty, 0, 0);
  oop big = heap.allocate(0, FormatIndexable, 0, 100);
  heap.setClass(nil, SomeClass);
  heap.setClass(big, SomeClass + 8);
  // Only the address part of the class word may change. Losing the type bits would make a walk
  // over the chunks misjudge the prefix.
  EXPECT_EQ(heap.word(nil - 4), SomeClass | HeaderClass);
  EXPECT_EQ(heap.word(big - 4), (SomeClass + 8) | HeaderSizeAndClass);
  EXPECT_EQ(heap.classWordOf(big), SomeClass + 8);
}

TEST(HeapWriter, HashesFollowTheObjectMemorysGenerator) {
  HeapWriter heap(DefaultBaseAddress, 999);
  uint32_t seed = 999;
  for (int i = 0; i < 5; i++) {
    // One step per allocation, kept to 16 bits, of which the header takes the low 12. From 999 the
    // seed becomes 35764 and the first hash 2996.
    seed = (seed * 27181 + 13849) & 0xFFFF;
    oop obj = heap.allocate(SomeClass, FormatEmpty, 0, 0);
    EXPECT_EQ((heap.header(obj) >> HashShift) & HashMask, seed & 0xFFF);
  }
  EXPECT_EQ(heap.hashSeed, seed);
}

TEST(HeapWriter, BytesLandAtTheirIndexAndFieldsDoNotOverlap) {
  HeapWriter heap(0x00100000);
  // Seven bytes leave one spare in the second word, and the word object follows directly, so an
  // overrun would show in one of them.
  oop bytes = heap.allocate(SomeClass, FormatBytes, 0, 7);
  oop words = heap.allocate(SomeClass, FormatWords, 0, 2);
  heap.setBytes(bytes, "abcdefg", 7);
  heap.setField(words, 0, 0xDEADBEEF);
  heap.setField(words, 1, 0x01234567);
  std::string text;
  for (uint32_t i = 0; i < 7; i++) text += static_cast<char>(heap.byteAt(bytes, i));
  EXPECT_EQ(text, "abcdefg");
  EXPECT_EQ(heap.field(words, 0), 0xDEADBEEFu);
  EXPECT_EQ(heap.objects(), (std::vector<oop>{bytes, words}));
  // The class word takes the first four bytes of the heap.
  EXPECT_EQ(bytes, 0x00100004u);
}

struct LayoutCase {
  uint32_t fixedFields, format, compactIndex;
};

// The size in words, fixed fields plus 1, is split into six low bits and two high ones. The rows
// cross that split at 63, 64 and 65 words and end at 254 fields, 255 words = 3 * 64 + 63, the most
// it can express.
const LayoutCase LayoutCases[] = {
    {0, FormatEmpty, 0}, {1, FormatFixed, 0},   {2, FormatFixedAndIndexable, 31}, {62, FormatFixed, 0},
    {63, FormatFixed, 0}, {64, FormatFixed, 5}, {127, FormatWeak, 0},             {254, FormatFixed, 1},
    {0, FormatWords, 5},  {0, FormatBytes, 3},
};

TEST(LayoutWord, RoundTripsEveryPart) {
  for (const LayoutCase &c : LayoutCases) {
    oop word = layoutWordFor(c.fixedFields, c.format, c.compactIndex);
    ASSERT_TRUE(isSmallInt(word));
    // The accessors take the word without its SmallInteger tag.
    uint32_t L = word & ~1u;
    EXPECT_EQ(layoutFixedFields(L), c.fixedFields) << c.fixedFields;
    EXPECT_EQ(layoutFixedBytes(L), 4 * (c.fixedFields + 1)) << c.fixedFields;
    EXPECT_EQ(layoutFormat(L), c.format);
    EXPECT_EQ(layoutCompactIndex(L), c.compactIndex);
  }
}

TEST(LayoutWord, SixtyFourWordsUseTheHighBitsOnly) {
  // 63 fixed fields are 64 words with the base header: bits 2-7 are 0 and
  // bits 17-18 hold 1.
  uint32_t L = layoutWordFor(63, FormatFixed, 0) & ~1u;
  EXPECT_EQ(L & 0xFC, 0u);
  EXPECT_EQ((L >> 17) & 3, 1u);
  EXPECT_EQ(layoutFixedFields(1u << 17), 63u);
}

}  // namespace
