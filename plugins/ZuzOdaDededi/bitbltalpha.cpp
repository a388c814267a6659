// Rule 34 from a 32-bit source, pixel by pixel, onto 32, 16 and (with a
// colour map) 8-bit destinations: the commonest compositing case, without
// the general per-word rule call. Halftones play no part here.
#include "plugins/ZuzOdaDededi/bitblt.h"
#include "plugins/ZuzOdaDededi/bitbltrows.h"

namespace {

inline uint32_t premultipliedBlend(uint32_t s, uint32_t d) {
  uint32_t u = 255 - (s >> 24);
  uint32_t rb = (s & 0x00FF00FF) + ((((d & 0x00FF00FF) * u) >> 8) & 0x00FF00FF);
  uint32_t ag = ((s >> 8) & 0x00FF00FF) + (((((d >> 8) & 0x00FF00FF) * u) >> 8) & 0x00FF00FF);
  // Each 9-bit sum saturates at 255, each lane on its own carry.
  rb |= 0xFF * ((rb >> 8) & 0x00010001);
  ag |= 0xFF * ((ag >> 8) & 0x00010001);
  return (rb & 0x00FF00FF) | (ag & 0x00FF00FF) << 8;
}

const uint32_t *sourceRow(int64_t y) { return reinterpret_cast<const uint32_t *>(blt.src.base + y * blt.src.pitch); }

// Without branches: an opaque pixel blends to itself, and a transparent one
// leaves the destination.
inline uint32_t blendOver(uint32_t pixel, uint32_t old) {
  uint32_t blended = premultipliedBlend(pixel, old);
  return pixel >> 24 ? blended : old;
}

// Eight pixels at a time, so that the compiler can blend several at once;
// the Forms' pixels do not overlap.
void blendRow32(const uint32_t *__restrict s, uint32_t *__restrict d, int64_t width) {
  constexpr int32_t Block = 8;
  int64_t c = 0;
  for (; width - c >= Block; c += Block)
    for (int32_t k = 0; k < Block; k++) d[c + k] = blendOver(s[c + k], d[c + k]);
  for (; c < width; c++) d[c] = blendOver(s[c], d[c]);
}

// Pixel by pixel, in order, for surfaces that share memory.
void blendRow32InOrder(const uint32_t *s, uint32_t *d, int64_t width) {
  for (int64_t c = 0; c < width; c++) d[c] = blendOver(s[c], d[c]);
}

void blendOnto32() {
  const bool inOrder = pixelsOverlap();
  for (int64_t r = 0; r < blt.bbH; r++) {
    const uint32_t *s = sourceRow(blt.sy + r) + blt.sx;
    uint32_t *d = destRow(blt.dy + r) + blt.dx;
    inOrder ? blendRow32InOrder(s, d, blt.bbW) : blendRow32(s, d, blt.bbW);
  }
}

const uint8_t DitherMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
const uint8_t DitherThreshold[8] = {0, 2, 4, 6, 8, 12, 14, 16};

struct FiveBitLevels {
  uint8_t level[32];
  FiveBitLevels() {
    level[0] = 0;
    for (int i = 1; i < 32; i++) level[i] = static_cast<uint8_t>(i - 1);
  }
};

inline uint32_t ditheredChannel(uint32_t k, uint32_t t) {
  static const FiveBitLevels q;
  return q.level[k >> 3] + (t < DitherThreshold[k & 7] ? 1 : 0);
}

void blendOnto16() {
  const bool msb = blt.dst.msbFirst;
  for (int64_t r = 0; r < blt.bbH; r++) {
    const uint32_t *s = sourceRow(blt.sy + r) + blt.sx;
    uint32_t *d = destRow(blt.dy + r);
    const uint8_t *dither = DitherMatrix + ((blt.dy + r) & 3) * 4;
    for (int64_t c = 0; c < blt.bbW; c++) {
      uint32_t pixel = s[c], alpha = pixel >> 24;
      if (alpha == 0) continue;
      int64_t x = blt.dx + c;
      uint32_t shift = ((x & 1) == 0) == msb ? 16 : 0;
      uint32_t &word = d[x >> 1];
      if (alpha != 255) {
        uint32_t old = (word >> shift) & 0xFFFF;
        uint32_t expanded = 0xFF000000 | (old & 0x7C00) << 9 | (old & 0x3E0) << 6 | (old & 0x1F) << 3;
        pixel = premultipliedBlend(pixel, expanded);
      }
      uint32_t t = dither[(blt.sx + c) & 3];
      uint32_t value = ditheredChannel((pixel >> 16) & 255, t) << 10 | ditheredChannel((pixel >> 8) & 255, t) << 5 |
                       ditheredChannel(pixel & 255, t);
      if (value == 0) value = 1;
      word = (word & ~(0xFFFFu << shift)) | value << shift;
    }
  }
}

// A checkerboard dither: on every pixel whose destination x + y is odd the
// low five bits of each byte are set.
void blendOnto8() {
  const bool msb = blt.dst.msbFirst;
  for (int64_t r = 0; r < blt.bbH; r++) {
    int64_t y = blt.dy + r;
    const uint32_t *s = sourceRow(blt.sy + r) + blt.sx;
    uint32_t *d = destRow(y);
    for (int64_t c = 0; c < blt.bbW; c++) {
      int64_t x = blt.dx + c;
      uint32_t pixel = s[c];
      if ((x + y) & 1) pixel = (pixel & 0xE0E0E0E0) + 0x1F1F1F1F;
      uint32_t alpha = pixel >> 24;
      if (alpha < 0x20) continue;
      uint32_t shift = static_cast<uint32_t>(msb ? 24 - 8 * (x & 3) : 8 * (x & 3));
      uint32_t &word = d[x >> 2];
      if (alpha < 0xE0) pixel = premultipliedBlend(pixel, defaultPaletteColor((word >> shift) & 255));
      uint32_t value = mapPixel(pixel) & 255;
      word = (word & ~(0xFFu << shift)) | value << shift;
    }
  }
}

}  // namespace

bool alphaFastPathApplies() {
  if (blt.rule != 34 || blt.noSource || blt.src.depth != 32 || blt.sharedBits) return false;
  int32_t depth = blt.dst.depth;
  return depth == 32 || depth == 16 || (depth == 8 && (blt.cm.flags & ColorMapPresent));
}

void runAlphaFastPath() {
  if (blt.dst.depth == 32)
    blendOnto32();
  else if (blt.dst.depth == 16)
    blendOnto16();
  else
    blendOnto8();
}
