// The 39 combination rules: merge(source word, destination word) -> the new
// destination word. Per-pixel rules see the word as pixels of the
// destination depth; per-channel rules see three 5-bit channels per 16-bit
// pixel, three 8-bit channels per 32-bit pixel, or the whole pixel at 8 bits
// and less. Channel bits outside the channels come out 0.
#include <cstdlib>

#include "plugins/ZuzOdaDededi/bitblt.h"
#include "plugins/ZuzOdaDededi/bitbltmerge.h"

// Combines a source word with a destination word under a numbered rule, giving the word to store.
// buildMergeTable fills the table from rule number to function, so it has to run before an entry
// is called. Simple rules work on the whole word; the others cut it into pixels or channels by
// blt.dst.depth, which must be set by then. Some also read blt.edgeMask or blt.alpha, and the
// counting rules return the destination unchanged and put their result in blt.pixelCount or the
// colour map's table.
MergeFunction mergeTable[RuleCount];

namespace {

// Channel i of a word is (word >> shift[i]) & max, for i below count; 32 shifts are enough for
// 1-bit pixels.
struct Channels {
  int32_t count;
  uint32_t width;
  uint32_t max;
  uint32_t shift[32];
};

// The channel layout of a destination depth.
Channels channelsOf(int32_t depth) {
  Channels c{};
  if (depth == 16) {
    c = Channels{6, 5, 31, {0, 5, 10, 16, 21, 26}};
  } else if (depth == 32) {
    c = Channels{3, 8, 255, {0, 8, 16}};
  } else {
    c.count = 32 / depth;
    c.width = static_cast<uint32_t>(depth);
    c.max = (1u << depth) - 1;
    for (int32_t i = 0; i < c.count; i++) c.shift[i] = static_cast<uint32_t>(i * depth);
  }
  return c;
}

// The layouts are built on the first call and indexed by the depth itself; only the powers of two
// from 1 to 32 are filled in.
const Channels &channels() {
  static Channels byDepth[33];
  static bool built = false;
  if (!built) {
    for (int32_t d = 1; d <= 32; d *= 2) byDepth[d] = channelsOf(d);
    built = true;
  }
  return byDepth[blt.dst.depth];
}

template <typename Op>
uint32_t perChannel(uint32_t s, uint32_t d, Op op) {
  const Channels &c = channels();
  uint32_t result = 0;
  for (int32_t i = 0; i < c.count; i++) {
    uint32_t sk = (s >> c.shift[i]) & c.max, dk = (d >> c.shift[i]) & c.max;
    result |= (op(sk, dk, c) & c.max) << c.shift[i];
  }
  return result;
}

uint32_t pixelMaskOfDepth() { return blt.dst.depth == 32 ? 0xFFFFFFFFu : (1u << blt.dst.depth) - 1; }

uint32_t nonZeroFields(uint32_t s) { return nonZeroFieldsAt(s, blt.dst.depth); }

// A pixel is inside if at least one of its bits is set in the mask that the loops store in
// blt.edgeMask before merging.
bool insideEdge(uint32_t shift) { return ((blt.edgeMask >> shift) & pixelMaskOfDepth()) != 0; }

// The division rounds up, while a = 0 still gives exactly d and a = 255 exactly s. With s = 200, d
// = 100, a = 128: (12700 + 25600 + 254) / 255 = 151.
uint32_t blendByte(uint32_t s, uint32_t d, uint32_t a) { return (d * (255 - a) + s * a + 254) / 255; }

uint32_t ruleClear(uint32_t, uint32_t) { return 0; }
uint32_t ruleAnd(uint32_t s, uint32_t d) { return s & d; }
uint32_t ruleAndNotDest(uint32_t s, uint32_t d) { return s & ~d; }
uint32_t ruleSource(uint32_t s, uint32_t) { return s; }
uint32_t ruleNotSourceAnd(uint32_t s, uint32_t d) { return ~s & d; }
uint32_t ruleDest(uint32_t, uint32_t d) { return d; }
uint32_t ruleXor(uint32_t s, uint32_t d) { return s ^ d; }
uint32_t ruleOr(uint32_t s, uint32_t d) { return s | d; }
uint32_t ruleNor(uint32_t s, uint32_t d) { return ~(s | d); }
uint32_t ruleNotXor(uint32_t s, uint32_t d) { return ~s ^ d; }
uint32_t ruleNotDest(uint32_t, uint32_t d) { return ~d; }
uint32_t ruleOrNotDest(uint32_t s, uint32_t d) { return s | ~d; }
uint32_t ruleNotSource(uint32_t s, uint32_t) { return ~s; }
uint32_t ruleNotSourceOr(uint32_t s, uint32_t d) { return ~s | d; }
uint32_t ruleNand(uint32_t s, uint32_t d) { return ~(s & d); }
uint32_t ruleRefused(uint32_t, uint32_t d) { return d; }
// Adds the words as single numbers, so a carry crosses pixels: at 8 bits 0x000000FF + 0x00000001
// is 0x00000100. ruleAddSaturate stops each channel at its maximum instead.
uint32_t ruleSum(uint32_t s, uint32_t d) { return s + d; }
uint32_t ruleDifference(uint32_t s, uint32_t d) { return s - d; }

uint32_t ruleAddSaturate(uint32_t s, uint32_t d) {
  return perChannel(s, d, [](uint32_t a, uint32_t b, const Channels &c) { return a + b > c.max ? c.max : a + b; });
}
uint32_t ruleAbsoluteDifference(uint32_t s, uint32_t d) {
  return perChannel(s, d, [](uint32_t a, uint32_t b, const Channels &) { return a > b ? a - b : b - a; });
}
uint32_t ruleMaximum(uint32_t s, uint32_t d) {
  return perChannel(s, d, [](uint32_t a, uint32_t b, const Channels &) { return a > b ? a : b; });
}
uint32_t ruleMinimum(uint32_t s, uint32_t d) {
  return perChannel(s, d, [](uint32_t a, uint32_t b, const Channels &) { return a < b ? a : b; });
}
uint32_t ruleMinimumNotSource(uint32_t s, uint32_t d) {
  return perChannel(s, d, [](uint32_t a, uint32_t b, const Channels &c) {
    // Without the mask the inverted value would have its high bits set and exceed any b, so the
    // result would just be b.
    uint32_t na = ~a & c.max;
    return na < b ? na : b;
  });
}
uint32_t ruleMultiply(uint32_t s, uint32_t d) {
  return perChannel(s, d, [](uint32_t a, uint32_t b, const Channels &c) {
    // Adding 1 to both factors keeps full times full at full: for 5 bits (32 * 32 - 1) >> 5 = 31,
    // and 0 times anything stays 0.
    return static_cast<uint32_t>(((uint64_t(a) + 1) * (uint64_t(b) + 1) - 1) >> c.width);
  });
}

// Counting: fields that differ at 8 bits and less, summed channel
// differences above. Only pixels inside the edge mask when asked.
void countDifferences(uint32_t s, uint32_t d, bool withinEdge) {
  int32_t depth = blt.dst.depth, ppw = 32 / depth;
  uint32_t pixelMask = pixelMaskOfDepth();
  for (int32_t i = 0; i < ppw; i++) {
    uint32_t shift = static_cast<uint32_t>(i * depth);
    if (withinEdge && !insideEdge(shift)) continue;
    uint32_t sp = (s >> shift) & pixelMask, dp = (d >> shift) & pixelMask;
    if (depth <= 8) {
      if (sp != dp) blt.pixelCount++;
      continue;
    }
    uint32_t width = depth == 16 ? 5 : 8, max = (1u << width) - 1;
    // Three channels only, so bit 15 or the top byte never adds to the count. At 16 bits, 0x7C00
    // against 0 adds 31.
    for (uint32_t k = 0; k < 3; k++) {
      int32_t a = static_cast<int32_t>((sp >> (k * width)) & max), b = static_cast<int32_t>((dp >> (k * width)) & max);
      blt.pixelCount += static_cast<uint64_t>(std::abs(a - b));
    }
  }
}
uint32_t ruleCount(uint32_t s, uint32_t d) {
  countDifferences(s, d, false);
  return d;
}
uint32_t ruleCountWithinEdge(uint32_t s, uint32_t d) {
  countDifferences(s, d, true);
  return d;
}

// The table index of a pixel: reduced to bitsPerColor bits per channel at
// 16 and 32 bits, the pixel itself otherwise (and with no such reduction).
uint32_t tallyIndex(uint32_t pixel) {
  int32_t depth = blt.dst.depth, b = blt.cm.bitsPerColor;
  if (depth < 16 || b == 0) return pixel & blt.cm.tableMask;
  // bitsPerColor must not exceed the channel width, or drop wraps around. With 3 bits at depth 32,
  // 0x00FF8040 gives r 7, g 4, bl 2 and index 7 * 64 + 4 * 8 + 2 = 482 before the table mask.
  uint32_t width = depth == 16 ? 5 : 8, max = (1u << width) - 1, drop = width - static_cast<uint32_t>(b);
  uint32_t r = ((pixel >> (2 * width)) & max) >> drop, g = ((pixel >> width) & max) >> drop, bl = (pixel & max) >> drop;
  return ((r << (2 * b)) | (g << b) | bl) & blt.cm.tableMask;
}
void tally(uint32_t d, bool withinEdge) {
  if (!(blt.cm.flags & ColorMapTable) || !blt.cm.tableWords) return;
  int32_t depth = blt.dst.depth, ppw = 32 / depth;
  uint32_t pixelMask = pixelMaskOfDepth();
  for (int32_t i = 0; i < ppw; i++) {
    uint32_t shift = static_cast<uint32_t>(i * depth);
    if (withinEdge && !insideEdge(shift)) continue;
    blt.cm.tableWords[tallyIndex((d >> shift) & pixelMask)]++;
  }
}
uint32_t ruleTally(uint32_t, uint32_t d) {
  tally(d, false);
  return d;
}
uint32_t ruleTallyWithinEdge(uint32_t, uint32_t d) {
  tally(d, true);
  return d;
}

uint32_t ruleAlphaBlend(uint32_t s, uint32_t d) {
  // The word is taken as one 32-bit pixel with alpha in its top byte. The two early returns give
  // what the formula would; the loop blends the alpha byte too, so 128 over 255 becomes 192.
  uint32_t a = s >> 24;
  if (a == 0) return d;
  if (a == 255) return s;
  uint32_t result = 0;
  for (uint32_t k = 0; k < 32; k += 8) result |= blendByte((s >> k) & 255, (d >> k) & 255, a) << k;
  return result;
}

uint32_t rulePaint(uint32_t s, uint32_t d) {
  if (s == 0) return d;
  return s | (d & ~nonZeroFields(s));
}
uint32_t ruleErase(uint32_t s, uint32_t d) { return d & ~nonZeroFields(s); }

// Constant-alpha blends at 16 and 32 bits, pixel by pixel inside the edge.
uint32_t blendConstant(uint32_t s, uint32_t d, bool sourceZeroKeeps) {
  int32_t depth = blt.dst.depth;
  if (depth < 16) return d;
  if (sourceZeroKeeps && s == 0) return d;
  uint32_t a = blt.alpha, width = depth == 16 ? 5 : 8, max = (1u << width) - 1;
  uint32_t pixelMask = pixelMaskOfDepth(), result = 0;
  for (uint32_t shift = 0; shift < 32; shift += static_cast<uint32_t>(depth)) {
    uint32_t sp = (s >> shift) & pixelMask, dp = (d >> shift) & pixelMask;
    if (!insideEdge(shift) || (sourceZeroKeeps && sp == 0)) {
      // A kept pixel is copied whole, with its bits above the three channels; a blended one has
      // those bits 0.
      result |= dp << shift;
      continue;
    }
    uint32_t pixel = 0;
    for (uint32_t k = 0; k < 3 * width; k += width)
      pixel |= blendByte((sp >> k) & max, (dp >> k) & max, a) << k;
    result |= pixel << shift;
  }
  return result;
}
uint32_t ruleBlendConstant(uint32_t s, uint32_t d) { return blendConstant(s, d, false); }
uint32_t ruleBlendConstantPaint(uint32_t s, uint32_t d) { return blendConstant(s, d, true); }

uint32_t rulePremultipliedBlend(uint32_t s, uint32_t d) {
  uint32_t sa = s >> 24, u = 255 - sa, result = 0;
  for (uint32_t k = 0; k < 24; k += 8) {
    // The source is added unscaled, as its colour already includes its alpha. With s = 100, sa =
    // 128, d = 200: 100 + (200 * 127 >> 8) = 199. The cap at 255 stops a carry into the next
    // channel.
    uint32_t v = ((s >> k) & 255) + ((((d >> k) & 255) * u) >> 8);
    result |= (v > 255 ? 255 : v) << k;
  }
  uint32_t alpha = sa + (((d >> 24) * u) >> 8);
  return result | (alpha > 255 ? 255 : alpha) << 24;
}

// Pixel i moves to place ppw - 1 - i, so at 8 bits 0x11223344 becomes 0x44332211. The source plays
// no part, and a word of one pixel stays as it is.
uint32_t ruleReversePixels(uint32_t, uint32_t d) {
  int32_t depth = blt.dst.depth, ppw = 32 / depth;
  if (ppw == 1) return d;
  uint32_t pixelMask = pixelMaskOfDepth(), result = 0;
  for (int32_t i = 0; i < ppw; i++)
    result |= ((d >> (i * depth)) & pixelMask) << ((ppw - 1 - i) * depth);
  return result;
}

}  // namespace

// Rules 16 and 17 are refused here, yet have table entries that keep the destination, so no slot
// is null.
bool isValidRule(int64_t rule) { return rule >= 0 && rule < RuleCount && rule != 16 && rule != 17; }

void buildMergeTable() {
  // A function's position here is its rule number; 34, 35 and 36 share one.
  static const MergeFunction rules[RuleCount] = {
      ruleClear,           ruleAnd,          ruleAndNotDest,       ruleSource,
      ruleNotSourceAnd,    ruleDest,         ruleXor,              ruleOr,
      ruleNor,             ruleNotXor,       ruleNotDest,          ruleOrNotDest,
      ruleNotSource,       ruleNotSourceOr,  ruleNand,             ruleDest,
      ruleRefused,         ruleRefused,      ruleSum,              ruleDifference,
      ruleAddSaturate,     ruleAbsoluteDifference, ruleCount,      ruleTally,
      ruleAlphaBlend,      rulePaint,        ruleErase,            ruleMaximum,
      ruleMinimum,         ruleMinimumNotSource, ruleBlendConstant, ruleBlendConstantPaint,
      ruleCountWithinEdge, ruleTallyWithinEdge, rulePremultipliedBlend, rulePremultipliedBlend,
      rulePremultipliedBlend, ruleMultiply,  ruleReversePixels,
  };
  for (int32_t i = 0; i < RuleCount; i++) mergeTable[i] = rules[i];
}
