// The transfer loops over the clipped rectangle: without a source, a word
// at a time when both Forms share depth and pixel order, and pixel by pixel
// otherwise. Source words are read only inside the source row; a read the
// skewed word stream makes past either end of a row sees 0, so no row end
// is overrun even by one word.
#include <cstdlib>
#include <cstring>

#include "plugins/ZuzOdaDededi/bitblt.h"

namespace {

int64_t minimum(int64_t a, int64_t b) { return a < b ? a : b; }

uint32_t *destRow(int64_t y) { return reinterpret_cast<uint32_t *>(blt.dst.base + y * blt.dst.pitch); }

// The source rows, or a copy of them when source and destination are the
// same pixels and the loop cannot order its reads before its writes.
struct SourceRows {
  const uint8_t *base;
  int64_t firstRow;
  const uint32_t *row(int64_t y) const {
    return reinterpret_cast<const uint32_t *>(base + (y - firstRow) * blt.src.pitch);
  }
};

struct SourceCopy {
  void *buffer = nullptr;
  ~SourceCopy() { std::free(buffer); }
  bool take(SourceRows *rows) {
    size_t bytes = static_cast<size_t>(blt.bbH * blt.src.pitch);
    buffer = std::malloc(bytes ? bytes : 1);
    if (!buffer) return false;
    std::memcpy(buffer, blt.src.base + blt.sy * blt.src.pitch, bytes);
    *rows = SourceRows{static_cast<const uint8_t *>(buffer), blt.sy};
    return true;
  }
};

// Shifts of -31..31; a positive count shifts left.
inline uint32_t shiftBy(uint32_t value, int32_t count) { return count >= 0 ? value << count : value >> -count; }

inline void storeMasked(uint32_t *p, uint32_t value, uint32_t mask, MergeFunction merge) {
  uint32_t d = *p;
  blt.edgeMask = mask;
  *p = (merge(value, d) & mask) | (d & ~mask);
}

// The pixel-mapping loop works on runs of a row: the source pixels of up to
// ChunkPixels destination pixels are unpacked, mapped, then packed into
// destination words and merged. Only source words holding wanted pixels are
// read.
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

void mapRun(uint32_t *pixels, int64_t count) {
  if (blt.cm.flags & ColorMapShifts) {
    const ChannelMoves m;
    for (int64_t i = 0; i < count; i++) {
      uint32_t v = pixels[i], w = 0;
      for (int c = 0; c < 4; c++) w |= (v & m.mask[c]) << m.left[c] >> m.right[c];
      pixels[i] = w == 0 && v != 0 ? 1 : w;
    }
  }
  if ((blt.cm.flags & ColorMapTable) && blt.cm.tableWords) {
    const uint32_t *table = blt.cm.tableWords, tableMask = blt.cm.tableMask;
    for (int64_t i = 0; i < count; i++) pixels[i] = table[pixels[i] & tableMask];
  }
}

void pixelLoop(const SourceRows &rows) {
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
  const MergeFunction merge = mergeTable[blt.rule];
  const bool copies = blt.rule == 3;
  const bool wholeWords = d.depth == 32 && copies;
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
        if (mask == 0xFFFFFFFFu) {
          blt.edgeMask = mask;
          *dp = copies ? bits & h : merge(bits & h, dw);
        } else {
          blt.edgeMask = mask;
          *dp = (merge(bits & h, dw & mask) & mask) | (dw & ~mask);
        }
      }
    }
  }
}

struct Skew {
  bool preload;
  int32_t skew, unskew;
  uint32_t skewMask;
  uint32_t combine(uint32_t prev, uint32_t cur) const {
    return shiftBy(prev & ~skewMask, unskew) | shiftBy(cur & skewMask, skew);
  }
};

Skew skewFor(int64_t sx, int64_t dx, int32_t hDir) {
  const BltForm &d = blt.dst;
  int64_t m = d.ppw - 1, sLow = sx & m, dLow = dx & m;
  Skew k{};
  k.preload = hDir > 0 ? sLow + minimum(blt.bbW, d.ppw - dLow) > m : minimum(blt.bbW, dLow + 1) - sLow - 2 >= 0;
  int32_t skew = static_cast<int32_t>((d.msbFirst ? sLow - dLow : dLow - sLow) * d.depth);
  if (k.preload) skew = skew < 0 ? skew + 32 : skew - 32;
  if (skew == -32) {
    k.skew = 0, k.skewMask = 0, k.unskew = 0;
  } else if (skew < 0) {
    k.skew = skew, k.skewMask = 0xFFFFFFFFu << -skew, k.unskew = skew + 32;
  } else {
    k.skew = skew, k.skewMask = 0xFFFFFFFFu >> skew, k.unskew = skew == 0 ? 0 : skew - 32;
  }
  return k;
}

}  // namespace

uint32_t halftoneWordFor(int64_t y) {
  if (blt.noHalftone || !blt.halftone) return 0xFFFFFFFFu;
  return blt.halftone[static_cast<uint64_t>(y) % blt.halftoneRows];
}

void clipRectangle(bool withSource) {
  BitBltState &b = blt;
  if (b.destX < b.clipX) {
    b.sx = b.sourceX + (b.clipX - b.destX), b.bbW = b.width - (b.clipX - b.destX), b.dx = b.clipX;
  } else {
    b.sx = b.sourceX, b.bbW = b.width, b.dx = b.destX;
  }
  if (b.dx + b.bbW > b.clipX + b.clipWidth) b.bbW = b.clipX + b.clipWidth - b.dx;
  if (b.destY < b.clipY) {
    b.sy = b.sourceY + (b.clipY - b.destY), b.bbH = b.height - (b.clipY - b.destY), b.dy = b.clipY;
  } else {
    b.sy = b.sourceY, b.bbH = b.height, b.dy = b.destY;
  }
  if (b.dy + b.bbH > b.clipY + b.clipHeight) b.bbH = b.clipY + b.clipHeight - b.dy;
  if (!withSource) return;
  if (b.sx < 0) b.dx -= b.sx, b.bbW += b.sx, b.sx = 0;
  if (b.sx + b.bbW > b.src.width) b.bbW = b.src.width - b.sx;
  if (b.sy < 0) b.dy -= b.sy, b.bbH += b.sy, b.sy = 0;
  if (b.sy + b.bbH > b.src.height) b.bbH = b.src.height - b.sy;
}

void computeMasks() {
  const BltForm &d = blt.dst;
  int64_t ppw = d.ppw;
  int64_t startBits = ppw - (blt.dx & (ppw - 1)), endBits = ((blt.dx + blt.bbW - 1) & (ppw - 1)) + 1;
  uint32_t startShift = static_cast<uint32_t>(32 - startBits * d.depth);
  uint32_t endShift = static_cast<uint32_t>(32 - endBits * d.depth) & 31;
  blt.mask1 = d.msbFirst ? 0xFFFFFFFFu >> startShift : 0xFFFFFFFFu << startShift;
  blt.mask2 = d.msbFirst ? 0xFFFFFFFFu << endShift : 0xFFFFFFFFu >> endShift;
  if (blt.bbW < startBits) {
    blt.mask1 &= blt.mask2;
    blt.mask2 = 0;
    blt.nWords = 1;
  } else {
    blt.nWords = (blt.bbW - startBits + ppw - 1) / ppw + 1;
  }
  blt.hDir = blt.vDir = 1;
}

bool needsPixelMapping() {
  return blt.src.depth != blt.dst.depth || blt.src.msbFirst != blt.dst.msbFirst || blt.cm.flags != 0;
}

void runNoSourceLoop() {
  const MergeFunction merge = mergeTable[blt.rule];
  const int64_t nWords = blt.nWords, firstWord = blt.dx / blt.dst.ppw;
  for (int64_t r = 0; r < blt.bbH; r++) {
    uint32_t h = halftoneWordFor(blt.dy + r);
    uint32_t *dp = destRow(blt.dy + r) + firstWord;
    storeMasked(dp++, h, blt.mask1, merge);
    blt.edgeMask = 0xFFFFFFFFu;
    for (int64_t j = 1; j < nWords - 1; j++, dp++) *dp = blt.rule == 3 ? h : merge(h, *dp);
    if (nWords > 1) storeMasked(dp, h, blt.mask2, merge);
  }
}

// Same depth and pixel order. A Form copied onto itself is walked so that
// every source word is read before it is overwritten: bottom-up when moving
// down, right-to-left when moving right within the same rows.
bool runWordLoop() {
  SourceRows rows{blt.src.base, 0};
  SourceCopy copy;
  int64_t sx = blt.sx, sy = blt.sy, dx = blt.dx, dy = blt.dy;
  int32_t hDir = 1, vDir = 1;
  uint32_t firstMask = blt.mask1, lastMask = blt.mask2;
  if (blt.sharedBits && blt.src.pitch != blt.dst.pitch) {
    // The same pixels seen with another row length: rows do not line up.
    if (!copy.take(&rows)) return false;
  } else if (blt.sharedBits && dy >= sy) {
    if (dy > sy) {
      vDir = -1, sy += blt.bbH - 1, dy += blt.bbH - 1;
    } else if (dx > sx) {
      hDir = -1, sx += blt.bbW - 1, dx += blt.bbW - 1;
      if (blt.nWords > 1) firstMask = blt.mask2, lastMask = blt.mask1;
    }
  }
  blt.hDir = hDir, blt.vDir = vDir;
  const Skew k = skewFor(sx, dx, hDir);
  const MergeFunction merge = mergeTable[blt.rule];
  const int64_t nWords = blt.nWords, rowWords = blt.src.pitch / 4;
  const int64_t firstSource = sx / blt.dst.ppw, firstDest = dx / blt.dst.ppw;
  const bool direct = blt.rule == 3 && k.skew == 0 && blt.noHalftone;

  for (int64_t r = 0; r < blt.bbH; r++) {
    const uint32_t h = halftoneWordFor(dy + r * vDir);
    const uint32_t *sRow = rows.row(sy + r * vDir);
    uint32_t *dRow = destRow(dy + r * vDir);
    int64_t si = firstSource, di = firstDest;
    auto next = [&]() {
      uint32_t w = static_cast<uint64_t>(si) < static_cast<uint64_t>(rowWords) ? sRow[si] : 0;
      si += hDir;
      return w;
    };
    uint32_t prev = k.preload ? next() : 0, cur = next();
    storeMasked(dRow + di, k.combine(prev, cur) & h, firstMask, merge);
    prev = cur;
    di += hDir;
    int64_t middle = nWords - 2;
    if (middle > 0 && direct) {
      // Unskewed: destination word j takes source word j of the row's run.
      int64_t from = hDir > 0 ? firstSource + 1 : firstSource - middle;
      int64_t to = hDir > 0 ? di : di - middle + 1;
      std::memmove(dRow + to, sRow + from, static_cast<size_t>(middle) * 4);
      di += middle * hDir;
      si += middle * hDir;
      si -= hDir;
      prev = next();
    } else if (middle > 0) {
      blt.edgeMask = 0xFFFFFFFFu;
      for (int64_t j = 0; j < middle; j++, di += hDir) {
        cur = next();
        uint32_t s = k.combine(prev, cur) & h;
        prev = cur;
        dRow[di] = blt.rule == 3 ? s : merge(s, dRow[di]);
      }
    }
    if (nWords > 1) {
      cur = next();
      storeMasked(dRow + di, k.combine(prev, cur) & h, lastMask, merge);
    }
  }
  return true;
}

bool runPixelLoop() {
  SourceRows rows{blt.src.base, 0};
  SourceCopy copy;
  if (blt.sharedBits && !copy.take(&rows)) return false;
  pixelLoop(rows);
  return true;
}
