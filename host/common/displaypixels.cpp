/*
 * Turns display bitmap rows and cursor forms into what the window system takes. The word-level
 * half works in place: swapPixelOrder finds the row pitch and the span of touched words, then
 * swapRowWords rewrites whole words. The other half, rowToRgb, leaves the bitmap alone and writes
 * separate colour words, choosing a template by bit order and depth. Both palette tables are built
 * on first use and shared afterwards.
 */
#include "host/common/displaypixels.h"

#include <cstring>

namespace {

// The list leaves out 0, 128 and 255, which palette entries 0 to 3 already supply.
constexpr uint8_t PaletteGreys[30] = {32,  64,  96,  159, 191, 223, 8,   16,  24,  40,  48,  56,  72,  80,  88,
                                      104, 112, 120, 135, 143, 151, 167, 175, 183, 199, 207, 215, 231, 239, 247};

std::array<PaletteColour, 256> buildPalette() {
  std::array<PaletteColour, 256> palette{};
  const PaletteColour first[10] = {{255, 255, 255}, {0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {255, 0, 0},
                                   {0, 255, 0},     {0, 0, 255},   {0, 255, 255},   {255, 255, 0},   {255, 0, 255}};
  for (int i = 0; i < 10; i++) palette[i] = first[i];
  for (int i = 0; i < 30; i++) palette[10 + i] = {PaletteGreys[i], PaletteGreys[i], PaletteGreys[i]};
  // Green varies fastest, then blue, then red, so the loop order need not match the index formula.
  // Red 5, blue 0, green 2 lands at 40 + 180 + 0 + 2 = 222 with the colour {255, 102, 0}; the last
  // entry is 40 + 180 + 30 + 5 = 255.
  for (int r = 0; r < 6; r++)
    for (int b = 0; b < 6; b++)
      for (int g = 0; g < 6; g++)
        palette[40 + 36 * r + 6 * b + g] = {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                            static_cast<uint8_t>(b * 51)};
  return palette;
}

uint32_t reverseBytes(uint32_t word) {
  return (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
}

uint32_t exchangeHalves(uint32_t word) { return (word >> 16) | (word << 16); }

// At depth 16 the half-words trade places but the bytes inside each stay put: 0x11223344 becomes
// 0x33441122. The smaller depths reverse all four bytes to 0x44332211, and pixels sharing a byte
// keep their order within it.
void swapRowWords(uint32_t *row, WordSpan span, uint32_t depth) {
  if (depth == 16) {
    for (uint32_t i = span.first; i < span.end; i++) row[i] = exchangeHalves(row[i]);
  } else {
    for (uint32_t i = span.first; i < span.end; i++) row[i] = reverseBytes(row[i]);
  }
}

const std::array<uint32_t, 256> &paletteRgb() {
  static const std::array<uint32_t, 256> rgb = [] {
    std::array<uint32_t, 256> words{};
    const auto &colours = displayPalette();
    for (size_t i = 0; i < 256; i++)
      words[i] = (uint32_t(colours[i].red) << 16) | (uint32_t(colours[i].green) << 8) | colours[i].blue;
    return words;
  }();
  return rgb;
}

// Bit 15 is ignored. Widening maps 31 to 255 and 16 to 132, so full intensity stays full.
uint32_t rgbOf555(uint32_t v) {
  return (widenChannel5((v >> 10) & 31) << 16) | (widenChannel5((v >> 5) & 31) << 8) | widenChannel5(v & 31);
}

// The value of pixel x of a row of Depth-bit pixels.
template <uint32_t Depth, bool DeviceOrder>
uint32_t pixelOf(const uint32_t *row, uint32_t x) {
  // Pixel 5 at depth 8 is slot 1 of word 1: shift 8 in device order, 32 - 16 = 16 otherwise. Depth
  // must stay below 32, since shifting 1u by 32 is undefined; depth 32 therefore has its own loop
  // in rowToRgbOrdered.
  constexpr uint32_t PerWord = 32 / Depth;
  uint32_t slot = x % PerWord;
  uint32_t shift = DeviceOrder ? slot * Depth : 32 - (slot + 1) * Depth;
  return (row[x / PerWord] >> shift) & ((1u << Depth) - 1);
}

template <uint32_t Depth, bool DeviceOrder>
void indexedRowToRgb(const uint32_t *row, int32_t left, int32_t right, uint32_t *out) {
  const auto &rgb = paletteRgb();
  for (int32_t x = left; x < right; x++) *out++ = rgb[pixelOf<Depth, DeviceOrder>(row, static_cast<uint32_t>(x))];
}

template <bool DeviceOrder>
void rowToRgbOrdered(const uint32_t *row, uint32_t depth, int32_t left, int32_t right, uint32_t *out) {
  switch (depth) {
    case 1: return indexedRowToRgb<1, DeviceOrder>(row, left, right, out);
    case 2: return indexedRowToRgb<2, DeviceOrder>(row, left, right, out);
    case 4: return indexedRowToRgb<4, DeviceOrder>(row, left, right, out);
    case 8: return indexedRowToRgb<8, DeviceOrder>(row, left, right, out);
    case 16:
      for (int32_t x = left; x < right; x++) *out++ = rgbOf555(pixelOf<16, DeviceOrder>(row, static_cast<uint32_t>(x)));
      return;
    case 32:
      for (int32_t x = left; x < right; x++) *out++ = row[x] & 0xFFFFFF;
      return;
    default:
      return;
  }
}

}  // namespace

void rowToRgb(const uint32_t *row, uint32_t depth, bool deviceOrder, int32_t left, int32_t right, uint32_t *out) {
  if (deviceOrder) rowToRgbOrdered<true>(row, depth, left, right, out);
  else rowToRgbOrdered<false>(row, depth, left, right, out);
}

const std::array<PaletteColour, 256> &displayPalette() {
  static const std::array<PaletteColour, 256> palette = buildPalette();
  return palette;
}

// Works on the magnitude, so -1 and -4 pass here although isAnnouncedDepth refuses them. Depth 2
// is refused even though rowToRgb can convert it.
bool isShowableDepth(int32_t depth) {
  uint32_t bits = depthMagnitude(depth);
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 32;
}

bool isAnnouncedDepth(int32_t depth) {
  static const int32_t Depths[] = {1, 4, 8, 16, 32, -8, -16, -32};
  for (int32_t d : Depths)
    if (d == depth) return true;
  return false;
}

// Rounds up to whole words: 33 pixels at depth 1 take 2 words. The product is formed in 64 bits so
// a wide row cannot overflow; width must not be negative.
uint32_t wordsPerRow(int32_t width, uint32_t depth) {
  return static_cast<uint32_t>((static_cast<uint64_t>(width) * depth + 31) / 32);
}

// The start rounds down and the end rounds up. At depth 8, pixels 10 to 19 give words 2 to 4,
// which also hold pixels 8 and 9. Those neighbours are swapped too, so a restoring call must cover
// the same words exactly once.
WordSpan wordSpanOf(int32_t left, int32_t right, uint32_t depth) {
  return {static_cast<uint32_t>(static_cast<uint64_t>(left) * depth / 32),
          static_cast<uint32_t>((static_cast<uint64_t>(right) * depth + 31) / 32)};
}

void swapPixelOrder(uint32_t *bits, int32_t width, uint32_t depth, int32_t left, int32_t right, int32_t top,
                    int32_t bottom) {
  if (depth >= 32) return;
  uint32_t pitch = wordsPerRow(width, depth);
  WordSpan span = wordSpanOf(left, right, depth);
  for (int32_t y = top; y < bottom; y++) swapRowWords(bits + static_cast<size_t>(y) * pitch, span, depth);
}

// The size test keeps swapPixelOrder's rule that the rectangle is not empty.
void swapBitmapPixelOrder(uint32_t *bits, int32_t width, int32_t height, uint32_t depth) {
  if (width > 0 && height > 0) swapPixelOrder(bits, width, depth, 0, width, 0, height);
}

// Each mask buffer must hold cursorWidth * cursorHeight / 8 bytes, and the row pitch assumes a
// width that is a multiple of 8.
bool makeCursorMasks(const uint32_t formBits[16], const uint32_t *maskBits, int32_t cursorWidth,
                     int32_t cursorHeight, uint8_t *andMask, uint8_t *xorMask) {
  if (cursorWidth < 16 || cursorHeight < 16) return false;
  size_t bytes = static_cast<size_t>(cursorWidth) * static_cast<size_t>(cursorHeight) / 8;
  // AND 1 with XOR 0 leaves the screen unchanged, so everything outside the 16 x 16 form is
  // transparent.
  std::memset(andMask, 0xFF, bytes);
  std::memset(xorMask, 0, bytes);
  size_t pitch = static_cast<size_t>(cursorWidth) / 8;
  for (size_t r = 0; r < 16; r++) {
    for (size_t half = 0; half < 2; half++) {
      // Only the upper 16 bits of each form word count: half 0 takes bits 31-24, half 1 bits
      // 23-16.
      uint8_t form = static_cast<uint8_t>(formBits[r] >> (24 - 8 * half));
      size_t at = r * pitch + half;
      if (!maskBits) {
        andMask[at] = static_cast<uint8_t>(~form);
      } else {
        uint8_t mask = static_cast<uint8_t>(maskBits[r] >> (24 - 8 * half));
        andMask[at] = static_cast<uint8_t>(~mask);
        // The two complements cancel, leaving form XOR mask. Form 0xF0 under mask 0xFF gives AND
        // 0x00 and XOR 0x0F: four black pixels, then four white.
        xorMask[at] = static_cast<uint8_t>(~form ^ andMask[at]);
      }
    }
  }
  return true;
}
