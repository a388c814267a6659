// The corners of RFC 1951, written bit by bit and read by both zlib and the
// module, the input split at every byte.
#include "tests/zip/bitsink.h"

namespace {

// The helpers stored and dynamicHeader append to a BitSink at its current bit, so blocks of
// different kinds can follow one another; the finished bytes then go to expectBothInflate.
class CornerTest : public ZipFixture {
 protected:
  // zlib and ours agree on the stream, whole and one byte per call.
  void expectBothInflate(const Bytes &stream, const Bytes &expected, const char *what) {
    Bytes theirs, ours;
    // zlib reads the stream first, so one that was written wrongly by hand ends the check here,
    // before the module's result is judged.
    ASSERT_TRUE(zlibInflate(stream, &theirs)) << what;
    EXPECT_TRUE(theirs == expected) << what;
    std::string error;
    ASSERT_TRUE(ourInflate(stream, &ours, &error)) << what << ": " << error;
    EXPECT_TRUE(ours == expected) << what;
    ASSERT_TRUE(ourInflate(stream, &ours, &error, 1, 512)) << what << " byte by byte: " << error;
    EXPECT_TRUE(ours == expected) << what << " byte by byte";
  }
  static void stored(BitSink &s, const Bytes &bytes, bool last) {
    s.emit(last, 1);
    s.emit(0, 2);
    // The stored lengths start on a byte boundary. With 3 bits used in the current byte this emits
    // 5 zeros; the outer % 8 turns 8 into 0 when the sink is already aligned.
    s.emit(0, (8 - s.bits % 8) % 8);
    uint32_t n = static_cast<uint32_t>(bytes.size());
    s.emit(n, 16);
    // The second length is the one's complement of the first, which inflaters compare. Both fields
    // have 16 bits, so bytes may hold at most 65535 entries.
    s.emit(~n & 0xFFFF, 16);
    for (uint8_t b : bytes) s.emit(b, 8);
  }
  // A dynamic block header whose code lengths are sent one by one with
  // 4-bit codes for the lengths 0..15.
  static void dynamicHeader(BitSink &s, bool last, const std::vector<uint32_t> &literalLengths,
                            const std::vector<uint32_t> &distanceLengths) {
    s.emit(last, 1);
    s.emit(2, 2);
    // The counts are sent less 257 and less 1, so the vectors need at least 257 and 1 entries;
    // fewer would wrap the unsigned subtraction.
    s.emit(static_cast<uint32_t>(literalLengths.size() - 257), 5);
    s.emit(static_cast<uint32_t>(distanceLengths.size() - 1), 5);
    s.emit(19 - 4, 4);
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // Sixteen codes of 4 bits fill the code space exactly, and the repeat symbols 16 to 18 keep
    // length 0. So each code is simply the length with its four bits reversed.
    std::vector<uint32_t> runLengths(19, 0);
    for (uint32_t l = 0; l < 16; l++) runLengths[l] = 4;
    for (uint8_t symbol : order) s.emit(runLengths[symbol], 3);
    std::vector<uint32_t> codes = zipmodel::reversedCodes(runLengths);
    for (const auto *lengths : {&literalLengths, &distanceLengths})
      for (uint32_t l : *lengths) s.emit(codes[l], 4);
  }
};

TEST_F(CornerTest, StoredBlocksAcrossCallsAndAFinalEmptyBlock) {
  BitSink s;
  stored(s, {'s', 't', 'o'}, false);
  stored(s, {}, false);
  FixedCodes f;
  s.emit(0, 1), s.emit(1, 2);
  f.literal(s, 'r');
  f.literal(s, 256);
  // The fixed block before this need not end on a byte boundary; stored pads from wherever the
  // sink stands.
  stored(s, {'e', 'd'}, false);
  s.emit(1, 1), s.emit(1, 2);  // the final block, empty
  f.literal(s, 256);
  expectBothInflate(s.bytes, {'s', 't', 'o', 'r', 'e', 'd'}, "stored and empty blocks");
}

TEST_F(CornerTest, ShortestAndLongestMatchesAtTheFarthestDistance) {
  FixedCodes f;
  BitSink s;
  s.emit(1, 1), s.emit(1, 2);
  Bytes expected;
  // Exactly 32768 literals go first, so the first match at distance 32768 starts at byte 0 of the
  // output.
  for (uint32_t i = 0; i < 32768; i++) {
    uint8_t b = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    f.literal(s, b);
    expected.push_back(b);
  }
  for (uint32_t length : {3u, 258u, 100u}) {
    f.match(s, length, 32768);
    // The index is taken afresh as expected grows, so the source slides along with the copy:
    // length 3 takes bytes 0 to 2, and the next match starts at byte 3.
    for (uint32_t k = 0; k < length; k++) expected.push_back(expected[expected.size() - 32768]);
  }
  f.match(s, 258, 1);
  for (int k = 0; k < 258; k++) expected.push_back(expected.back());
  f.literal(s, 256);
  expectBothInflate(s.bytes, expected, "lengths 3 and 258 at distance 32768");
}

TEST_F(CornerTest, DynamicBlockWithOneDistanceCode) {
  // The literal lengths 1, 2 and 2 fill their code exactly, while the single 1-bit distance code
  // leaves half of its space unused.
  std::vector<uint32_t> literalLengths(257, 0), distanceLengths(1, 1);
  literalLengths['a'] = 1, literalLengths[256] = 2, literalLengths.push_back(2);  // 257: length 3
  BitSink s;
  dynamicHeader(s, true, literalLengths, distanceLengths);
  std::vector<uint32_t> codes = zipmodel::reversedCodes(literalLengths);
  s.emit(codes['a'], 1);
  s.emit(codes[257], 2);
  s.emit(0, 1);  // the one distance code: distance 1
  s.emit(codes[256], 2);
  expectBothInflate(s.bytes, {'a', 'a', 'a', 'a'}, "one distance code");
}

TEST_F(CornerTest, FifteenBitCodes) {
  // Fibonacci frequencies push the tree past 15 levels before it is limited.
  Bytes data;
  // The counts are the first 26 Fibonacci numbers, 317810 bytes in all. Merging the two lightest
  // nodes then always extends one chain, giving a tree 25 levels deep over the whole data.
  uint32_t a = 1, b = 1;
  for (uint8_t symbol = 0; symbol < 26; symbol++) {
    data.insert(data.end(), a, static_cast<uint8_t>(symbol * 9));
    uint32_t next = a + b;
    a = b, b = next;
  }
  std::mt19937 rng(1);
  std::shuffle(data.begin(), data.end(), rng);
  expectBothInflate(zlibDeflate(data, 9, Z_HUFFMAN_ONLY), data, "zlib's 15-bit codes");
  Bytes back;
  ASSERT_TRUE(zlibInflate(ourDeflate(data, 9), &back));
  EXPECT_TRUE(back == data) << "ours, limited to 15 bits";
}

TEST_F(CornerTest, OverSubscribedAndReservedBlocksFail) {
  // Only two 1-bit codes can exist, and here 257 symbols claim one.
  std::vector<uint32_t> literalLengths(257, 1), distanceLengths(1, 1);
  BitSink over;
  dynamicHeader(over, true, literalLengths, distanceLengths);
  over.emit(0, 16);
  BitSink reserved;
  reserved.emit(1, 1), reserved.emit(3, 2), reserved.emit(0, 13);
  BitSink badLength;
  badLength.emit(1, 1), badLength.emit(0, 2), badLength.emit(0, 5);
  // Length 5 needs the check 0xFFFA; repeating 5 breaks the complement rule.
  badLength.emit(5, 16), badLength.emit(5, 16);
  for (const auto &[what, stream] : {std::make_pair("over-subscribed", over.bytes), std::make_pair("reserved type", reserved.bytes),
                                     std::make_pair("stored length check", badLength.bytes)}) {
    Bytes out;
    EXPECT_FALSE(ourInflate(stream, &out)) << what;
  }
}

}  // namespace
