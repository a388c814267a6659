// The copy loops against pixel-by-pixel expectations worked out here:
// plain copies (rule 3) at every depth and pixel order with sub-word
// offsets and clipping, overlap within one bitmap, depth conversions with
// and without colour maps, and the rule-34 fast paths.
#include <cstring>

#include "tests/bitblt/bitbltfixture.h"

namespace {

// Checks the pixel copier by building small Forms, wrapping them in a BitBlt object, running
// primitive 96 and reading the destination words back directly. Expected pixels come from three
// sources: the rectangle arithmetic in clipped, a second copy whose source lives in its own
// bitmap, or constants worked out by hand. Fields a test leaves nil take their defaults, so a bare
// bitBlt(dest, source, rule) covers the whole Form. The oops are held in plain locals across
// allocations, which works only because the fixture's SetUp reserves free space and keeps young
// collections from starting.
class CopyTest : public BitBltFixture {};

// Used with half-open edges: x + w is the first column past the rectangle. A w or h of zero or
// less means nothing is covered, and the caller has to test for that.
struct Rect {
  int32_t x, y, w, h;
};

// The rectangle a copy covers once the clip and both Forms have cut it.
void clipped(int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h, Rect clip, int32_t dw,
             int32_t dh, int32_t sw, int32_t sh, Rect *dst, int32_t *outSx, int32_t *outSy) {
  // Works on edges rather than sizes, so that each further bound is a single max or min. When the
  // bounds do not meet, x1 ends up left of x0 and the width comes out negative.
  int32_t x0 = dx, y0 = dy, x1 = dx + w, y1 = dy + h;
  // The clip is first cut to the destination, since it may start at a negative position or reach
  // past the right or bottom edge.
  int32_t cx0 = clip.x < 0 ? 0 : clip.x, cy0 = clip.y < 0 ? 0 : clip.y;
  int32_t cx1 = clip.x + clip.w > dw ? dw : clip.x + clip.w, cy1 = clip.y + clip.h > dh ? dh : clip.y + clip.h;
  x0 = std::max(x0, cx0), y0 = std::max(y0, cy0), x1 = std::min(x1, cx1), y1 = std::min(y1, cy1);
  // Source bounds seen from the destination.
  x0 = std::max(x0, dx - sx), y0 = std::max(y0, dy - sy);
  // dx - sx is the destination column where source column 0 lands. With dx = 2 and sx = -3 that is
  // column 5, so x0 moves from 2 to 5 and the source start becomes -3 + (5 - 2) = 0.
  x1 = std::min(x1, dx - sx + sw), y1 = std::min(y1, dy - sy + sh);
  *dst = Rect{x0, y0, x1 - x0, y1 - y0};
  *outSx = sx + (x0 - dx), *outSy = sy + (y0 - dy);
}

// Forty random copies for each depth, with the twelve depths covering both pixel orders. The
// destination is checked in full, so a stray write outside the rectangle fails as surely as a
// wrong pixel inside it.
TEST_F(CopyTest, PlainCopiesMatchPixelByPixel) {
  const int32_t depths[] = {1, 2, 4, 8, 16, 32, -1, -2, -4, -8, -16, -32};
  uint32_t seed = 7;
  // Returns 0 to n - 1, so n must be positive. The low eight bits are dropped because the low bits
  // of such a generator repeat after short cycles. The start seed is fixed, so a failing trial
  // comes back on the next run.
  auto next = [&seed](int32_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
  };
  for (int32_t depth : depths) {
    for (int trial = 0; trial < 40; trial++) {
      // Widths run from 1 to 70 pixels, so a 1-bit row takes one, two or three words and a copy
      // may begin and end inside the same word.
      int32_t dw = 1 + next(70), dh = 1 + next(6), sw = 1 + next(70), sh = 1 + next(6);
      oop dest = form(dw, dh, depth), source = form(sw, sh, depth);
      scribble(dest, seed + 1);
      scribble(source, seed + 2);
      // Taken before the copy, because pixels outside the rectangle are expected to keep these
      // values. The list is row by row, hence the index y * dw + x below.
      std::vector<uint32_t> before = pixels(dest);
      // Origins may lie off either Form: dx runs from -5 to dw + 4 and dy from -1 to dh.
      int32_t dx = next(dw + 10) - 5, dy = next(dh + 2) - 1, sx = next(sw + 10) - 5, sy = next(sh + 2) - 1;
      int32_t w = next(80), h = next(8);
      // Braces evaluate their elements from left to right, so the four draws happen in a fixed
      // order and the sequence is the same with any compiler. A clip of zero width or height can
      // come up.
      Rect clip{next(dw) - 3, next(dh) - 1, next(dw + 6), next(dh + 2)};
      oop b = bitBlt(dest, source, 3);
      setRect(b, dx, dy, w, h, sx, sy);
      setInt(b, BbClipX, clip.x), setInt(b, BbClipY, clip.y), setInt(b, BbClipWidth, clip.w),
          setInt(b, BbClipHeight, clip.h);
      ASSERT_TRUE(copyBitsPrimitive(b));
      Rect r;
      int32_t csx, csy;
      clipped(dx, dy, sx, sy, w, h, clip, dw, dh, sw, sh, &r, &csx, &csy);
      for (int32_t y = 0; y < dh; y++)
        for (int32_t x = 0; x < dw; x++) {
          bool inside = r.w > 0 && r.h > 0 && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
          uint32_t expected = inside ? pixel(source, csx + x - r.x, csy + y - r.y) : before[y * dw + x];
          ASSERT_EQ(pixel(dest, x, y), expected) << "depth " << depth << " trial " << trial << " at " << x << ","
                                                 << y;
        }
    }
  }
}

// A Form copied onto itself gives what a copy through a separate Form
// gives, whichever way the rectangles overlap; so do two Forms sharing one
// bitmap.
TEST_F(CopyTest, OverlapWithinOneBitmapCopiesAsThroughATemporary) {
  struct Move {
    int32_t depth, sx, sy, dx, dy;
  };
  // The moves go down, up, left, right and diagonally. Moving right by 3 on the same row, for
  // example, would read pixels already overwritten if the row were copied from left to right.
  // Shifts such as 13 or 33 at one bit also run past the right edge, since 33 + 40 is more than
  // 50, and are cut there.
  const Move moves[] = {{32, 0, 0, 0, 1}, {32, 0, 0, 3, 0}, {32, 3, 0, 0, 0}, {8, 0, 0, 5, 0},
                        {8, 1, 1, 0, 0},  {1, 0, 0, 13, 0}, {1, 0, 0, 1, 0},  {1, 5, 0, 0, 2},
                        {-4, 0, 0, 3, 0}, {16, 2, 0, 0, 0}, {2, 0, 1, 7, 0},  {-1, 0, 0, 33, 1}};
  for (const Move &m : moves) {
    // In the shared case two different Form objects hold the same bitmap, so comparing the Forms
    // alone would not reveal the overlap.
    for (bool shared : {false, true}) {
      const int32_t w = 50, h = 5;
      oop self = form(w, h, m.depth);
      scribble(self, 99);
      oop copy = form(w, h, m.depth);
      std::memcpy(wordsOf(copy), wordsOf(self), byteCountOfBits(self));
      oop expected = form(w, h, m.depth);
      std::memcpy(wordsOf(expected), wordsOf(self), byteCountOfBits(self));
      // The reference copy reads from a bitmap of its own, so the order in which it visits words
      // cannot change the result.
      oop through = bitBlt(expected, copy, 3);
      setRect(through, m.dx, m.dy, 40, 3, m.sx, m.sy);
      ASSERT_TRUE(copyBitsPrimitive(through));

      oop source = shared ? formOn(fetchPointer(self, 0), w, h, m.depth) : self;
      oop b = bitBlt(self, source, 3);
      setRect(b, m.dx, m.dy, 40, 3, m.sx, m.sy);
      ASSERT_TRUE(copyBitsPrimitive(b));
      EXPECT_EQ(pixels(self), pixels(expected)) << "depth " << m.depth << " from " << m.sx << "," << m.sy << " to "
                                                << m.dx << "," << m.dy << (shared ? " shared bits" : "");
    }
  }
}

// Forms sharing a bitmap with another depth or row length still copy as
// through a temporary.
TEST_F(CopyTest, SharedBitsOfAnotherShapeCopyAsThroughATemporary) {
  // The 64 words suit all three shapes: 16 x 4 and 8 x 8 at 32 bits, and 64 x 4 at 8 bits, which
  // has 16 words to a row.
  oop bits = bitmap(64);
  oop wide = formOn(bits, 16, 4, 32), narrow = formOn(bits, 8, 8, 32), bytes = formOn(bits, 64, 4, 8);
  for (oop source : {narrow, bytes}) {
    // The words are filled afresh for each source, because the previous copy wrote into the same
    // bitmap.
    uint32_t seed = 5;
    for (uint32_t i = 0; i < 64; i++) wordsOf(wide)[i] = seed = seed * 69069u + 1;
    oop snapshot = formOn(bitmap(64), intField(source, 1), intField(source, 2), intField(source, 3));
    std::memcpy(wordsOf(snapshot), wordsOf(source), 256);
    oop expected = form(16, 4, 32);
    std::memcpy(wordsOf(expected), wordsOf(wide), 256);
    oop reference = bitBlt(expected, snapshot, 3);
    setRect(reference, 1, 1, 12, 3, 0, 0);
    ASSERT_TRUE(copyBitsPrimitive(reference));
    // With the narrow source, destination row 1 writes words 17 to 24, while source row 2 is read
    // from words 16 to 23. A direct copy from the top down would therefore read words it had just
    // replaced, though the coordinates alone do not show it.
    oop b = bitBlt(wide, source, 3);
    setRect(b, 1, 1, 12, 3, 0, 0);
    ASSERT_TRUE(copyBitsPrimitive(b));
    EXPECT_EQ(pixels(wide), pixels(expected));
  }
}

// A set source bit selects entry 1 and a clear bit entry 0. Forty pixels carry the row into a
// second word, and only row 1 is copied, so row 0 has to keep its fill.
TEST_F(CopyTest, OneBitThroughATwoEntryTableGivesItsColors) {
  for (int32_t depth : {1, -1}) {
    oop source = form(40, 2, depth), dest = form(40, 2, 32, 0x5A5A5A5A);
    for (int32_t x = 0; x < 40; x++) setPixel(source, x, 1, (x % 3) == 0);
    oop b = bitBlt(dest, source, 3);
    storePointer(b, BbColorMap, wordObject({0xFF000000, 0xFF00FF00}));
    setRect(b, 0, 1, 40, 1, 0, 1);
    ASSERT_TRUE(copyBitsPrimitive(b));
    for (int32_t x = 0; x < 40; x++) {
      EXPECT_EQ(pixel(dest, x, 0), 0x5A5A5A5Au);
      EXPECT_EQ(pixel(dest, x, 1), x % 3 == 0 ? 0xFF00FF00u : 0xFF000000u) << x;
    }
  }
}

// The second pixel has channels 0x12, 0xF8 and 0xAB, which become 2, 31 and 21. The third reduces
// to 0 in all channels, yet 1 is stored because a source pixel that is not 0 must not turn into 0.
TEST_F(CopyTest, ThirtyTwoToSixteenKeepsTheTopFiveBitsOfEachChannel) {
  oop source = form(3, 1, 32), dest = form(3, 1, 16);
  setPixel(source, 0, 0, 0xFFFF0000);
  setPixel(source, 1, 0, 0x0012F8AB);
  setPixel(source, 2, 0, 0x00070707);  // every channel below one step: stays visible
  ASSERT_TRUE(copyBitsPrimitive(bitBlt(dest, source, 3)));
  EXPECT_EQ(pixel(dest, 0, 0), 0x7C00u);
  EXPECT_EQ(pixel(dest, 1, 0), (0x12u >> 3) << 10 | (0xF8u >> 3) << 5 | (0xABu >> 3));
  EXPECT_EQ(pixel(dest, 2, 0), 1u);
}

// Five-bit channels move up by three, leaving the low bits clear: 31 becomes 0xF8 and 1 becomes 8.
// The alpha byte stays 0.
TEST_F(CopyTest, SixteenToThirtyTwoPlacesChannelsAtTheTop) {
  oop source = form(2, 1, 16), dest = form(2, 1, -32);
  setPixel(source, 0, 0, 0x7C00);
  setPixel(source, 1, 0, 0x03E1);
  ASSERT_TRUE(copyBitsPrimitive(bitBlt(dest, source, 3)));
  EXPECT_EQ(pixel(dest, 0, 0), 0x00F80000u);
  EXPECT_EQ(pixel(dest, 1, 0), 0x0000F808u);
}

// A 32-bit source through a 4096-entry table indexes it with 4 bits per
// channel; a table of another size is indexed by the pixel itself.
TEST_F(CopyTest, TablesIndexedByReducedOrWholePixels) {
  // The big table holds its own indexes, so the pixel read back is the index that was used: 0xA5,
  // 0xC3 and 0xF7 keep their top halves and give 0xACF. With 16 entries the low four bits of the
  // pixel, 7, choose 107.
  std::vector<uint32_t> big(4096), small(16);
  for (uint32_t i = 0; i < 4096; i++) big[i] = i;
  for (uint32_t i = 0; i < 16; i++) small[i] = 100 + i;
  oop source = form(1, 1, 32, 0x00A5C3F7), dest = form(1, 1, 32);
  oop b = bitBlt(dest, source, 3);
  storePointer(b, BbColorMap, wordObject(big));
  ASSERT_TRUE(copyBitsPrimitive(b));
  EXPECT_EQ(pixel(dest, 0, 0), 0xACFu);
  storePointer(b, BbColorMap, wordObject(small));
  ASSERT_TRUE(copyBitsPrimitive(b));
  EXPECT_EQ(pixel(dest, 0, 0), 100u + 7);
  // An empty table is no table: the plain copy.
  storePointer(b, BbColorMap, bitmap(0));
  ASSERT_TRUE(copyBitsPrimitive(b));
  EXPECT_EQ(pixel(dest, 0, 0), 0x00A5C3F7u);
}

TEST_F(CopyTest, ExplicitShiftsAndMasksSwapChannels) {
  oop map = allocate(splObj(ClassArray), 3);
  // A negative shift moves right and a positive one left. Red 0x12 goes down 16 bits, blue 0x56
  // goes up 16 and green stays; the zero mask in the fourth place drops the alpha.
  storePointer(map, 0, wordObject({static_cast<uint32_t>(-16), 0, 16, 0}));
  storePointer(map, 1, wordObject({0xFF0000, 0xFF00, 0xFF, 0}));
  oop source = form(1, 1, 32, 0xFF123456), dest = form(1, 1, 32);
  oop b = bitBlt(dest, source, 3);
  storePointer(b, BbColorMap, map);
  ASSERT_TRUE(copyBitsPrimitive(b));
  EXPECT_EQ(pixel(dest, 0, 0), 0x00563412u);
  // Shifts of 32 or more move everything out.
  storePointer(map, 0, wordObject({40, 40, 40, static_cast<uint32_t>(-99)}));
  ASSERT_TRUE(copyBitsPrimitive(b));
  EXPECT_EQ(pixel(dest, 0, 0), 1u) << "a visible color never becomes 0";
}

TEST_F(CopyTest, HalftoneRowsRepeatDownTheDestination) {
  oop dest = form(32, 5, 1);
  oop b = bitBlt(dest, 0, 3);
  storePointer(b, BbHalftone, wordObject({0xF0F0F0F0, 0x0F0F0F0F}));
  // Columns 4 to 27 are covered, which leaves the outer four bits of each word clear and explains
  // the mask 0x0FFFFFF0.
  setRect(b, 4, 0, 24, 5);
  ASSERT_TRUE(copyBitsPrimitive(b));
  for (int32_t y = 0; y < 5; y++) EXPECT_EQ(wordsOf(dest)[y], (y % 2 ? 0x0F0F0F0Fu : 0xF0F0F0F0u) & 0x0FFFFFF0u) << y;
  // A halftone Form gives its row count in field 2.
  oop dest2 = form(32, 4, 1);
  oop b2 = bitBlt(dest2, 0, 3);
  // The bitmap has three words but the Form's height is 2, so the rows alternate 1, 2 and the
  // third word is not used.
  storePointer(b2, BbHalftone, formOn(wordObject({1, 2, 3}), 32, 2, 1));
  ASSERT_TRUE(copyBitsPrimitive(b2));
  // The braces hold two pointers, so this is the iterator-range constructor reading four words,
  // one for each 32-pixel row.
  EXPECT_EQ((std::vector<uint32_t>{wordsOf(dest2), wordsOf(dest2) + 4}), (std::vector<uint32_t>{1, 2, 1, 2}));
}

TEST_F(CopyTest, TransferOutsideTheClipDrawsNothing) {
  oop dest = form(10, 10, 8, 0x01010101), source = form(10, 10, 8, 0x02020202);
  oop b = bitBlt(dest, source, 3);
  setRect(b, 6, 6, 4, 4);
  setInt(b, BbClipX, 0), setInt(b, BbClipY, 0), setInt(b, BbClipWidth, 5), setInt(b, BbClipHeight, 5);
  ASSERT_TRUE(copyBitsPrimitive(b));
  EXPECT_EQ(pixels(dest), std::vector<uint32_t>(100, 1));
  // Loads and copies again without the primitive, so that the affected rectangle can be read from
  // blt: a copy that draws nothing has to report zero width.
  ASSERT_TRUE(loadBitBltFrom(b));
  ASSERT_TRUE(copyBits());
  EXPECT_EQ(blt.affectedRight - blt.affectedLeft, 0);
}

TEST_F(CopyTest, PremultipliedBlendOntoThirtyTwoBits) {
  oop source = form(3, 1, 32), dest = form(3, 1, 32, 0x80402010);
  setPixel(source, 0, 0, 0xFF010203);  // opaque: copied
  // The blend sum would push these channels to 255, so the unchanged destination shows that zero
  // alpha skips the pixel altogether.
  setPixel(source, 1, 0, 0x00FFFFFF);  // transparent: left alone
  setPixel(source, 2, 0, 0x80100000);
  ASSERT_TRUE(copyBitsPrimitive(bitBlt(dest, source, 34)));
  EXPECT_EQ(pixel(dest, 0, 0), 0xFF010203u);
  EXPECT_EQ(pixel(dest, 1, 0), 0x80402010u);
  // u = 127: alpha 0x80 + (0x80 * 127 >> 8), red 0x10 + (0x40 * 127 >> 8), ...
  EXPECT_EQ(pixel(dest, 2, 0), 0xBF2F0F07u);
  // One channel saturating leaves the others: blue 0xA3 + (0xD0 * 133 >> 8)
  // is over 255, red 0x3B + (0x94 * 133 >> 8) is 0x87.
  oop one = form(1, 1, 32, 0xFF9454D0);
  ASSERT_TRUE(copyBitsPrimitive(bitBlt(one, form(1, 1, 32, 0x7A3B12A3), 34)));
  // Alpha is 0x7A + (0xFF * 133 >> 8) = 0xFE and green 0x12 + (0x54 * 133 >> 8) = 0x3D, so the
  // blue overflow has not carried into its neighbours.
  EXPECT_EQ(pixel(one, 0, 0), 0xFE873DFFu);
}

TEST_F(CopyTest, PremultipliedBlendOntoSixteenBitsDithers) {
  oop source = form(4, 1, 32, 0xFFFFFFFF), dest = form(4, 1, 16);
  setPixel(source, 1, 0, 0xFFF8F8F8);
  setPixel(source, 2, 0, 0);
  setPixel(source, 3, 0, 0xFF000000);
  setPixel(dest, 2, 0, 0x1234);
  ASSERT_TRUE(copyBitsPrimitive(bitBlt(dest, source, 34)));
  EXPECT_EQ(pixel(dest, 0, 0), 0x7FFFu);
  // Dropping three bits, as rule 3 does, would give 31 here, so this path has its own reduction.
  EXPECT_EQ(pixel(dest, 1, 0), 30u << 10 | 30u << 5 | 30u) << "248 reduces to 30 at every dither value";
  EXPECT_EQ(pixel(dest, 2, 0), 0x1234u);
  EXPECT_EQ(pixel(dest, 3, 0), 1u) << "black stays visible";
}

TEST_F(CopyTest, PremultipliedBlendOntoEightBitsThroughTheMap) {
  std::vector<uint32_t> table(4096);
  // Only the low eight bits of the index survive, so the red part is lost: pixel 3 has index 0x111
  // and reads back as 0x11.
  for (uint32_t i = 0; i < 4096; i++) table[i] = i & 0xFF;
  oop source = form(4, 1, 32), dest = form(4, 1, 8, 0x02020202);
  setPixel(source, 0, 0, 0xFF00F000);  // even x + y: no dither; 4-bit channels 0, F, 0
  setPixel(source, 1, 0, 0x10FFFFFF);  // odd: alpha dithered to 0x1F, below 0x20: unchanged
  setPixel(source, 2, 0, 0x00000000);  // even: alpha 0: unchanged
  setPixel(source, 3, 0, 0xF0000000);  // odd: dithered to 0xFF1F1F1F
  oop b = bitBlt(dest, source, 34);
  storePointer(b, BbColorMap, wordObject(table));
  ASSERT_TRUE(copyBitsPrimitive(b));
  EXPECT_EQ(pixel(dest, 0, 0), 0xF0u);
  EXPECT_EQ(pixel(dest, 1, 0), 2u);
  EXPECT_EQ(pixel(dest, 2, 0), 2u);
  EXPECT_EQ(pixel(dest, 3, 0), 0x11u);
}

}  // namespace
