// The load: byte orders, and malformed segments, which must fail without
// changing the segment or harming the heap.
#include "tests/segments/segmentfixture.h"

namespace {

// SetUp stores a small tree in a segment, then keeps the segment's words in body and the addresses
// of its copies in copies. Tests alter body and hand it to loadBody(), which tries it in a fresh
// segment, so the stored one stays intact as the reference for addresses.
class SegmentLoad : public SegmentFixture {
 public:  // the malformation cases reach in
  // roots -> {inner, bytes, big}; inner -> {text, 7, nil}. The ByteArray
  // and the big Array carry class words.
  void SetUp() override {
    SegmentFixture::SetUp();
    text = byteString("abcdefg");
    oop inner = arrayOf({text, smallIntFor(7), nilOop});
    bytes = bytesOf({10, 20, 30, 40, 50});
    // Seventy fields make this copy carry a size word, 8 bytes before its header, which two of the
    // malformed cases overwrite.
    oop big = arrayOf(std::vector<oop>(70, smallIntFor(1)));
    oop roots = arrayOf({inner, bytes, big});
    segment = segmentOfWords(300);
    outPointers = outPointersOf(63);
    ASSERT_TRUE(store(roots, segment, outPointers));
    body = bodyOf(segment);
    copies = copiesIn(segment);
    ASSERT_EQ(copies.size(), 5u);  // roots, inner, bytes, big, text
  }

  // Takes an address in the stored segment but answers a reference into body, so writing through
  // it leaves the segment alone. The reference is good only until body is resized.
  uint32_t &wordAt(uint32_t address) { return body[wordIndexOf(segment, address)]; }
  uint32_t &fieldWord(size_t copy, uint32_t field) { return wordAt(fieldAddress(copies[copy], field)); }
  // References inside a segment are byte offsets from the segment's own start, so offset 0 would
  // name the segment itself.
  uint32_t offsetOf(size_t copy) const { return copies[copy] - segment; }

  // Loads the body in a fresh segment; on failure the segment must be
  // unchanged and the heap sound.
  bool loadBody(const std::vector<uint32_t> &words) {
    oop fresh = segmentWith(words);
    bool loaded = load(fresh, outPointers);
    if (!loaded) {
      EXPECT_EQ(bodyOf(fresh), words) << "a refused segment was changed";
    }
    expectHeapSound();
    return loaded;
  }

  // Follows the loaded roots to inner and from there to the text, so it also checks that both
  // references were relocated.
  std::string loadedText() {
    oop inner = fetchPointer(result, 0);
    oop loaded = fetchPointer(inner, 0);
    return std::string(reinterpret_cast<char *>(firstByteOf(loaded)), byteCountOf(loaded));
  }

  oop text = 0, bytes = 0, segment = 0, outPointers = 0;
  std::vector<uint32_t> body;
  std::vector<oop> copies;
};

// Loading cuts the segment down to its first word, and the roots become the object right behind
// it. The nil in inner was not stored as a copy; it comes back through the out-pointers.
TEST_F(SegmentLoad, LoadedSegmentKeepsOnlyItsVersionWord) {
  oop fresh = segmentWith(body);
  ASSERT_TRUE(load(fresh, outPointers));
  EXPECT_EQ(fieldCountOf(fresh), 1u);
  EXPECT_EQ(followingObject(fresh), result);
  EXPECT_EQ(fetchPointer(fetchPointer(result, 0), 2), nilOop);
  EXPECT_EQ(loadedText(), "abcdefg");
  expectHeapSound();
}

// Swapped as a whole, the byte objects swap back; with only another top
// byte, just the byte objects are swapped.
TEST_F(SegmentLoad, ByteOrders) {
  std::vector<uint32_t> otherMachine = otherByteOrder(segment);
  std::vector<uint32_t> otherByteObjectsOnly = body;
  // Swaps the data words of copies 2 and 4, the ByteArray and the text, from behind the header to
  // the end of the chunk. longAt() reads the stored segment while wordAt() writes body, so no word
  // is swapped twice.
  for (size_t c : {2u, 4u})
    for (uint32_t a = copies[c] + 4; a < chunkEnd(copies[c]); a += 4) wordAt(a) = byteSwapped(longAt(a));
  otherByteObjectsOnly = body;
  // The version in the low bytes stays readable while one bit of the top byte is flipped. The
  // headers and references therefore count as being in this machine's order and only the byte data
  // does not.
  otherByteObjectsOnly[0] = ImageFormatVersion | ((body[0] & 0xFF000000u) ^ 0x01000000u);
  for (const auto &words : {otherMachine, otherByteObjectsOnly}) {
    ASSERT_TRUE(loadBody(words));
    EXPECT_EQ(loadedText(), "abcdefg");
    oop loadedBytes = fetchPointer(result, 1);
    // Only the five elements are compared, not the padding in the last word. Data left unswapped
    // would begin 40, 30, 20, 10.
    EXPECT_EQ(std::memcmp(firstByteOf(loadedBytes), firstByteOf(bytes), 5), 0);
    EXPECT_EQ(classOf(loadedBytes), splObj(ClassByteArray));
  }
}

TEST_F(SegmentLoad, MalformedSegmentsFail) {
  // The third field of inner is nil, which lies outside the segment, so its word is an out-pointer
  // with the top bit set. Several cases below depend on that.
  uint32_t nilReference = fieldWord(1, 2);
  ASSERT_EQ(nilReference & 0x80000000u, 0x80000000u);
  // Both arguments lead to the same words, since the loop passes the fixture's own body.
  // Out-pointers count bytes from the Array's header: 63 slots lie at offsets 4 to 252, so 4 + 4 *
  // 63 = 256 is the first one past the end.
  struct Case {
    const char *name;
    void (*mutate)(SegmentLoad &, std::vector<uint32_t> &);
  } cases[] = {
      {"empty", [](SegmentLoad &, std::vector<uint32_t> &w) { w.clear(); }},
      {"version word only", [](SegmentLoad &, std::vector<uint32_t> &w) { w.resize(1); }},
      {"truncated by a word", [](SegmentLoad &, std::vector<uint32_t> &w) { w.pop_back(); }},
      {"truncated in half", [](SegmentLoad &, std::vector<uint32_t> &w) { w.resize(w.size() / 2); }},
      {"a word after the last copy", [](SegmentLoad &, std::vector<uint32_t> &w) { w.push_back(0); }},
      {"bad version", [](SegmentLoad &, std::vector<uint32_t> &w) { w[0] = 1234; }},
      {"free chunk header", [](SegmentLoad &f, std::vector<uint32_t> &) { f.wordAt(f.copies[1]) = 0x100 | 2; }},
      {"huge size word",
       [](SegmentLoad &f, std::vector<uint32_t> &) { f.wordAt(f.copies[3] - 8) = 0x7FFFFFF0u; }},
      {"zero size field",
       [](SegmentLoad &f, std::vector<uint32_t> &) { f.wordAt(f.copies[1]) &= ~SizeFieldMask; }},
      {"size word of a short object",
       [](SegmentLoad &f, std::vector<uint32_t> &) { f.wordAt(f.copies[3] - 8) = 4; }},
      {"mark bit set", [](SegmentLoad &f, std::vector<uint32_t> &) { f.wordAt(f.copies[1]) |= MarkBit; }},
      {"method format", [](SegmentLoad &f, std::vector<uint32_t> &) { f.wordAt(f.copies[4]) |= 12u << FormatShift; }},
      {"format 5", [](SegmentLoad &f, std::vector<uint32_t> &) {
         // The old format is cleared first, because or-ing alone would keep its bits and give some
         // other format.
         uint32_t &h = f.wordAt(f.copies[1]);
         h = (h & ~(FormatMask << FormatShift)) | (5u << FormatShift);
       }},
      {"format not the class's", [](SegmentLoad &f, std::vector<uint32_t> &) {
         // This format is valid in itself but does not fit the Array class that the header still
         // names.
         uint32_t &h = f.wordAt(f.copies[1]);
         h = (h & ~(FormatMask << FormatShift)) | (FormatFixed << FormatShift);
       }},
      {"unknown compact class", [](SegmentLoad &f, std::vector<uint32_t> &) {
         f.wordAt(f.copies[1]) |= CompactClassMask << CompactClassShift;
       }},
      {"reference into the middle of a copy",
       [](SegmentLoad &f, std::vector<uint32_t> &) { f.fieldWord(0, 0) = f.offsetOf(1) + 4; }},
      {"reference past the segment", [](SegmentLoad &f, std::vector<uint32_t> &) { f.fieldWord(0, 0) = 0x7FFFFFF0u; }},
      {"reference to the segment itself", [](SegmentLoad &f, std::vector<uint32_t> &) { f.fieldWord(0, 0) = 0; }},
      {"reference with a header tag", [](SegmentLoad &f, std::vector<uint32_t> &) { f.fieldWord(0, 0) = f.offsetOf(1) + 2; }},
      {"out-pointer past the Array",
       [](SegmentLoad &f, std::vector<uint32_t> &) { f.fieldWord(1, 2) = 0x80000000u + 4 + 4 * 63; }},
      {"out-pointer at the Array's header", [](SegmentLoad &f, std::vector<uint32_t> &) { f.fieldWord(1, 2) = 0x80000000u; }},
      {"out-pointer offset that wraps", [](SegmentLoad &f, std::vector<uint32_t> &) { f.fieldWord(1, 2) = 0xFFFFFFFCu; }},
      {"class word naming nil", [](SegmentLoad &f, std::vector<uint32_t> &) {
         // The class word lies 4 bytes before the header. The reference is a valid out-pointer and
         // the type bits are right, so only a check that the target is a class can refuse it.
         f.wordAt(f.copies[2] - 4) = f.fieldWord(1, 2) | HeaderClass;
       }},
      {"class word naming a copy that is no class", [](SegmentLoad &f, std::vector<uint32_t> &) {
         // The offset is the true start of a copy, but that copy is the text, so again only the
         // check for a class applies.
         f.wordAt(f.copies[2] - 4) = f.offsetOf(4) | HeaderClass;
       }},
      {"class word of the wrong type", [](SegmentLoad &f, std::vector<uint32_t> &) { f.wordAt(f.copies[2] - 4) &= ~3u; }},
  };
  std::vector<uint32_t> pristine = body;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the stored words, as an earlier one may have shortened body, and
    // wordAt() needs it at full length.
    body = pristine;
    c.mutate(*this, body);
    EXPECT_FALSE(loadBody(body));
  }
  // The unchanged segment still loads after all that.
  EXPECT_TRUE(loadBody(pristine));
}

// Covers an Array given as the segment, the segment given as the out-pointers, and small integers
// in either place. The same fresh segment serves throughout, because a refused load must leave it
// unchanged.
TEST_F(SegmentLoad, ArgumentsOfTheWrongShapeFail) {
  oop fresh = segmentWith(body);
  EXPECT_FALSE(load(outPointers, outPointers));
  EXPECT_FALSE(load(fresh, fresh));
  EXPECT_FALSE(load(smallIntFor(1), outPointers));
  EXPECT_FALSE(load(fresh, smallIntFor(1)));
  EXPECT_EQ(bodyOf(fresh), body);
  // An out-pointers Array without the slots the segment refers to.
  EXPECT_FALSE(load(fresh, outPointersOf(0)));
  EXPECT_EQ(bodyOf(fresh), body);
}

}  // namespace
