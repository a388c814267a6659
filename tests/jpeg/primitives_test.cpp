// Each primitive on objects built by hand: what it writes back, the edge
// cases of its algorithm, and objects of the wrong shape that must fail it
// before anything is written.
#include <functional>

#include "tests/jpeg/jpegfixture.h"

namespace {

int32_t intAt(oop o, uint32_t slot) { return smallIntValue(fetchPointer(o, slot)); }
void setInt(oop o, uint32_t slot, int32_t v) { storePointer(o, slot, smallIntFor(v)); }
uint32_t *words(oop o) { return reinterpret_cast<uint32_t *>(firstByteOf(o)); }

oop wordsObject(const std::vector<uint32_t> &w) {
  oop o = newWords(static_cast<uint32_t>(w.size()));
  std::copy(w.begin(), w.end(), words(o));
  return o;
}

// Builds the eleven-slot component the primitives take: slots 2 and 3 hold the horizontal and
// vertical sampling divisors, 4 the array of 64-word blocks, 5 the blocks per row and 8 the MCU
// width in blocks of eight output pixels. The remaining slots start at 0; slot 10 is the running
// DC value, which the decoding tests set themselves.
oop component(uint32_t blocks, int32_t hDiv, int32_t vDiv, int32_t perRow, int32_t mcuWidth) {
  oop c = newPointers(11);
  for (uint32_t s = 0; s < 11; s++) setInt(c, s, 0);
  setInt(c, 2, hDiv), setInt(c, 3, vDiv), setInt(c, 5, perRow), setInt(c, 8, mcuWidth);
  oop array = newPointers(blocks);
  for (uint32_t b = 0; b < blocks; b++) storePointer(array, b, newWords(64));
  storePointer(c, 4, array);
  return c;
}
// Goes through slot 4 on each call, so it still finds the right words after a test has replaced a
// block or the array.
uint32_t *blockOf(oop c, uint32_t b) { return words(fetchPointer(fetchPointer(c, 4), b)); }

// ---- primitiveDecodeMCU ----------------------------------------------------

class DecodeTest : public JpegFixture {
 protected:
  // Runs again inside the failure loop to undo what a case changed, so everything a case may
  // replace has to be created here.
  void SetUp() override {
    JpegFixture::SetUp();
    // DC: 00 -> size 0, 01 -> size 3, 10 -> size 8. AC: 00 -> end of block,
    // 01 -> one zero then a 1-bit value, 10 -> a 1-bit value, 11 -> sixteen zeros.
    const uint8_t dcCounts[16] = {0, 3}, acCounts[16] = {0, 4};
    // Three codes of length 2 are assigned in order as 00, 01 and 10, which leaves 11 as an
    // invalid DC code. The AC table uses all four.
    dc = wordsObject(jpegmodel::lookupTable(dcCounts, {0, 3, 8}));
    ac = wordsObject(jpegmodel::lookupTable(acCounts, {0x00, 0x11, 0x01, 0xF0}));
    block = newWords(64);
    comp = component(1, 1, 1, 1, 1);
    // A DC value that is not zero shows that the decoded difference is added to it: a difference
    // of +5 must give 15.
    setInt(comp, 10, 10);
  }

 public:
  // Makes the five-slot stream: the bytes, the read position, the limit, the buffered bits and how
  // many of them are valid. Passing a buffer and a count starts a decode in the middle of a byte,
  // as after an earlier block.
  oop stream(const Bytes &data, int32_t buffer = 0, int32_t count = 0) {
    oop s = newPointers(5);
    oop bytes = newBytes(static_cast<uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), firstByteOf(bytes));
    storePointer(s, 0, bytes);
    setInt(s, 1, 0), setInt(s, 2, static_cast<int32_t>(data.size())), setInt(s, 3, buffer), setInt(s, 4, count);
    return s;
  }
  bool decode(oop s) { return runNamed("primitiveDecodeMCU", {nilOop, block, comp, dc, ac, s}); }
  std::vector<int32_t> coefficients() const { return std::vector<int32_t>(words(block), words(block) + 64); }
  oop dc, ac, block, comp;
};

TEST_F(DecodeTest, DecodesDcAndAcIntoNaturalOrderAndWritesBackTheState) {
  // DC 01 101 (+5); AC 01 1 (one zero, then +1 at zig-zag 2), 10 0 (-1 at
  // zig-zag 3), 00; three bits of padding.
  oop s = stream({0x6B, 0x87, 0xFF, 0xD9});
  // Old contents of 7 show that the primitive clears the block itself; the coefficients it does
  // not decode must come back as 0.
  std::fill(words(block), words(block) + 64, 7u);
  ASSERT_TRUE(decode(s));
  EXPECT_EQ(result, nilOop);
  std::vector<int32_t> want(64, 0);
  want[0] = 15, want[8] = 1, want[16] = -1;  // zig-zag 2 and 3 are natural 8 and 16
  EXPECT_EQ(coefficients(), want);
  EXPECT_EQ(intAt(comp, 10), 15);
  // Two bytes read, the marker left unread, the padding still buffered.
  EXPECT_EQ(intAt(s, 1), 2);
  // Of the sixteen bits read, 5 + 3 + 3 + 2 = 13 are used, so three remain, all ones.
  EXPECT_EQ(intAt(s, 4), 3);
  EXPECT_EQ(intAt(s, 3), 0x7);
}

TEST_F(DecodeTest, StuffedFFIsOneByteOfData) {
  // The buffered bits 10 give size 8; FF 00 is its value 255; 00 ends the block.
  oop s = stream({0xFF, 0x00, 0x3F, 0xFF, 0xD9}, 0x2, 2);
  ASSERT_TRUE(decode(s));
  EXPECT_EQ(coefficients()[0], 10 + 255);
  // The position counts the stuffed zero, so three bytes are consumed. The end of block takes the
  // top two bits of 3F and leaves six ones buffered.
  EXPECT_EQ(intAt(s, 1), 3);
  EXPECT_EQ(intAt(s, 4), 6);
  EXPECT_EQ(intAt(s, 3), 0x3F);
}

TEST_F(DecodeTest, RunsOfSixteenZerosMoveSixteenPlaces) {
  // DC 00; three runs then 10 0: -1 at zig-zag 49; then 00.
  oop s = stream({0x3F, 0x87, 0xFF, 0xD9});
  ASSERT_TRUE(decode(s));
  std::vector<int32_t> want(64, 0);
  // A DC size of 0 repeats the running value 10. AC positions start at 1, so three runs of sixteen
  // lead to 1 + 3 * 16 = 49.
  want[0] = 10, want[jpeg::ZigZag[49]] = -1;
  EXPECT_EQ(coefficients(), want);
  // Four runs reach the end of the block without an end-of-block code.
  s = stream({0x3F, 0xC0, 0xFF, 0xD9});
  ASSERT_TRUE(decode(s));
  // Here the fourth run moves from 49 to 65, past the last position, which ends the block without
  // an error. The bits 00 11 11 11 11 use ten of sixteen, so six stay buffered.
  want[jpeg::ZigZag[49]] = 0;
  EXPECT_EQ(coefficients(), want);
  EXPECT_EQ(intAt(s, 4), 6);
}

// A failed decode writes nothing: the image reads the marker and calls again.
TEST_F(DecodeTest, FailuresLeaveStreamComponentAndBlockAsTheyWere) {
  struct Failure {
    const char *what;
    // Takes the fixture, as some cases replace its DC or AC table before they build their stream.
    std::function<oop(DecodeTest &)> stream;
  };
  // In the first two cases 0x65 reads as 01 100 (DC +4) and 10 1 (AC +1), so the input runs out
  // with the block still open. In the third, 0xC0 begins with 11, which the DC table does not
  // assign.
  const Failure failures[] = {
      {"a marker in the middle of a block", [](DecodeTest &t) { return t.stream({0x65, 0xFF, 0xD9}); }},
      {"a last byte FF", [](DecodeTest &t) { return t.stream({0x65, 0xFF}); }},
      {"an invalid code", [](DecodeTest &t) { return t.stream({0xC0, 0xFF, 0xD9}); }},
      {"a DC size above 11", [](DecodeTest &t) {
         // One code of length 1, the bit 0, whose symbol is a size of 12.
         const uint8_t counts[16] = {1};
         t.dc = wordsObject(jpegmodel::lookupTable(counts, {12}));
         return t.stream({0x00, 0x00, 0x00, 0xFF, 0xD9});
       }},
      {"a continuation to word -1", [](DecodeTest &t) {
         t.dc = wordsObject({1u << 24, 1u << 24 | 0, 0});
         return t.stream({0x00, 0xFF, 0xD9});
       }},
      {"a lookup of no bits", [](DecodeTest &t) {
         // The top byte of a table's first word is the number of bits to look up. With 0 there, a
         // lookup would consume nothing.
         t.dc = wordsObject({0, 0});
         return t.stream({0x00, 0xFF, 0xD9});
       }},
      {"a table past its end", [](DecodeTest &t) {
         // After the DC code 00 the next four bits are 0011, and index 3 lies outside a table of
         // two words.
         t.ac = wordsObject({4u << 24, 0});
         return t.stream({0x0F, 0xFF, 0xD9});
       }},
      {"a coefficient index past 63", [](DecodeTest &t) {
         const uint8_t counts[16] = {1};  // 0: fourteen zeros, then a 1-bit value
         // Each code advances fifteen places, so the values would land at 15, 30, 45, 60 and then
         // 75. The failure comes after four coefficients have been decoded, and even those must
         // not show in the block.
         t.ac = wordsObject(jpegmodel::lookupTable(counts, {0xE1}));
         return t.stream({0x00, 0x00, 0xFF, 0xD9});
       }},
  };
  for (const Failure &f : failures) {
    // Starts from new tables, component and block, since the case before may have replaced a
    // table. It has to come before the stream is built, or it would undo this case's own
    // replacement.
    SetUp();
    oop s = f.stream(*this);
    std::fill(words(block), words(block) + 64, 7u);
    EXPECT_FALSE(decode(s)) << f.what;
    EXPECT_EQ(intAt(s, 1), 0) << f.what;
    EXPECT_EQ(intAt(s, 4), 0) << f.what;
    EXPECT_EQ(intAt(comp, 10), 10) << f.what;
    // The sevens must survive whole, so even clearing the block counts as a write.
    EXPECT_EQ(coefficients(), std::vector<int32_t>(64, 7)) << f.what;
  }
}

TEST_F(DecodeTest, StreamsInAStateTheReaderNeverLeavesFail) {
  struct Bad {
    const char *what;
    int32_t slot, value;
  };
  // The stream has four bytes, so position 4 is at the limit and limit 5 is one past the data. The
  // value 0x10 needs five bits where the count says two.
  const Bad bad[] = {{"a position at the limit", 1, 4}, {"a negative position", 1, -1},
                     {"a limit past the data", 2, 5},   {"more than 24 bits", 4, 25},
                     {"bits above the count", 3, 0x10}, {"a negative count", 4, -1}};
  for (const Bad &b : bad) {
    oop s = stream({0x6D, 0x03, 0xFF, 0xD9}, 0x3, 2);
    setInt(s, b.slot, b.value);
    EXPECT_FALSE(decode(s)) << b.what;
  }
  // This stream is well formed: 01 101 is DC +5, 10 1 is an AC value and 00 ends the block. It can
  // be shared by the calls below because a failed call leaves it unchanged.
  oop s = stream({0x6D, 0x03, 0xFF, 0xD9});
  EXPECT_FALSE(runNamed("primitiveDecodeMCU", {nilOop, newWords(63), comp, dc, ac, s})) << "a short block";
  // Ten slots stop just short of slot 10, which holds the running DC value.
  EXPECT_FALSE(runNamed("primitiveDecodeMCU", {nilOop, block, newPointers(10), dc, ac, s})) << "a short component";
  EXPECT_FALSE(runNamed("primitiveDecodeMCU", {nilOop, block, comp, newWords(0), ac, s})) << "an empty table";
  EXPECT_FALSE(runNamed("primitiveDecodeMCU", {nilOop, block, comp, dc, newBytes(8), s})) << "a byte table";
}

// ---- primitiveIdctInt ------------------------------------------------------

class IdctTest : public JpegFixture {
 protected:
  // The primitive works in place, so the samples are read back from the block that held the
  // coefficients. Negative coefficients pass through uint32_t with their bit pattern kept. The
  // check is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
  std::vector<int32_t> idct(const std::vector<int32_t> &coefficients, const std::vector<uint32_t> &quantisation) {
    oop block = wordsObject(std::vector<uint32_t>(coefficients.begin(), coefficients.end()));
    EXPECT_TRUE(runNamed("primitiveIdctInt", {nilOop, block, wordsObject(quantisation)}));
    return std::vector<int32_t>(words(block), words(block) + 64);
  }
};

TEST_F(IdctTest, AOnlyDcBlockIsSixtyFourEqualSamples) {
  std::vector<int32_t> c(64, 0);
  c[0] = 5;
  // 5 * 8 = 40 is a multiple of 8, so truncation does not show and every sample is 5 + 127 = 132.
  EXPECT_EQ(idct(c, std::vector<uint32_t>(64, 8)), std::vector<int32_t>(64, 40 / 8 + 127));
  c[0] = -17;
  EXPECT_EQ(idct(c, std::vector<uint32_t>(64, 8)), std::vector<int32_t>(64, -17 + 127));
}

// Against the transform's definition in floating point: the integer one is
// within a step or two of it (it truncates twice and level-shifts by 127).
TEST_F(IdctTest, MatchesTheTransformWithinItsTruncation) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 200; trial++) {
    std::vector<int32_t> c(64);
    std::vector<uint32_t> q(64);
    // Coefficients run from -30 to 30 and quantisers from 1 to 4. The fixed seed makes a failing
    // trial repeatable.
    for (int i = 0; i < 64; i++) c[i] = static_cast<int32_t>(rng() % 61) - 30, q[i] = 1 + rng() % 4;
    std::vector<int32_t> got = idct(c, q);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        double sum = 0;
        for (int v = 0; v < 8; v++)
          for (int u = 0; u < 8; u++) {
            // The usual normalisation: the zero frequency is scaled by the square root of one half
            // in each direction, so a lone DC term comes to c * q / 8, as in the case above.
            double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
            sum += cu * cv * c[v * 8 + u] * q[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                   std::cos((2 * y + 1) * v * M_PI / 16);
          }
        // The reference shifts by 128 and the primitive by 127, so one step of the tolerance below
        // is taken up by that alone. Clamping matters because the primitive's samples stay within
        // 0..255.
        double want = std::clamp(sum / 4 + 128, 0.0, 255.0);
        EXPECT_NEAR(got[y * 8 + x], want, 2.6) << "trial " << trial << " at " << x << "," << y;
      }
  }
}

TEST_F(IdctTest, ProductsBeyondThirtyTwoBitsSaturate) {
  std::vector<int32_t> c(64, 0);
  // Large values of both signs in the first two rows push the sums between terms to extremes as
  // well as the products, so here just the range of the output is checked.
  c[0] = 0x7FFFFFFF, c[1] = -0x7FFFFFFF, c[9] = 0x40000000;
  std::vector<int32_t> got = idct(c, std::vector<uint32_t>(64, 0x7FFFFFFF));
  for (int32_t v : got) EXPECT_TRUE(v >= 0 && v <= 255);
  c.assign(64, 0);
  c[0] = 0x7FFFFFFF;
  EXPECT_EQ(idct(c, std::vector<uint32_t>(64, 0xFFFFFFFF)), std::vector<int32_t>(64, 0));  // -1 times the largest
  // Cut to 32 bits, 0x7FFFFFFF * 0x10000 would be 0xFFFF0000, a negative number that gives 0.
  // Getting 255 shows that the product saturates.
  EXPECT_EQ(idct(c, std::vector<uint32_t>(64, 0x10000)), std::vector<int32_t>(64, 255));
}

TEST_F(IdctTest, WrongShapesFail) {
  EXPECT_FALSE(runNamed("primitiveIdctInt", {nilOop, newWords(63), newWords(64)}));
  EXPECT_FALSE(runNamed("primitiveIdctInt", {nilOop, newWords(64), newWords(65)}));
  // The element count is right here; the object holds pointers where words are needed.
  EXPECT_FALSE(runNamed("primitiveIdctInt", {nilOop, newPointers(64), newWords(64)}));
}

// ---- the colour conversions ------------------------------------------------

class ColourTest : public JpegFixture {
 protected:
  // 4:2:0: four luma blocks, one of each chroma, chroma at half resolution.
  void SetUp() override {
    JpegFixture::SetUp();
    // Luma has two blocks to a row and divisors of 1; each chroma has one block and divisors of 2.
    // All three have an MCU width of 2, so they wrap together every sixteen pixels.
    y = component(4, 1, 1, 2, 2), cb = component(1, 2, 2, 1, 2), cr = component(1, 2, 2, 1, 2);
    components = newPointers(3);
    storePointer(components, 0, y), storePointer(components, 1, cb), storePointer(components, 2, cr);
    // The size of this object is the number of pixels converted: 16 * 16 for the whole MCU.
    pixels = newWords(256);
    carry = newWords(3);
  }
 public:
  void fill(oop c, uint32_t b, uint32_t v) { std::fill(blockOf(c, b), blockOf(c, b) + 64, v); }
  bool convert(int32_t mask = 0) { return runNamed("primitiveColorConvertMCU", {nilOop, components, pixels, carry, smallIntFor(mask)}); }
  bool convertGray(oop c, int32_t mask = 0) {
    return runNamed("primitiveColorConvertGrayscaleMCU", {nilOop, c, pixels, carry, smallIntFor(mask)});
  }
  uint32_t pixel(int x, int yy) const { return words(pixels)[yy * 16 + x]; }
  oop y, cb, cr, components, pixels, carry;
};

TEST_F(ColourTest, BlackIsNeverZeroAndWhiteIsOpaque) {
  for (uint32_t b = 0; b < 4; b++) fill(y, b, 0);
  // 127 is neutral chroma, matching the inverse DCT's level shift, so the pixels below are pure
  // grey. A black one comes out with each channel raised from 0 to 1.
  fill(cb, 0, 127), fill(cr, 0, 127);
  ASSERT_TRUE(convert());
  EXPECT_EQ(pixel(0, 0), 0xFF010101u);
  for (uint32_t b = 0; b < 4; b++) fill(y, b, 255);
  ASSERT_TRUE(convert());
  EXPECT_EQ(pixel(15, 15), 0xFFFFFFFFu);
}

TEST_F(ColourTest, EachPixelSamplesItsBlockAndTheChromaAtHalfResolution) {
  for (uint32_t b = 0; b < 4; b++) fill(y, b, 40 * (b + 1));
  fill(cb, 0, 127), fill(cr, 0, 127);
  // 227 is 100 above neutral. Red becomes 160 + 140 = 300 and clamps to 255, green 160 - 71 = 89,
  // which is 0x59, and blue does not depend on Cr and stays 0xA0.
  blockOf(cr, 0)[7 * 8 + 7] = 227;  // chroma (7,7) covers pixels 14..15, 14..15
  ASSERT_TRUE(convert());
  // The four luma blocks hold 40, 80, 120 and 160 (0x28, 0x50, 0x78, 0xA0), so a pixel's grey
  // tells which block it was read from.
  EXPECT_EQ(pixel(7, 7), 0xFF282828u);
  EXPECT_EQ(pixel(8, 0), 0xFF505050u);
  EXPECT_EQ(pixel(0, 8), 0xFF787878u);
  // red 160 + (100 * 91881 >> 16), green 160 - (100 * 46802 >> 16)
  EXPECT_EQ(pixel(14, 14), 0xFFFF59A0u);
  EXPECT_EQ(pixel(15, 15), 0xFFFF59A0u);
  // Pixel (13,13) halves to chroma (6,6), next to the changed sample. Replication must not blend
  // the two.
  EXPECT_EQ(pixel(13, 13), 0xFFA0A0A0u);
}

// Each component wraps at its own MCU width: here the Cb walk runs eight
// pixels to a row, four rows to each of its block's rows.
TEST_F(ColourTest, ComponentsWrapAtTheirOwnMcuWidth) {
  for (uint32_t b = 0; b < 4; b++) fill(y, b, 100);
  fill(cr, 0, 127);
  cb = component(1, 1, 4, 1, 1);
  storePointer(components, 1, cb);
  for (uint32_t k = 0; k < 64; k++) blockOf(cb, 0)[k] = 127 + k;
  ASSERT_TRUE(convert());
  for (int i = 0; i < 256; i++) {
    // Pixel 100 is in row 12, column 4 of the eight-pixel walk, hence in block row 3 with chroma 3
    // * 8 + 4 = 28. Blue is then 100 + 49 and green 100 - 9.
    int64_t chroma = (i / 8 / 4) * 8 + i % 8;
    uint32_t blue = static_cast<uint32_t>(std::min<int64_t>(255, 100 + ((chroma * 116130) >> 16)));
    uint32_t green = static_cast<uint32_t>(100 - ((chroma * 22554) >> 16));
    ASSERT_EQ(words(pixels)[i], 0xFF640000u | green << 8 | blue) << "pixel " << i;
  }
}

TEST_F(ColourTest, TheMaskCarriesLowBitsIntoTheNextPixel) {
  oop g = component(1, 1, 1, 1, 1);
  fill(g, 0, 100);
  // Three pixels are enough to see the carry made, used up and made again.
  pixels = newWords(3);
  ASSERT_TRUE(convertGray(g, 7));
  // 100: carry 4, out 96; 104: carry 0, out 104; 100 again.
  EXPECT_EQ(words(pixels)[0], 0xFF606060u);
  EXPECT_EQ(words(pixels)[1], 0xFF686868u);
  EXPECT_EQ(words(pixels)[2], 0xFF606060u);
  EXPECT_EQ(words(carry)[1], 4u);
  // The carry persists into the next call.
  ASSERT_TRUE(convertGray(g, 7));
  EXPECT_EQ(words(pixels)[0], 0xFF686868u);
}

TEST_F(ColourTest, SamplesAndCarriesOutsideTheirRangeClampWithoutOverflow) {
  for (uint32_t b = 0; b < 4; b++) fill(y, b, 0x7FFFFFFF);
  fill(cb, 0, 0x80000000u), fill(cr, 0, 0x7FFFFFFF);
  words(carry)[0] = 0x7FFFFFFF, words(carry)[1] = 0x80000000u, words(carry)[2] = 0x7FFFFFFF;
  ASSERT_TRUE(convert());
  // The carries decide: red and blue are pushed up past 255, blue in spite of its very negative
  // Cb, while green's carry outweighs its large colour value and takes it below 0. That clamps to
  // 0 and is raised to 1 as black is.
  EXPECT_EQ(pixel(0, 0), 0xFFFF01FFu);
}

// Every argument of the wrong shape fails before a pixel is written.
TEST_F(ColourTest, WrongShapesFailBeforeWriting) {
  struct Bad {
    const char *what;
    std::function<void(ColourTest &)> spoil;
    int32_t mask;
  };
  // 257 pixels are one more than four blocks of 64 supply. With three blocks per row the lower
  // right block would have index 1 * 3 + 1 = 4, one past the last. The masks lie just outside
  // 0..255.
  const Bad bad[] = {
      {"a pixel count past the blocks", [](ColourTest &t) { t.pixels = newWords(257); }, 0},
      {"blocks per row past the blocks", [](ColourTest &t) { setInt(t.y, 5, 3); }, 0},
      {"an MCU width of 0", [](ColourTest &t) { setInt(t.cb, 8, 0); }, 0},
      {"a horizontal divisor of 0", [](ColourTest &t) { setInt(t.cr, 2, 0); }, 0},
      {"a vertical divisor of 0", [](ColourTest &t) { setInt(t.y, 3, 0); }, 0},
      {"a negative divisor", [](ColourTest &t) { setInt(t.y, 2, -1); }, 0},
      {"a mask above 255", [](ColourTest &) {}, 256},
      {"a negative mask", [](ColourTest &) {}, -1},
      {"a carry of four words", [](ColourTest &t) { t.carry = newWords(4); }, 0},
      {"two components", [](ColourTest &t) { t.components = newPointers(2); }, 0},
      {"a block of 63 words", [](ColourTest &t) { storePointer(fetchPointer(t.cb, 4), 0, newWords(63)); }, 0},
      {"129 blocks", [](ColourTest &t) { t.y = component(129, 1, 1, 2, 2); storePointer(t.components, 0, t.y); }, 0},
      {"a component of 10 slots", [](ColourTest &t) { storePointer(t.components, 1, newPointers(10)); }, 0},
  };
  for (const Bad &b : bad) {
    SetUp();
    b.spoil(*this);
    // Done after spoiling, since a case may replace the pixels object; its size is read again for
    // the same reason.
    std::fill(words(pixels), words(pixels) + fieldCountOf(pixels), 0x12345678u);
    EXPECT_FALSE(convert(b.mask)) << b.what;
    for (uint32_t i = 0; i < fieldCountOf(pixels); i++) ASSERT_EQ(words(pixels)[i], 0x12345678u) << b.what;
  }
  SetUp();
  // The pixels object from SetUp still asks for 256 pixels, and one block has 64.
  EXPECT_FALSE(convertGray(component(1, 1, 1, 1, 1))) << "256 pixels from one block";
  EXPECT_FALSE(convertGray(component(1, 1, 1, 1, 0))) << "an MCU width of 0";
}

}  // namespace
