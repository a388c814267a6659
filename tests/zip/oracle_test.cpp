// The module against zlib both ways: our compressed streams inflated by
// zlib at every level, zlib's at every level and strategy inflated by ours,
// with the input split across calls anywhere; the CRC against zlib's.
#include <zlib.h>

#include "tests/zip/zipfixture.h"

namespace {

class OracleTest : public ZipFixture {};

TEST_F(OracleTest, OurDeflateInflatedByZlibAtEveryLevel) {
  for (const Corpus &c : corpora(150000))
    for (int level = zipmodel::MinLevel; level <= zipmodel::MaxLevel; level++) {
      // Both buffers are new in each round, so output left from one level cannot make the next one
      // pass.
      Bytes packed = ourDeflate(c.data, level), back;
      ASSERT_TRUE(zlibInflate(packed, &back)) << c.name << " level " << level;
      EXPECT_TRUE(back == c.data) << c.name << " level " << level;
    }
}

// Short inputs end in stored or fixed-code blocks, with bytes of every value.
TEST_F(OracleTest, ShortInputsInflatedByZlib) {
  std::mt19937 rng(9);
  for (size_t size : {1, 2, 3, 17, 100, 300, 1000}) {
    Bytes data(size);
    // At least about a quarter of the bytes are 0xD6 and the rest are random, so even short inputs
    // hold repeats as well as high byte values. The fixed seed keeps the data the same in each
    // run.
    for (uint8_t &b : data) b = static_cast<uint8_t>(rng() % 4 ? rng() : 0xD6);
    for (int level : {1, 6, 9}) {
      Bytes back;
      ASSERT_TRUE(zlibInflate(ourDeflate(data, level), &back)) << size << " bytes at level " << level;
      EXPECT_TRUE(back == data) << size << " bytes at level " << level;
    }
  }
}

TEST_F(OracleTest, CompressesAsWellAsZlibOnText) {
  // The corpora are picked by position, here 0 and below 2, so a change in their order changes
  // what this test measures.
  Bytes text = corpora(200000)[0].data;
  size_t ours = ourDeflate(text, 6).size(), theirs = zlibDeflate(text, 6).size();
  // The integer bound allows just under 3 percent more than zlib: 50000 bytes there demand fewer
  // than 51500 here.
  EXPECT_LT(ours, theirs * 103 / 100) << ours << " vs " << theirs;
  Bytes random = corpora(100000)[2].data;
  // A stored block costs its 3 header bits, padding and 4 length bytes, so 64 bytes leave room for
  // several blocks.
  EXPECT_LT(ourDeflate(random, 6).size(), random.size() + 64) << "incompressible input is stored";
}

TEST_F(OracleTest, ZlibStreamsInflatedByOursAtEveryLevelAndStrategy) {
  // Level 0 is included, so the module also reads streams in which zlib only stores.
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const Corpus &c : corpora(100000))
    for (int level = 0; level <= 9; level++)
      for (int strategy : strategies) {
        Bytes packed = zlibDeflate(c.data, level, strategy), back;
        std::string error;
        ASSERT_TRUE(ourInflate(packed, &back, &error)) << c.name << " level " << level << " strategy " << strategy
                                                       << ": " << error;
        EXPECT_TRUE(back == c.data) << c.name << " level " << level << " strategy " << strategy;
      }
}

TEST_F(OracleTest, InputSplitAnywhereGivesTheSameResult) {
  std::mt19937 rng(11);
  for (const Corpus &c : corpora(120000)) {
    if (c.data.empty()) continue;
    Bytes whole = ourDeflate(c.data, 6);
    for (int round = 0; round < 3; round++) {
      std::vector<size_t> splits;
      // Each step is at least 1, so the split points rise strictly and stay below the data's size;
      // the first may be 0.
      for (size_t at = rng() % 5000; at < c.data.size(); at += 1 + rng() % 40000) splits.push_back(at);
      // The compressed bytes themselves are compared, not only what they inflate to, so a match
      // choice that depended on a call boundary would show.
      EXPECT_TRUE(ourDeflate(c.data, 6, splits) == whole) << c.name << ": compressed output depends on the splits";
    }
    Bytes packed = zlibDeflate(c.data, 6), back;
    for (size_t piece : {size_t(1), size_t(3), size_t(977)}) {
      std::string error;
      ASSERT_TRUE(ourInflate(packed, &back, &error, piece, piece == 1 ? 512 : 4096)) << c.name << ": " << error;
      EXPECT_TRUE(back == c.data) << c.name << " in pieces of " << piece;
    }
  }
}

TEST_F(OracleTest, CrcMatchesZlib) {
  std::mt19937 rng(5);
  Bytes data(70000);
  for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
  oop bytes = zipmodel::newBytes(static_cast<uint32_t>(data.size()));
  std::memcpy(firstByteOf(bytes), data.data(), data.size());
  // Every length to 300 crosses the folded path's 64- and 16-byte steps.
  for (int i = 0; i < 500; i++) {
    // The start is at most 59999 and the length at most 10000, so a range ends within the 70000
    // bytes. Rounds 0 to 299 take the lengths 1 to 300 in turn.
    uint32_t start = rng() % 60000, length = 1 + (i < 300 ? i : rng() % 10000);
    uint32_t old = static_cast<uint32_t>(rng());
    // The primitive takes a one-based range with both ends included, so start 0 and length 1
    // become 1 and 1.
    ASSERT_TRUE(runNamed("primitiveUpdateGZipCrc32", {nilOop, unsigned32(old), smallIntFor(int32_t(start + 1)),
                                                       smallIntFor(int32_t(start + length)), bytes}));
    uint64_t crc;
    ASSERT_TRUE(unsignedValueOf(result, &crc));
    // zlib inverts before and after; the primitive leaves that to the image.
    uint32_t expected = ~static_cast<uint32_t>(crc32(~old, data.data() + start, length));
    // Passing ~old undoes zlib's first inversion and the outer ~ its last, so both sides continue
    // the same raw register from old.
    EXPECT_EQ(crc, expected) << "start " << start << " length " << length;
  }
}

}  // namespace
