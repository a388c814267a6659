// The palette, the pixel-order change of a rectangle for each depth, and
// the cursor masks.
#include "host/common/displaypixels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Entries 10 to 39 are greys from 32 up to 247. The cube starts at 40 with six levels per channel
// in steps of 51, at index 40 + 36 * red + 6 * blue + green. Full white is therefore 40 + 180 + 30
// + 5 = 255, and entries 41, 46 and 76 each move one channel by one step.
TEST(Palette, FixedEntriesGreysAndCube) {
  const auto &p = displayPalette();
  auto rgb = [&](int i) { return std::vector<int>{p[i].red, p[i].green, p[i].blue}; };
  EXPECT_EQ(rgb(0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(rgb(1), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rgb(3), (std::vector<int>{128, 128, 128}));
  EXPECT_EQ(rgb(6), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(rgb(9), (std::vector<int>{255, 0, 255}));
  EXPECT_EQ(rgb(10), (std::vector<int>{32, 32, 32}));
  EXPECT_EQ(rgb(39), (std::vector<int>{247, 247, 247}));
  EXPECT_EQ(rgb(40), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rgb(41), (std::vector<int>{0, 51, 0}));       // green fastest
  EXPECT_EQ(rgb(46), (std::vector<int>{0, 0, 51}));       // then blue
  EXPECT_EQ(rgb(76), (std::vector<int>{51, 0, 0}));       // then red
  EXPECT_EQ(rgb(255), (std::vector<int>{255, 255, 255}));
}

// The two predicates differ at -1 and -4, which can be shown but are not announced. INT32_MIN is
// among the refused values because it has no positive int32_t counterpart, so the check must not
// depend on negating it.
TEST(Depths, ShowableAndAnnounced) {
  for (int32_t d : {1, 4, 8, 16, 32, -1, -4, -8, -16, -32}) EXPECT_TRUE(isShowableDepth(d)) << d;
  for (int32_t d : {0, 2, -2, 3, 24, 64, INT32_MIN}) EXPECT_FALSE(isShowableDepth(d)) << d;
  for (int32_t d : {1, 4, 8, 16, 32, -8, -16, -32}) EXPECT_TRUE(isAnnouncedDepth(d)) << d;
  for (int32_t d : {-1, -4, 2}) EXPECT_FALSE(isAnnouncedDepth(d)) << d;
}

// A 1-pixel-wide update at x = 33 of a depth-8 bitmap touches exactly one
// word per row (pixels 32-35), and a second call restores it.
TEST(PixelOrder, OnlyTheWordsOfTheRectangleChange) {
  const int32_t width = 70, height = 4;
  uint32_t pitch = wordsPerRow(width, 8);
  ASSERT_EQ(pitch, 18u);
  std::vector<uint32_t> bits(pitch * height);
  // Words 26 and 44, the two that get swapped, hold 0xA2A3A4A4 and 0xC3C4C5C4. Neither reads the
  // same with its bytes reversed, so a word that was skipped cannot pass for a converted one.
  for (size_t i = 0; i < bits.size(); i++) bits[i] = 0x01020304u + static_cast<uint32_t>(i) * 0x10101010u;
  std::vector<uint32_t> before = bits;
  swapPixelOrder(bits.data(), width, 8, 33, 34, 1, 3);
  for (size_t i = 0; i < bits.size(); i++) {
    // Pixel 33 lies in word 33 / 4 = 8 of its row. The bottom bound 3 is exclusive, so only rows 1
    // and 2 change.
    bool inside = (i == pitch * 1 + 8) || (i == pitch * 2 + 8);
    uint32_t b = before[i];
    uint32_t reversed = (b >> 24) | ((b >> 8) & 0xFF00) | ((b << 8) & 0xFF0000) | (b << 24);
    EXPECT_EQ(bits[i], inside ? reversed : b) << i;
  }
  // Reversing bytes undoes itself, so callers have to pair their calls: a second one over the same
  // rectangle brings back the image's order.
  swapPixelOrder(bits.data(), width, 8, 33, 34, 1, 3);
  EXPECT_EQ(bits, before);
}

struct DepthCase {
  uint32_t depth;
  uint32_t word, converted;
};

TEST(PixelOrder, EachDepthPutsThePixelsInDeviceOrder) {
  const DepthCase cases[] = {
      {1, 0x80000001u, 0x01000080u},   // bytes reversed: pixel 0 in the first byte
      {4, 0x12345678u, 0x78563412u},
      {8, 0xAABBCCDDu, 0xDDCCBBAAu},
      {16, 0x7C00001Fu, 0x001F7C00u},  // half-words exchanged
      {32, 0x00FF8040u, 0x00FF8040u},  // already in order
  };
  for (const DepthCase &c : cases) {
    uint32_t word = c.word;
    // The width 32 / depth makes the row exactly one word. The rectangle holds pixel 0 alone, yet
    // the whole word is converted, because the change works on words and not on single pixels.
    swapPixelOrder(&word, static_cast<int32_t>(32 / c.depth), c.depth, 0, 1, 0, 1);
    EXPECT_EQ(word, c.converted) << "depth " << c.depth;
  }
}

// The end of a span is exclusive and rounded up. Pixels 3 and 4 at depth 16 occupy bits 48 to 79,
// which gives words 1 up to 3; pixels 31 and 32 at depth 1 straddle words 0 and 1.
TEST(PixelOrder, WordSpanCoversPartialWords) {
  WordSpan span = wordSpanOf(3, 5, 16);  // pixels 3 and 4: words 1 and 2
  EXPECT_EQ(span.first, 1u);
  EXPECT_EQ(span.end, 3u);
  span = wordSpanOf(31, 33, 1);
  EXPECT_EQ(span.first, 0u);
  EXPECT_EQ(span.end, 2u);
  std::vector<uint32_t> bits(wordsPerRow(40, 4) * 3, 0x12345678u);
  swapBitmapPixelOrder(bits.data(), 40, 3, 4);
  for (uint32_t w : bits) EXPECT_EQ(w, 0x78563412u);
}

TEST(CursorMasks, WithoutMaskTheFormIsBlackOnTransparent) {
  uint32_t form[16] = {0x80000000u};
  // The masks start with values that differ from the expected ones, 0 against 0xFF and 7 against
  // 0, so bytes left unwritten show up in the checks.
  std::vector<uint8_t> andMask(32 * 32 / 8, 0), xorMask(32 * 32 / 8, 7);
  ASSERT_TRUE(makeCursorMasks(form, nullptr, 32, 32, andMask.data(), xorMask.data()));
  EXPECT_EQ(andMask[0], 0x7F);  // top-left pixel black, the rest transparent
  EXPECT_EQ(andMask[1], 0xFF);
  EXPECT_EQ(andMask[4], 0xFF);  // row 1 starts 4 bytes on
  for (uint8_t b : xorMask) EXPECT_EQ(b, 0);
}

// The AND bit is the inverse of the mask bit and the XOR bit is form xor mask. Form 1 with mask 0
// gives AND 1 and XOR 1, which inverts the screen. Without a mask the result is the same as if the
// form were its own mask.
TEST(CursorMasks, WithMaskBlackWhiteTransparentInverted) {
  uint32_t form[16] = {}, mask[16] = {};
  form[2] = 0xA0000000u;  // pixels: form 1 0 1 0
  mask[2] = 0xC0000000u;  //         mask 1 1 0 0
  std::vector<uint8_t> andMask(32 * 32 / 8), xorMask(32 * 32 / 8);
  ASSERT_TRUE(makeCursorMasks(form, mask, 32, 32, andMask.data(), xorMask.data()));
  uint8_t a = andMask[2 * 4], x = xorMask[2 * 4];
  auto bit = [](uint8_t b, int i) { return (b >> (7 - i)) & 1; };
  EXPECT_EQ(bit(a, 0) * 2 + bit(x, 0), 0);  // black
  EXPECT_EQ(bit(a, 1) * 2 + bit(x, 1), 1);  // white
  EXPECT_EQ(bit(a, 2) * 2 + bit(x, 2), 3);  // inverted
  EXPECT_EQ(bit(a, 3) * 2 + bit(x, 3), 2);  // transparent
  uint8_t small[8];
  // An 8 x 8 cursor is refused with false, so callers must check the result before they use the
  // masks.
  EXPECT_FALSE(makeCursorMasks(form, mask, 8, 8, small, small));
}

}  // namespace

// ---- Colours of a row ----------------------------------------------------

namespace {

// The pixels run from left up to but not including right, so colours holds right - left entries.
struct RowCase {
  const char *name;
  uint32_t depth;
  bool deviceOrder;
  std::vector<uint32_t> row;
  int32_t left, right;
  std::vector<uint32_t> colours;
};

// Pixel 0 of a word is its most significant bits unless in device order;
// indexes go through the palette (0 white, 1 black, 4 red, 6 blue), 16-bit
// channels are widened by repeating their top bits.
const RowCase RowCases[] = {
    {"depth 1 from the high bit", 1, false, {0x40000000}, 0, 3, {0xFFFFFF, 0x000000, 0xFFFFFF}},
    {"depth 1 in device order", 1, true, {0x00000002}, 0, 3, {0xFFFFFF, 0x000000, 0xFFFFFF}},
    {"depth 2 across a word", 2, false, {0x00000001, 0x80000000}, 15, 17, {0x000000, 0xFFFFFF}},
    {"depth 4 from the middle", 4, false, {0x01463000}, 2, 5, {0xFF0000, 0x0000FF, 0x808080}},
    {"depth 8 second word", 8, false, {0, 0x0104FF06}, 4, 8, {0x000000, 0xFF0000, 0xFFFFFF, 0x0000FF}},
    {"depth 8 in device order", 8, true, {0x0104FF06}, 0, 2, {0x0000FF, 0xFFFFFF}},
    {"depth 16 widened", 16, false, {0x7C000421}, 0, 2, {0xFF0000, 0x080808}},
    {"depth 16 in device order", 16, true, {0x7C000421}, 0, 2, {0x080808, 0xFF0000}},
    {"depth 32 drops the top byte", 32, false, {0xFF123456, 0x00ABCDEF}, 0, 2, {0x123456, 0xABCDEF}},
};

}  // namespace

// In the depth 2 case pixel 15 is the last pair of bits of word 0, value 1 and so black, and pixel
// 16 is the first pair of word 1, value 2 and so white. At depth 16, 0x0421 has 1 in each five-bit
// channel, which widens to 0x08.
TEST(RowColours, EachDepthAndOrder) {
  for (const RowCase &c : RowCases) {
    // One extra element keeps a marker, so a write beyond the last pixel is noticed. Output starts
    // at out[0] whatever left is.
    std::vector<uint32_t> out(c.colours.size() + 1, 0xDEADBEEF);
    rowToRgb(c.row.data(), c.depth, c.deviceOrder, c.left, c.right, out.data());
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end() - 1), c.colours) << c.name;
    EXPECT_EQ(out.back(), 0xDEADBEEFu) << c.name << ": written past the rectangle";
  }
}

// Depth 2 is not in this list: rowToRgb converts it although isShowableDepth refuses it.
TEST(RowColours, UnknownDepthWritesNothing) {
  uint32_t row[1] = {0xFFFFFFFF}, out[2] = {7, 7};
  for (uint32_t depth : {0u, 3u, 24u, 64u}) {
    rowToRgb(row, depth, false, 0, 1, out);
    EXPECT_EQ(out[0], 7u) << depth;
  }
}
