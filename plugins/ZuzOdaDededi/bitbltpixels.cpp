// The pixel-mapping loop, for Forms of different depth or pixel order or
// with a colour map. The general loop works on runs of a row: the source
// pixels of up to ChunkPixels destination pixels are unpacked, mapped, then
// packed into destination words and merged. Two common cases have loops of
// their own that give the same words: pixels of 8 bits or less through a
// lookup table onto 32 bits (text and icons), and 32 bits onto 16 through
// shifts and masks (the default conversion). The loop is chosen once per
// transfer, or once per string for string display.
#include <type_traits>

#include "plugins/ZuzOdaDededi/bitblt.h"
#include "plugins/ZuzOdaDededi/bitbltmerge.h"
#include "plugins/ZuzOdaDededi/bitbltrows.h"

namespace {

// ---- the general loop ---------------------------------------------------

// Only source words holding wanted pixels are read.
constexpr int64_t ChunkPixels = 1024;

template <int32_t Depth, bool MsbFirst>
void unpackRun(const uint32_t *row, int64_t first, int64_t count, uint32_t *out) {
  constexpr int32_t ppw = 32 / Depth;
  constexpr uint32_t mask = Depth == 32 ? 0xFFFFFFFFu : (1u << Depth) - 1;
  for (int64_t i = 0; i < count; i++) {
    int64_t p = first + i;
    int32_t slot = static_cast<int32_t>(p % ppw);
    int32_t shift = MsbFirst ? 32 - (slot + 1) * Depth : slot * Depth;
    out[i] = (row[p / ppw] >> shift) & mask;
  }
}

template <int32_t Depth, bool MsbFirst>
uint32_t packWord(const uint32_t *pixels, int32_t firstSlot, int32_t count) {
  constexpr uint32_t mask = Depth == 32 ? 0xFFFFFFFFu : (1u << Depth) - 1;
  uint32_t bits = 0;
  for (int32_t k = 0; k < count; k++) {
    int32_t slot = firstSlot + k;
    int32_t shift = MsbFirst ? 32 - (slot + 1) * Depth : slot * Depth;
    bits |= (pixels[k] & mask) << shift;
  }
  return bits;
}

typedef void (*UnpackRun)(const uint32_t *row, int64_t first, int64_t count, uint32_t *out);
typedef uint32_t (*PackWord)(const uint32_t *pixels, int32_t firstSlot, int32_t count);

int32_t depthIndex(int32_t depth) {
  int32_t i = 0;
  while ((1 << i) < depth) i++;
  return i;
}

template <bool MsbFirst>
UnpackRun unpackerFor(int32_t depth) {
  static const UnpackRun table[6] = {unpackRun<1, MsbFirst>, unpackRun<2, MsbFirst>,  unpackRun<4, MsbFirst>,
                                     unpackRun<8, MsbFirst>, unpackRun<16, MsbFirst>, unpackRun<32, MsbFirst>};
  return table[depthIndex(depth)];
}
template <bool MsbFirst>
PackWord packerFor(int32_t depth) {
  static const PackWord table[6] = {packWord<1, MsbFirst>, packWord<2, MsbFirst>,  packWord<4, MsbFirst>,
                                    packWord<8, MsbFirst>, packWord<16, MsbFirst>, packWord<32, MsbFirst>};
  return table[depthIndex(depth)];
}

// Shifts and masks as a left and a right shift per channel, so that each
// channel costs the same whichever way it moves; a shift of 32 or more
// clears the channel.
struct ChannelMoves {
  uint32_t mask[4], left[4], right[4];
  ChannelMoves() {
    for (int i = 0; i < 4; i++) {
      int32_t shift = blt.cm.shifts[i];
      bool gone = shift >= 32 || shift <= -32;
      mask[i] = gone ? 0 : blt.cm.masks[i];
      left[i] = gone || shift < 0 ? 0 : static_cast<uint32_t>(shift);
      right[i] = gone || shift > 0 ? 0 : static_cast<uint32_t>(-shift);
    }
  }
};

// A visible colour never becomes transparent.
inline uint32_t moved(uint32_t v, const ChannelMoves &m) {
  uint32_t w = 0;
  for (int c = 0; c < 4; c++) w |= (v & m.mask[c]) << m.left[c] >> m.right[c];
  return w | static_cast<uint32_t>(w == 0 && v != 0);
}

void mapRun(uint32_t *pixels, int64_t count) {
  if (blt.cm.flags & ColorMapShifts) {
    const ChannelMoves m;
    for (int64_t i = 0; i < count; i++) pixels[i] = moved(pixels[i], m);
  }
  if ((blt.cm.flags & ColorMapTable) && blt.cm.tableWords) {
    const uint32_t *table = blt.cm.tableWords, tableMask = blt.cm.tableMask;
    for (int64_t i = 0; i < count; i++) pixels[i] = table[pixels[i] & tableMask];
  }
}

template <typename Merge>
void generalRows(const SourceRows &rows, Merge merge) {
  const BltForm &s = blt.src, &d = blt.dst;
  const int32_t dppw = d.ppw;
  const UnpackRun unpack = s.msbFirst ? unpackerFor<true>(s.depth) : unpackerFor<false>(s.depth);
  const PackWord pack = d.msbFirst ? packerFor<true>(d.depth) : packerFor<false>(d.depth);
  const int32_t dLow = static_cast<int32_t>(blt.dx & (dppw - 1));
  const int64_t bbW = blt.bbW, bbH = blt.bbH, sx = blt.sx, sy = blt.sy, dx = blt.dx, dy = blt.dy;
  const int64_t firstCount = minimum(bbW, dppw - dLow), nWords = blt.nWords;
  const int64_t wordsPerChunk = ChunkPixels / dppw > 1 ? ChunkPixels / dppw : 1;
  const uint32_t mask1 = blt.mask1, mask2 = blt.mask2;
  const bool mapped = blt.cm.flags != 0;
  const bool wholeWords = d.depth == 32 && std::is_same<Merge, merge::Source>::value;
  uint32_t run[ChunkPixels + 32];

  for (int64_t r = 0; r < bbH; r++) {
    const uint32_t h = halftoneWordFor(dy + r);
    const uint32_t *sRow = rows.row(sy + r);
    uint32_t *dp = destRow(dy + r) + dx / dppw;
    int64_t at = 0;  // the row's pixels done
    for (int64_t j0 = 0; j0 < nWords; j0 += wordsPerChunk) {
      int64_t j1 = minimum(nWords, j0 + wordsPerChunk);
      int64_t runLength = j1 == nWords ? bbW - at : (j0 == 0 ? firstCount + (j1 - 1) * dppw : (j1 - j0) * dppw);
      unpack(sRow, sx + at, runLength, run);
      if (mapped) mapRun(run, runLength);
      if (wholeWords) {
        // One pixel per word, no edge masks: the run is the destination.
        for (int64_t k = 0; k < runLength; k++) dp[k] = run[k] & h;
        dp += runLength;
        at += runLength;
        continue;
      }
      const uint32_t *next = run;
      for (int64_t j = j0; j < j1; j++, dp++) {
        int64_t count = j == 0 ? firstCount : minimum(dppw, bbW - at);
        uint32_t bits = pack(next, j == 0 ? dLow : 0, static_cast<int32_t>(count));
        next += count;
        at += count;
        uint32_t mask = j == 0 ? mask1 : j == nWords - 1 ? mask2 : 0xFFFFFFFFu;
        uint32_t dw = *dp;
        blt.edgeMask = mask;
        if (mask == 0xFFFFFFFFu)
          *dp = merge(bits & h, dw);
        else
          *dp = (merge(bits & h, dw & mask) & mask) | (dw & ~mask);
      }
    }
  }
}

// ---- pixels of 8 bits or less through a table onto 32 bits ----------------

// The colour of each source pixel value, looked up once per transfer.
struct IndexColours {
  uint32_t colour[256];
};

inline int32_t slotShift(int32_t depth, bool msbFirst, int32_t slot) {
  return msbFirst ? 32 - (slot + 1) * depth : slot * depth;
}

// One row of n destination words from source pixels sx.. of the row.
template <int32_t Depth, bool MsbFirst, typename Merge>
void indexedRow(const uint32_t *sRow, int64_t sx, int64_t n, uint32_t *__restrict d, const IndexColours &c,
                uint32_t h, Merge merge) {
  constexpr int32_t ppw = 32 / Depth;
  constexpr uint32_t pixelMask = (1u << Depth) - 1;
  auto colourOf = [&](uint32_t word, int32_t slot) {
    return c.colour[(word >> slotShift(Depth, MsbFirst, slot)) & pixelMask];
  };
  const uint32_t *sp = sRow + sx / ppw;
  int32_t slot = static_cast<int32_t>(sx % ppw);
  int64_t i = 0;
  if (slot != 0) {
    uint32_t word = *sp++;
    for (; slot < ppw && i < n; slot++, i++) d[i] = merge(colourOf(word, slot) & h, d[i]);
  }
  for (; n - i >= ppw; i += ppw) {
    uint32_t word = *sp++;
    for (int32_t k = 0; k < ppw; k++) d[i + k] = merge(colourOf(word, k) & h, d[i + k]);
  }
  if (i < n) {
    uint32_t word = *sp;
    for (int32_t k = 0; i < n; k++, i++) d[i] = merge(colourOf(word, k) & h, d[i]);
  }
}

// 1-bit pixels: the row is read as 32-pixel windows starting at any pixel,
// and each pixel selects between the two colours without a table read,
// eight at a time so that the compiler can do several at once. A window
// reads the next word only when that word holds wanted pixels.
template <bool MsbFirst>
inline uint32_t windowAt(const uint32_t *sRow, int64_t p, int64_t end) {
  int64_t q = p >> 5;
  int32_t off = static_cast<int32_t>(p & 31);
  uint32_t w = sRow[q];
  if (off == 0) return w;
  uint32_t next = (q + 1) * 32 < end ? sRow[q + 1] : 0;
  return MsbFirst ? w << off | next >> (32 - off) : w >> off | next << (32 - off);
}

// The bit of pixel k of a window in each pixel order; read from a table,
// which the compiler vectorises where it would not a shift by k.
struct BitMasks {
  uint32_t of[2][32];
  constexpr BitMasks() : of() {
    for (int32_t k = 0; k < 32; k++) of[0][k] = 1u << k, of[1][k] = 0x80000000u >> k;
  }
};
constexpr BitMasks bitMasks;

template <bool MsbFirst, typename Merge>
void oneBitRow(const uint32_t *sRow, int64_t sx, int64_t n, uint32_t *__restrict d, uint32_t c0, uint32_t flip,
               uint32_t h, Merge merge) {
  const uint32_t *bit = bitMasks.of[MsbFirst];
  auto colourOf = [&](uint32_t bits, int32_t k) {
    return c0 ^ (flip & (0u - static_cast<uint32_t>((bits & bit[k]) != 0)));
  };
  for (int64_t i = 0; i < n; i += 32) {
    uint32_t window = windowAt<MsbFirst>(sRow, sx + i, sx + n);
    int32_t count = static_cast<int32_t>(minimum(32, n - i)), k = 0;
    uint32_t *out = d + i;
    for (; count - k >= 8; k += 8, out += 8) {
      uint32_t bits = MsbFirst ? window << k : window >> k;
      for (int32_t b = 0; b < 8; b++) out[b] = merge(colourOf(bits, b) & h, out[b]);
    }
    if (k == count) continue;
    uint32_t bits = MsbFirst ? window << k : window >> k;
    for (int32_t b = 0; b < count - k; b++) out[b] = merge(colourOf(bits, b) & h, out[b]);
  }
}

template <int32_t Depth, bool MsbFirst, typename Merge>
void indexedRows(const SourceRows &rows, const IndexColours &c, Merge merge) {
  const int64_t sx = blt.sx, sy = blt.sy, dx = blt.dx, dy = blt.dy, bbW = blt.bbW, bbH = blt.bbH;
  const uint32_t c0 = c.colour[0], flip = c.colour[0] ^ c.colour[1];
  blt.edgeMask = 0xFFFFFFFFu;  // one pixel per destination word
  for (int64_t r = 0; r < bbH; r++) {
    const uint32_t *sRow = rows.row(sy + r);
    uint32_t *d = destRow(dy + r) + dx, h = halftoneWordFor(dy + r);
    if (Depth == 1)
      oneBitRow<MsbFirst>(sRow, sx, bbW, d, c0, flip, h, merge);
    else
      indexedRow<Depth, MsbFirst>(sRow, sx, bbW, d, c, h, merge);
  }
}

template <bool MsbFirst, typename Merge>
void indexedRowsOfDepth(const SourceRows &rows, const IndexColours &c, Merge merge) {
  switch (blt.src.depth) {
    case 1: return indexedRows<1, MsbFirst>(rows, c, merge);
    case 2: return indexedRows<2, MsbFirst>(rows, c, merge);
    case 4: return indexedRows<4, MsbFirst>(rows, c, merge);
    default: return indexedRows<8, MsbFirst>(rows, c, merge);
  }
}

// ---- 32 bits onto 16 through shifts and masks ---------------------------

// The default map keeps the top five bits of each colour channel; any other
// shifts and masks are read from the state.
struct DefaultMoves {
  static bool apply() {
    static const int32_t shifts[4] = {-9, -6, -3, 0};
    static const uint32_t masks[4] = {0xF80000, 0xF800, 0xF8, 0};
    for (int i = 0; i < 4; i++)
      if (blt.cm.shifts[i] != shifts[i] || blt.cm.masks[i] != masks[i]) return false;
    return true;
  }
};
inline uint32_t moved(uint32_t v, const DefaultMoves &) {
  uint32_t w = (v & 0xF80000) >> 9 | (v & 0xF800) >> 6 | (v & 0xF8) >> 3;
  return w | static_cast<uint32_t>(w == 0 && v != 0);
}

template <bool MsbFirst>
inline uint32_t pairWord(uint32_t first, uint32_t second) {
  return MsbFirst ? (first & 0xFFFF) << 16 | (second & 0xFFFF) : (first & 0xFFFF) | (second & 0xFFFF) << 16;
}

template <typename Merge>
inline void storeEdge(uint32_t *p, uint32_t bits, uint32_t mask, Merge merge) {
  uint32_t dw = *p;
  blt.edgeMask = mask;
  *p = mask == 0xFFFFFFFFu ? merge(bits, dw) : (merge(bits, dw & mask) & mask) | (dw & ~mask);
}

// Whole words of a row, eight at a time so that the compiler can work on
// several at once.
template <bool MsbFirst, typename Moves, typename Merge>
void sixteenMiddle(const uint32_t *__restrict s, uint32_t *__restrict d, int64_t n, const Moves &m, uint32_t h,
                   Merge merge) {
  constexpr int32_t Block = 8;
  int64_t j = 0;
  for (; n - j >= Block; j += Block, s += 2 * Block)
    for (int32_t k = 0; k < Block; k++)
      d[j + k] = merge(pairWord<MsbFirst>(moved(s[2 * k], m), moved(s[2 * k + 1], m)) & h, d[j + k]);
  for (; j < n; j++, s += 2) d[j] = merge(pairWord<MsbFirst>(moved(s[0], m), moved(s[1], m)) & h, d[j]);
}

// Destination words of a row: a first word that may hold only its second
// pixel, whole pairs, and a last word that may hold only its first.
template <bool MsbFirst, typename Moves, typename Merge>
void sixteenRow(const uint32_t *s, uint32_t *d, const Moves &m, uint32_t h, Merge merge) {
  const int64_t nWords = blt.nWords, bbW = blt.bbW;
  int64_t at;
  if (blt.dx & 1)
    at = 1, storeEdge(d, pairWord<MsbFirst>(0, moved(s[0], m)) & h, blt.mask1, merge);
  else if (bbW == 1)
    at = 1, storeEdge(d, pairWord<MsbFirst>(moved(s[0], m), 0) & h, blt.mask1, merge);
  else
    at = 2, storeEdge(d, pairWord<MsbFirst>(moved(s[0], m), moved(s[1], m)) & h, blt.mask1, merge);
  blt.edgeMask = 0xFFFFFFFFu;
  if (nWords > 2) sixteenMiddle<MsbFirst>(s + at, d + 1, nWords - 2, m, h, merge);
  if (nWords > 1) {
    at += 2 * (nWords - 2);
    uint32_t second = bbW - at == 2 ? moved(s[at + 1], m) : 0;
    storeEdge(d + nWords - 1, pairWord<MsbFirst>(moved(s[at], m), second) & h, blt.mask2, merge);
  }
}

template <bool MsbFirst, typename Moves, typename Merge>
void sixteenRows(const SourceRows &rows, const Moves &m, Merge merge) {
  for (int64_t r = 0; r < blt.bbH; r++)
    sixteenRow<MsbFirst>(rows.row(blt.sy + r) + blt.sx, destRow(blt.dy + r) + blt.dx / 2, m,
                         halftoneWordFor(blt.dy + r), merge);
}

template <bool MsbFirst, typename Merge>
void sixteenRowsOfMap(const SourceRows &rows, Merge merge) {
  if (DefaultMoves::apply()) return sixteenRows<MsbFirst>(rows, DefaultMoves{}, merge);
  sixteenRows<MsbFirst>(rows, ChannelMoves{}, merge);
}

// ---- choosing the loop --------------------------------------------------

enum class PixelPath { General, IndexedTo32, ThirtyTwoTo16 };

struct PixelPlan {
  PixelPath path;
  IndexColours colours;
};
PixelPlan plan;

uint32_t mapKind() { return blt.cm.flags & ~static_cast<uint32_t>(ColorMapObject); }
// Tallies count into the table the mapping reads: they keep the general
// loop's order of lookups and counts.
bool isTally(int32_t rule) { return rule == 23 || rule == 33; }

PixelPath choosePath() {
  const BltForm &s = blt.src, &d = blt.dst;
  if (pixelsOverlap()) return PixelPath::General;
  if (d.depth == 32 && s.depth <= 8 && mapKind() == (ColorMapPresent | ColorMapTable) && blt.cm.tableWords &&
      !isTally(blt.rule))
    return PixelPath::IndexedTo32;
  if (d.depth == 16 && s.depth == 32 && mapKind() == (ColorMapPresent | ColorMapShifts))
    return PixelPath::ThirtyTwoTo16;
  return PixelPath::General;
}

void runPlan(const SourceRows &rows) {
  withMerge(blt.rule, blt.dst.depth, [&](auto merge) {
    switch (plan.path) {
      case PixelPath::IndexedTo32:
        return blt.src.msbFirst ? indexedRowsOfDepth<true>(rows, plan.colours, merge)
                                : indexedRowsOfDepth<false>(rows, plan.colours, merge);
      case PixelPath::ThirtyTwoTo16:
        return blt.dst.msbFirst ? sixteenRowsOfMap<true>(rows, merge) : sixteenRowsOfMap<false>(rows, merge);
      case PixelPath::General:
        return generalRows(rows, merge);
    }
  });
}

}  // namespace

void preparePixelLoop() {
  plan.path = choosePath();
  if (plan.path != PixelPath::IndexedTo32) return;
  uint32_t values = 1u << blt.src.depth;
  for (uint32_t p = 0; p < values; p++) plan.colours.colour[p] = blt.cm.tableWords[p & blt.cm.tableMask];
}

void runPreparedPixelLoop() { runPlan(SourceRows{blt.src.base, 0}); }

bool runPixelLoop() {
  SourceRows rows{blt.src.base, 0};
  SourceCopy copy;
  if (blt.sharedBits && !copy.take(&rows)) return false;
  preparePixelLoop();
  runPlan(rows);
  return true;
}
