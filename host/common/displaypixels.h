// What the host does to the image's display bitmap before the window
// system copies it: the fixed 256-colour palette, the in-place change of
// pixel order for the words of a rectangle, and the masks of a 16 x 16
// cursor form.
//
// The image keeps pixel 0 of a word in its most significant bits; the
// device wants the first pixel in the lowest-addressed byte (depths 1-8)
// or the low half-word (16). Exchanging the bytes or half-words is its own
// inverse, so the same call converts and restores.
#ifndef PLOVEX_DISPLAYPIXELS_H
#define PLOVEX_DISPLAYPIXELS_H

#include <array>
#include <cstddef>
#include <cstdint>

struct PaletteColour {
  uint8_t red, green, blue;
};

// Index 0 and 2 white, 1 black, then grey, the primaries and secondaries,
// 30 more greys and a 6x6x6 colour cube from index 40.
const std::array<PaletteColour, 256> &displayPalette();

// Depths the window can show (their negatives are already in device order).
bool isShowableDepth(int32_t depth);
// The depths the image is told it may use.
bool isAnnouncedDepth(int32_t depth);

inline uint32_t depthMagnitude(int32_t depth) { return static_cast<uint32_t>(depth < 0 ? -static_cast<int64_t>(depth) : depth); }

// Words between row starts of a bitmap width pixels wide.
uint32_t wordsPerRow(int32_t width, uint32_t depth);

struct WordSpan {
  uint32_t first, end;  // word indexes within a row, end exclusive
};
// The words of a row that hold pixels left..right-1.
WordSpan wordSpanOf(int32_t left, int32_t right, uint32_t depth);

// The rectangle is clipped to the bitmap and must not be empty; depth is
// positive. Does nothing for depth 32 (already in device order).
void swapPixelOrder(uint32_t *bits, int32_t width, uint32_t depth, int32_t left, int32_t right, int32_t top,
                    int32_t bottom);
// All words of the bitmap.
void swapBitmapPixelOrder(uint32_t *bits, int32_t width, int32_t height, uint32_t depth);

// The colours (0x00RRGGBB) of pixels left..right-1 of one row of the
// image's bitmap, into out[0 .. right-left). deviceOrder: the first pixel of
// a word in its low bits (the negative depths). Depths 1, 2, 4 and 8 go
// through the palette, 16 is 5-5-5 with each channel widened to 8 bits, 32
// keeps its low 24 bits. Any other depth writes nothing.
void rowToRgb(const uint32_t *row, uint32_t depth, bool deviceOrder, int32_t left, int32_t right, uint32_t *out);
// A 5-bit channel as 8 bits, its top bits repeated below.
inline uint32_t widenChannel5(uint32_t c) { return (c << 3) | (c >> 2); }

// Cursor masks of cursorWidth x cursorHeight pixels, one bit each, rows
// cursorWidth / 8 bytes apart; the form fills the top-left 16 x 16. Without
// a mask: form 1 black, form 0 transparent. With a mask: mask 0
// transparent (inverted where the form is 1), mask 1 black or white.
// Answers false, masks untouched, when the cursor is smaller than 16 x 16.
bool makeCursorMasks(const uint32_t formBits[16], const uint32_t *maskBits, int32_t cursorWidth,
                     int32_t cursorHeight, uint8_t *andMask, uint8_t *xorMask);

#endif
