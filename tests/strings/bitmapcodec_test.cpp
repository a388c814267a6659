// Bitmap compression through the primitives: the stream for known bitmaps,
// round trips of random and structured ones, output one byte or one word
// short, and damaged streams that must fail with the bitmap untouched.
#include <random>

#include "tests/strings/stringsfixture.h"

namespace {

// Checks the two bitmap codec primitives against hand-written streams and against each other. The
// helpers compress() and decompress() move data between C++ vectors and heap objects, and
// readCount() parses the word count at the head of a stream, because decompression starts at an
// index behind it. structuredBitmaps() supplies the shapes that the round-trip and size tests
// share. Failure tests fill the target with a pattern first, so that a partial write would show.
class BitmapCodecTest : public StringsFixture {
 protected:
  // The stream for `bitmap`, in a ByteArray of exactly its size.
  Bytes compress(const Words &bitmap) {
    // Room for the worst case: a word on its own costs one header byte and four data bytes, and
    // the leading word count takes at most five.
    oop out = bytes(Bytes(5 * bitmap.size() + 5, 0xEE));
    EXPECT_TRUE(call("primitiveCompressToByteArray", {words(bitmap), out}));
    Bytes all = bytesOf(out);
    // The primitive answers the number of bytes it wrote, and the unused filler behind them is cut
    // off.
    all.resize(isSmallInt(result) ? static_cast<size_t>(smallIntValue(result)) : 0);
    return all;
  }
  // The bitmap `stream` decodes to, the word count read from its head.
  bool decompress(const Bytes &stream, Words *bitmap) {
    size_t at = 0;
    uint32_t count = 0;
    EXPECT_TRUE(readCount(stream.data(), stream.size(), &at, &count));
    oop target = words(Words(count, 0x5A5A5A5Au));
    // After readCount, at is the zero-based offset behind the count, and the primitive wants a
    // one-based index: a one-byte count gives at = 1 and index 2.
    bool ok = call("primitiveDecompressFromByteArray", {target, bytes(stream), integer(static_cast<int32_t>(at) + 1)});
    *bitmap = wordsOf(target);
    return ok;
  }

  // Counts are big-endian. A first byte up to 223 is the value itself, 224 to 254 adds one more
  // byte, and 255 is followed by four. So 225, 44 is 1 * 256 + 44 = 300. The two-byte form ends at
  // 7935. Truncated input answers false and leaves at unmoved.
  static bool readCount(const uint8_t *in, size_t size, size_t *at, uint32_t *value) {
    if (*at >= size) return false;
    uint8_t first = in[*at];
    size_t length = first <= 223 ? 1 : first < 255 ? 2 : 5;
    if (size - *at < length) return false;
    *value = length == 1   ? first
             : length == 2 ? uint32_t(first - 224) << 8 | in[*at + 1]
                           : uint32_t(in[*at + 1]) << 24 | in[*at + 2] << 16 | in[*at + 3] << 8 | in[*at + 4];
    *at += length;
    return true;
  }

  static std::vector<std::pair<const char *, Words>> structuredBitmaps() {
    // A fixed seed gives the same bitmaps in each test that calls this.
    std::mt19937 rng(5);
    Words random(777), runs, alternating, sparse(5000, 0), bytesEqual;
    for (uint32_t &w : random) w = rng();
    while (runs.size() < 3000) runs.insert(runs.end(), 1 + rng() % 300, rng() % 3 ? rng() : 0x11111111u * (rng() % 16));
    // No two neighbours are equal here, so the bitmap offers no run to shorten.
    for (int i = 0; i < 1000; i++) alternating.push_back(i % 2 ? 0xDEADBEEFu : 0x01234567u);
    for (int i = 0; i < 40; i++) sparse[rng() % sparse.size()] = rng();
    for (int i = 0; i < 600; i++) bytesEqual.push_back(0x01010101u * (i / 3 % 7));
    return {{"empty", {}},
            {"one word", {0x12345678u}},
            {"one equal-byte word", {0x7F7F7F7Fu}},
            {"all zero", Words(9000, 0)},
            {"random", random},
            {"runs", runs},
            {"alternating", alternating},
            {"sparse", sparse},
            {"equal-byte runs", bytesEqual},
            {"pair then literal", {1, 1, 2, 3, 3, 4, 5, 6, 6}},
            {"literal ends at last", {9, 8, 7}}};
  }
};

// A run header is the word count times 4 plus a code: 1 repeats one byte through whole words, 2
// repeats a word, 3 precedes literal words. For 300 zero words the header is 1201, stored as 228,
// 177 because 4 * 256 + 177 = 1201.
TEST_F(BitmapCodecTest, KnownBitmapsCompressToKnownStreams) {
  struct Case {
    const char *what;
    Words bitmap;
    Bytes stream;
  } cases[] = {
      {"300 zero words", Words(300, 0), {225, 44, 228, 177, 0}},
      {"two different words", {0x01020304u, 0x05060708u}, {2, 11, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"empty", {}, {0}},
      {"one equal-byte word", {0x41414141u}, {1, 5, 0x41}},
      {"repeated word", {0xCAFEF00Du, 0xCAFEF00Du, 0xCAFEF00Du}, {3, 14, 0xCA, 0xFE, 0xF0, 0x0D}},
      // The literal run stops before a word that equals its successor.
      {"literal before a run", {7, 8, 8}, {3, 7, 0, 0, 0, 7, 10, 0, 0, 0, 8}},
      {"count of five bytes", Words(8000, 0x03030303u), {255, 0, 0, 0x1F, 0x40, 255, 0, 0, 0x7D, 1, 3}},
  };
  for (const Case &c : cases) EXPECT_EQ(compress(c.bitmap), c.stream) << c.what;
}

TEST_F(BitmapCodecTest, StreamsDecodeToTheBitmapTheyCameFrom) {
  for (const auto &[what, bitmap] : structuredBitmaps()) {
    Bytes stream = compress(bitmap);
    Words back;
    ASSERT_TRUE(decompress(stream, &back)) << what;
    EXPECT_EQ(back, bitmap) << what;
    // Frees the heap objects of this round. The stream and the bitmaps are C++ copies, so a
    // collection cannot invalidate them.
    collectAll();
  }
}

TEST_F(BitmapCodecTest, CompressFitsExactlyAndFailsUntouchedOneByteOrWordShort) {
  for (const auto &[what, bitmap] : structuredBitmaps()) {
    Bytes stream = compress(bitmap);
    oop exact = bytes(Bytes(stream.size(), 0xEE));
    ASSERT_TRUE(call("primitiveCompressToByteArray", {words(bitmap), exact})) << what;
    EXPECT_EQ(bytesOf(exact), stream) << what;
    for (size_t shortBy : {size_t(1), size_t(4)}) {
      // The empty bitmap's stream is the single byte 0, which can be one byte short but not four.
      if (stream.size() < shortBy) continue;
      Bytes filler(stream.size() - shortBy, 0xEE);
      oop small = bytes(filler);
      EXPECT_FALSE(call("primitiveCompressToByteArray", {words(bitmap), small})) << what << " short by " << shortBy;
      EXPECT_EQ(bytesOf(small), filler) << what;
    }
    collectAll();
  }
}

TEST_F(BitmapCodecTest, DecompressIntoABitmapOneWordShortFailsUntouched) {
  for (const auto &[what, bitmap] : structuredBitmaps()) {
    // Nothing is shorter than an empty bitmap, and size() - 1 would wrap around.
    if (bitmap.empty()) continue;
    Bytes stream = compress(bitmap);
    size_t at = 0;
    uint32_t count;
    ASSERT_TRUE(readCount(stream.data(), stream.size(), &at, &count));
    Words before(bitmap.size() - 1, 0x5A5A5A5Au);
    oop target = words(before);
    EXPECT_FALSE(call("primitiveDecompressFromByteArray", {target, bytes(stream), integer(int32_t(at) + 1)})) << what;
    EXPECT_EQ(wordsOf(target), before) << what;
  }
}

// The leading 4 is the word count, which index 2 skips. Header 19 promises 4 literal words, 16
// bytes, but 7 follow. Header 21 is a run of 5 words for a bitmap of 4, and 13 then 9 add up to 3
// + 2. In the index rows 17 is a proper run of 4, so the index alone is at fault.
TEST_F(BitmapCodecTest, DamagedStreamsFailWithTheBitmapUntouched) {
  Words before(4, 0x5A5A5A5Au);
  struct Case {
    const char *what;
    Bytes stream;
    int32_t index;
  } cases[] = {
      {"literal data cut short", {4, 19, 1, 2, 3, 4, 5, 6, 7}, 2},
      {"word run without its word", {4, 10, 1, 2}, 2},
      {"byte run without its byte", {4, 9}, 2},
      {"two-byte header cut", {4, 225}, 2},
      {"five-byte header cut", {4, 255, 0, 0}, 2},
      {"run past the bitmap", {4, 21, 0}, 2},
      {"runs adding past the bitmap", {4, 13, 1, 9, 2}, 2},
      {"empty run counted past the bitmap", {4, 20}, 2},
      {"huge count", {4, 255, 0xFF, 0xFF, 0xFF, 0xFD, 0}, 2},
      {"index 0", {4, 17, 0}, 0},
      {"index negative", {4, 17, 0}, -3},
  };
  for (const Case &c : cases) {
    oop target = words(before);
    EXPECT_FALSE(call("primitiveDecompressFromByteArray", {target, bytes(c.stream), integer(c.index)})) << c.what;
    EXPECT_EQ(wordsOf(target), before) << c.what;
  }
}

// An empty run has code 0, so 8 is one of count 2. Its count must fit the room left but uses none
// of it: counted as output, 2 + 2 + 1 words would overrun this bitmap of 3.
TEST_F(BitmapCodecTest, EmptyRunsProduceNothingAndReadingGoesOn) {
  oop target = words(Words(3, 0));
  // Word count 3; an empty run of count 2; a byte run of 2; an empty run; a word run of 1.
  Bytes stream{3, 8, 9, 0x22, 0, 6, 0xAA, 0xBB, 0xCC, 0xDD};
  ASSERT_TRUE(call("primitiveDecompressFromByteArray", {target, bytes(stream), integer(2)}));
  EXPECT_EQ(wordsOf(target), (Words{0x22222222u, 0x22222222u, 0xAABBCCDDu}));
  // Starting past the end decodes nothing.
  ASSERT_TRUE(call("primitiveDecompressFromByteArray", {target, bytes(stream), integer(99)}));
  EXPECT_EQ(wordsOf(target), (Words{0x22222222u, 0x22222222u, 0xAABBCCDDu}));
}

// Sizes and streams here are adequate, {1, 5, 0} being one zero word, so the refusals come from
// the kind of operand.
TEST_F(BitmapCodecTest, BadOperandsFail) {
  EXPECT_FALSE(call("primitiveCompressToByteArray", {bytes({1, 2, 3, 4}), bytes(Bytes(20))}));
  EXPECT_FALSE(call("primitiveCompressToByteArray", {words({1}), words(Words(8))}));
  EXPECT_FALSE(call("primitiveDecompressFromByteArray", {words({1}), bytes({1, 5, 0}), str("1")}));
  EXPECT_FALSE(call("primitiveDecompressFromByteArray", {arrayOf({}), bytes({1, 5, 0}), integer(2)}));
}

}  // namespace
