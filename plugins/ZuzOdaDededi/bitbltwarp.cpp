// Warping: the destination rectangle is filled by sampling a quadrilateral
// of the source, given by four corners in fixed point with 14 fraction
// bits. Each destination row walks from the left edge to the right edge;
// with smoothing every pixel averages cellSize x cellSize samples. The
// fixed-point walk uses saturating arithmetic: corners come from the image
// and a far-off point must read as outside, never overflow.
#include <limits>

#include "plugins/ZuzOdaDededi/bitblt.h"

namespace {

// Fills a destination rectangle from a four-cornered source area, working on the shared transfer
// state blt. primitiveWarpBits checks the arguments and corners first, then clips, locks the forms
// and computes the masks before any pixel is touched. edgesFor turns the corners into a left and a
// right edge point with steps per row, and warpRows walks between those points, fetching pixels
// through Sampler and merging them a word at a time. Steps come from blt.width and blt.height,
// while bbW and bbH bound what is drawn.
const InterpreterProxy *vm() { return bltProxy; }

constexpr int64_t One = 16384;
constexpr int32_t FixedShift = 14;
constexpr int64_t LargestCell = 64;
// A quarter of the 64-bit range, so that adding or subtracting two clamped values still fits
// before the result is clamped again.
constexpr int64_t Huge = std::numeric_limits<int64_t>::max() / 4;

int64_t clamp(int64_t v) { return v > Huge ? Huge : v < -Huge ? -Huge : v; }
int64_t add(int64_t a, int64_t b) { return clamp(a + b); }  // operands are clamped, so the sum cannot overflow
int64_t times(int64_t a, int64_t b) {
  int64_t product;
  // An overflowing product has no zero factor, so the two signs alone decide which limit it takes.
  if (__builtin_mul_overflow(a, b, &product)) return (a < 0) != (b < 0) ? -Huge : Huge;
  return clamp(product);
}

// The step that covers a to b in n - 1 moves, rounded away from zero. From 0 to 49152 with n = 4
// it is 65536 / 4 + 1 = 16385, so three moves end at 49155, slightly past b. Swapping a and b
// gives -16385.
int64_t deltaFrom(int64_t a, int64_t b, int64_t n) {
  if (a < b) return clamp((b - a + One) / n + 1);
  if (a == b) return 0;
  return clamp(-((a - b + One) / n + 1));
}

bool readFixed(int32_t index, int64_t *out) {
  ProxyOop value = vm()->fieldAt(index, blt.bitBlt);
  if (vm()->isSmallInt(value)) {
    *out = vm()->smallIntValueOf(value);
    return true;
  }
  if (!vm()->isFloat(value)) return false;
  double f = vm()->floatOf(value);
  // Written as a negated range test so that NaN fails too; the cast below is then always defined
  // and drops the fraction.
  if (!(f >= -2147483648.0 && f < 2147483648.0)) return false;
  *out = static_cast<int64_t>(f);
  return true;
}

struct Corners {
  int64_t x[4], y[4];  // p1 .. p4
};

bool readCorners(Corners *c) {
  // Corners lie three fields apart: x in 15, 18, 21 and 24, y in the field after each. The field
  // after each y is not read.
  for (int32_t i = 0; i < 4; i++)
    if (!readFixed(15 + 3 * i, &c->x[i]) || !readFixed(16 + 3 * i, &c->y[i])) return false;
  return true;
}

struct Sampler {
  const uint8_t *base;
  int64_t pitch, width, height;
  int32_t depth, ppwShift;
  bool msbFirst;
  uint32_t pixelMask;
  int64_t cell;
  const uint32_t *sourceMap;
  bool paintRule;

  uint32_t pixelAt(int64_t x, int64_t y) const {
    // Outside points read as 0, the same as a source pixel of value 0. The negative test must come
    // first, because -1 / One is 0 and would pass for column 0.
    if (x < 0 || y < 0 || x / One >= width || y / One >= height) return 0;
    int64_t px = x >> FixedShift, py = y >> FixedShift;
    // With 8-bit pixels, four to a word, px = 6 gives word 1 and i = 2: shift 8 when the first
    // pixel is in the high bits, 16 otherwise.
    int64_t i = px & ((1 << ppwShift) - 1);
    uint32_t word = reinterpret_cast<const uint32_t *>(base + py * pitch)[px >> ppwShift];
    int32_t shift = msbFirst ? 32 - static_cast<int32_t>((i + 1) * depth) : static_cast<int32_t>(i * depth);
    return (word >> shift) & pixelMask;
  }

  uint32_t colorOf(uint32_t v) const {
    // Needs a map entry for every pixel value; primitiveWarpBits checks this when cell > 1, and
    // only averaged calls here.
    if (depth <= 8) return sourceMap[v];
    // Widens 5-bit channels to 8 bits with low bits zero, so 0x7FFF becomes 0xF8F8F8.
    if (depth == 16) return ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3;
    return v;
  }

  // The average of the cell's samples, or 0 when too few count.
  uint32_t averaged(int64_t x, int64_t y, int64_t rowX, int64_t rowY, int64_t colX, int64_t colY) const {
    uint64_t sums[4] = {0, 0, 0, 0}, count = 0;
    for (int64_t j = 0; j < cell; j++) {
      int64_t px = add(x, times(j, rowX)), py = add(y, times(j, rowY));
      for (int64_t k = 0; k < cell; k++) {
        uint32_t v = pixelAt(add(px, times(k, colX)), add(py, times(k, colY)));
        // Under the paint rule zero samples are left out of the average rather than darkening it.
        // Under other rules they count, including those outside the source.
        if (paintRule && v == 0) continue;
        uint32_t c = colorOf(v);
        for (int b = 0; b < 4; b++) sums[b] += (c >> (8 * b)) & 255;
        count++;
      }
    }
    // With cell = 3 the paint rule needs 9 / 2 = 4 counted samples; fewer make the whole pixel 0.
    if (count == 0 || (paintRule && count < static_cast<uint64_t>(cell * cell / 2))) return 0;
    uint32_t color = 0;
    bool anySum = false;
    for (int b = 0; b < 4; b++) {
      color |= static_cast<uint32_t>(sums[b] / count) << (8 * b);
      anySum = anySum || sums[b] > 0;
    }
    // Keeps a faint colour from rounding down to 0, which the paint rule treats as no pixel: one
    // sample of blue 3 among four averages to 0 and becomes 1.
    if (color == 0 && anySum) color = 1;
    return mapPixel(color);
  }
};

// Averaged colours are 32-bit: without an explicit map they are carried to
// the table's or a 16-bit destination's channel width. A table of another
// size is indexed by the colour itself.
void prepareSmoothingMap() {
  ColorMap &cm = blt.cm;
  if (cm.flags & ColorMapObject) return;
  cm.flags &= ~ColorMapShifts;
  int32_t b = cm.bitsPerColor;
  // For b = 5, k is -3 and m is 31, giving shifts -9, -6, -3 and masks 0xF80000, 0xF800, 0xF8, the
  // same values the 16-bit branch writes out.
  if ((cm.flags & ColorMapTable) && b != 0 && b != 8) {
    int32_t k = b - 8;
    uint32_t m = (1u << b) - 1;
    cm.shifts[0] = 3 * k, cm.shifts[1] = 2 * k, cm.shifts[2] = k, cm.shifts[3] = 0;
    cm.masks[0] = m << (16 - k), cm.masks[1] = m << (8 - k), cm.masks[2] = m << -k, cm.masks[3] = 0;
    cm.flags |= ColorMapPresent | ColorMapShifts;
  } else if (!(cm.flags & ColorMapTable) && blt.dst.depth == 16) {
    cm.shifts[0] = -9, cm.shifts[1] = -6, cm.shifts[2] = -3, cm.shifts[3] = 0;
    cm.masks[0] = 0xF80000, cm.masks[1] = 0xF800, cm.masks[2] = 0xF8, cm.masks[3] = 0;
    cm.flags |= ColorMapPresent | ColorMapShifts;
  }
}

struct Edges {
  int64_t lx, ly, rx, ry;      // left and right edge points of the current row
  int64_t dxL, dyL, dxR, dyR;  // their steps per row
};

// The left edge runs from p1 to p2 and the right edge from p4 to p3. A height of 1 is treated as
// 2, so the divisor is never below 2.
Edges edgesFor(const Corners &c) {
  int64_t hSteps = blt.height >= 2 ? blt.height - 1 : 1, n = hSteps + 1;
  Edges e{};
  e.dxL = deltaFrom(c.x[0], c.x[1], n), e.dyL = deltaFrom(c.y[0], c.y[1], n);
  e.dxR = deltaFrom(c.x[3], c.x[2], n), e.dyR = deltaFrom(c.y[3], c.y[2], n);
  // A falling coordinate is anchored at its end corner, since the rounded-up step would otherwise
  // overshoot it. From 49152 to 0 in four rows, the start becomes 3 * 16385 = 49155 and the last
  // row lands on 0 instead of -3, which would read as outside.
  e.lx = e.dxL < 0 ? add(c.x[1], -times(hSteps, e.dxL)) : c.x[0];
  e.ly = e.dyL < 0 ? add(c.y[1], -times(hSteps, e.dyL)) : c.y[0];
  e.rx = e.dxR < 0 ? add(c.x[2], -times(hSteps, e.dxR)) : c.x[3];
  e.ry = e.dyR < 0 ? add(c.y[2], -times(hSteps, e.dyR)) : c.y[3];
  // Rows above the clip are stepped over, so the first visible row samples the point it would have
  // without clipping.
  if (blt.destY < blt.clipY) {
    int64_t skipped = blt.clipY - blt.destY;
    e.lx = add(e.lx, times(skipped, e.dxL)), e.ly = add(e.ly, times(skipped, e.dyL));
    e.rx = add(e.rx, times(skipped, e.dxR)), e.ry = add(e.ry, times(skipped, e.dyR));
  }
  return e;
}

void warpRows(const Sampler &sampler, Edges e) {
  const BltForm &d = blt.dst;
  const int32_t dd = d.depth, dppw = d.ppw;
  // Depth 32 is handled apart because shifting a 32-bit value by 32 is undefined.
  const uint32_t dPixel = dd == 32 ? 0xFFFFFFFFu : (1u << dd) - 1;
  const int32_t dLow = static_cast<int32_t>(blt.dx & (dppw - 1));
  const int32_t dShift0 = d.msbFirst ? 32 - (dLow + 1) * dd : dLow * dd, dStep = d.msbFirst ? -dd : dd;
  const int32_t dRestart = d.msbFirst ? 32 - dd : 0;
  // With four pixels per word, dx = 5 and bbW = 6, the first word takes 4 - 1 = 3 pixels and the
  // last (10 & 3) + 1 = 3.
  const int64_t startBits = dppw - dLow, endBits = ((blt.dx + blt.bbW - 1) & (dppw - 1)) + 1;
  const int64_t wSteps = blt.width >= 2 ? blt.width - 1 : 1;
  const MergeFunction merge = mergeTable[blt.rule];
  const int64_t n = sampler.cell;

  for (int64_t r = 0; r < blt.bbH; r++) {
    // Recomputed for each row, since the edges may converge or diverge; a falling coordinate is
    // again anchored at its far end.
    int64_t xStep = deltaFrom(e.lx, e.rx, wSteps + 1), yStep = deltaFrom(e.ly, e.ry, wSteps + 1);
    int64_t sx = xStep < 0 ? add(e.rx, -times(wSteps, xStep)) : e.lx;
    int64_t sy = yStep < 0 ? add(e.ry, -times(wSteps, yStep)) : e.ly;
    if (blt.destX < blt.clipX) {
      int64_t skipped = blt.clipX - blt.destX;
      sx = add(sx, times(skipped, xStep)), sy = add(sy, times(skipped, yStep));
    }
    uint32_t h = halftoneWordFor(blt.dy + r);
    uint32_t *dp = reinterpret_cast<uint32_t *>(d.base + (blt.dy + r) * d.pitch) + blt.dx / dppw;
    int32_t dShift = dShift0;
    for (int64_t j = 0; j < blt.nWords; j++) {
      // The first word is tested before the last, so a row held in one word uses mask1 and takes
      // no more than bbW pixels.
      int64_t count = j == 0 ? (blt.bbW < startBits ? blt.bbW : startBits) : j == blt.nWords - 1 ? endBits : dppw;
      uint32_t mask = j == 0 ? blt.mask1 : j == blt.nWords - 1 ? blt.mask2 : 0xFFFFFFFFu;
      uint32_t bits = 0;
      for (int64_t p = 0; p < count; p++) {
        // The cell is spread over one step along the row and one step down the left edge, each cut
        // into n parts.
        uint32_t v = n == 1 ? mapPixel(sampler.pixelAt(sx, sy))
                            : sampler.averaged(sx, sy, xStep / n, yStep / n, e.dxL / n, e.dyL / n);
        // Trimming to the destination depth keeps a wider mapped value from spilling into
        // neighbouring pixels.
        bits |= (v & dPixel) << dShift;
        dShift += dStep;
        sx = add(sx, xStep), sy = add(sy, yStep);
      }
      // The old word is both an operand of the merge and the source of the pixels outside a
      // partial mask, which must survive.
      uint32_t dw = *dp;
      blt.edgeMask = mask;
      *dp = mask == 0xFFFFFFFFu ? merge(bits & h, dw) : (merge(bits & h, dw & mask) & mask) | (dw & ~mask);
      dp++;
      dShift = dRestart;
    }
    e.lx = add(e.lx, e.dxL), e.ly = add(e.ly, e.dyL), e.rx = add(e.rx, e.dxR), e.ry = add(e.ry, e.dyR);
  }
}

}  // namespace

void primitiveWarpBits() {
  int32_t argCount = vm()->currentArgCount();
  if (argCount != 0 && argCount != 2) return vm()->primFail();
  ProxyOop receiver = vm()->stackAt(argCount);
  // A warp object carries its corners: the loader checks for all 27 fields.
  if (!loadBitBlt(receiver, true) || blt.rule == 30 || blt.rule == 31) return vm()->primFail();
  Corners corners;
  if (!readCorners(&corners)) return vm()->primFail();
  int64_t cell = 1;
  ProxyOop sourceMap = vm()->nilValue();
  if (argCount == 2) {
    ProxyOop cellArg = vm()->stackAt(1);
    sourceMap = vm()->stackAt(0);
    if (!vm()->isSmallInt(cellArg)) return vm()->primFail();
    cell = vm()->smallIntValueOf(cellArg);
    if (cell < 1 || cell > LargestCell) return vm()->primFail();
  }
  bool hasMap = sourceMap != vm()->nilValue();
  if (hasMap && (vm()->isSmallInt(sourceMap) || !vm()->isWordFormat(sourceMap))) return vm()->primFail();
  // Averaging needs colours rather than indices, so an 8-bit source must bring a map of at least
  // 256 words.
  if (!blt.noSource && blt.src.depth <= 8 && cell > 1) {
    if (!hasMap || vm()->slotCountOf(sourceMap) < (1 << blt.src.depth)) return vm()->primFail();
  }

  clearAffected();
  clipRectangle(false);
  // Nothing to draw still counts as success: dropping the arguments leaves the receiver as the
  // answer.
  if (blt.noSource || blt.bbW <= 0 || blt.bbH <= 0) {
    vm()->stackDrop(argCount);
    return;
  }
  if (!lockForms()) return vm()->primFail();
  resolveObjects();
  computeMasks();
  if (cell > 1) prepareSmoothingMap();
  const BltForm &s = blt.src;
  // Base-2 logarithm of the pixels per word, which lets pixelAt shift and mask instead of
  // dividing; 4 gives 2.
  int32_t ppwShift = 0;
  while ((1 << ppwShift) < s.ppw) ppwShift++;
  Sampler sampler{s.base, s.pitch, s.width, s.height, s.depth, ppwShift, s.msbFirst,
                  s.depth == 32 ? 0xFFFFFFFFu : (1u << s.depth) - 1, cell,
                  hasMap && cell > 1 && s.depth <= 8 ? static_cast<const uint32_t *>(vm()->dataPointerOf(sourceMap))
                                                     : nullptr,
                  blt.rule == 25};
  warpRows(sampler, edgesFor(corners));
  setAffected(blt.dx, blt.dy, blt.dx + blt.bbW, blt.dy + blt.bbH);
  unlockForms();
  showAffected();
  vm()->stackDrop(argCount);
}
