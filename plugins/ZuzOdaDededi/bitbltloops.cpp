// The word loops over the clipped rectangle: without a source, and a word
// at a time when both Forms share depth and pixel order (the pixel-mapping
// loop is in bitbltpixels.cpp). Each is instantiated per merge operation
// (bitbltmerge.h), so the common rules cost no call per word. Source words
// are read only inside the source row; a read the skewed word stream makes
// past either end of a row sees 0, so no row end is overrun even by one
// word.
#include "plugins/ZuzOdaDededi/bitblt.h"
#include "plugins/ZuzOdaDededi/bitbltmerge.h"
#include "plugins/ZuzOdaDededi/bitbltrows.h"

namespace {

// Shifts of -31..31; a positive count shifts left.
inline uint32_t shiftBy(uint32_t value, int32_t count) { return count >= 0 ? value << count : value >> -count; }

template <typename Merge>
inline void storeMasked(uint32_t *p, uint32_t value, uint32_t mask, Merge merge) {
  uint32_t d = *p;
  blt.edgeMask = mask;
  *p = (merge(value, d) & mask) | (d & ~mask);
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
  withMerge(blt.rule, blt.dst.depth, [](auto merge) {
    const int64_t nWords = blt.nWords, firstWord = blt.dx / blt.dst.ppw;
    for (int64_t r = 0; r < blt.bbH; r++) {
      uint32_t h = halftoneWordFor(blt.dy + r);
      uint32_t *dp = destRow(blt.dy + r) + firstWord;
      storeMasked(dp++, h, blt.mask1, merge);
      blt.edgeMask = 0xFFFFFFFFu;
      for (int64_t j = 1; j < nWords - 1; j++, dp++) *dp = merge(h, *dp);
      if (nWords > 1) storeMasked(dp, h, blt.mask2, merge);
    }
  });
}

namespace {

// The rows of the word loop, source words combined by the skew.
struct WordWalk {
  SourceRows rows;
  int64_t sx, sy, dx, dy;
  int32_t hDir, vDir;
  uint32_t firstMask, lastMask;
};

template <typename Merge>
void wordRows(const WordWalk &w, Merge merge) {
  const int32_t hDir = w.hDir, vDir = w.vDir;
  const Skew k = skewFor(w.sx, w.dx, hDir);
  const int64_t nWords = blt.nWords, rowWords = blt.src.pitch / 4;
  const int64_t firstSource = w.sx / blt.dst.ppw, firstDest = w.dx / blt.dst.ppw;
  const bool direct = blt.rule == 3 && k.skew == 0 && blt.noHalftone;

  for (int64_t r = 0; r < blt.bbH; r++) {
    const uint32_t h = halftoneWordFor(w.dy + r * vDir);
    const uint32_t *sRow = w.rows.row(w.sy + r * vDir);
    uint32_t *dRow = destRow(w.dy + r * vDir);
    int64_t si = firstSource, di = firstDest;
    auto next = [&]() {
      uint32_t word = static_cast<uint64_t>(si) < static_cast<uint64_t>(rowWords) ? sRow[si] : 0;
      si += hDir;
      return word;
    };
    uint32_t prev = k.preload ? next() : 0, cur = next();
    storeMasked(dRow + di, k.combine(prev, cur) & h, w.firstMask, merge);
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
        dRow[di] = merge(s, dRow[di]);
      }
    }
    if (nWords > 1) {
      cur = next();
      storeMasked(dRow + di, k.combine(prev, cur) & h, w.lastMask, merge);
    }
  }
}

}  // namespace

// Same depth and pixel order. A Form copied onto itself is walked so that
// every source word is read before it is overwritten: bottom-up when moving
// down, right-to-left when moving right within the same rows.
bool runWordLoop() {
  WordWalk w{SourceRows{blt.src.base, 0}, blt.sx, blt.sy, blt.dx, blt.dy, 1, 1, blt.mask1, blt.mask2};
  SourceCopy copy;
  if (blt.sharedBits && blt.src.pitch != blt.dst.pitch) {
    // The same pixels seen with another row length: rows do not line up.
    if (!copy.take(&w.rows)) return false;
  } else if (blt.sharedBits && w.dy >= w.sy) {
    if (w.dy > w.sy) {
      w.vDir = -1, w.sy += blt.bbH - 1, w.dy += blt.bbH - 1;
    } else if (w.dx > w.sx) {
      w.hDir = -1, w.sx += blt.bbW - 1, w.dx += blt.bbW - 1;
      if (blt.nWords > 1) w.firstMask = blt.mask2, w.lastMask = blt.mask1;
    }
  }
  blt.hDir = w.hDir, blt.vDir = w.vDir;
  withMerge(blt.rule, blt.dst.depth, [&](auto merge) { wordRows(w, merge); });
  return true;
}
