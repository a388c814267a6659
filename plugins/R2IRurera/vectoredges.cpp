// Edges stepping from sub-scan-line to sub-scan-line: lines by their error
// term, Béziers by forward differences, and the wide forms of both with a
// stroke extent; and the active edge table kept in x order.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "plugins/R2IRurera/vectorengine.h"

namespace vec {

namespace {

int32_t saturated(int64_t v) { return clampTo(v, INT32_MIN, INT32_MAX); }

// Sets the stepping words at the line's own first line; answers dy.
int32_t lineSetup(int32_t *e) {
  int64_t dy = static_cast<int64_t>(e[LEndY]) - e[EY], dx = static_cast<int64_t>(e[LEndX]) - e[EX];
  int64_t adx = dx < 0 ? -dx : dx, increment = 0, error = 0, up = 0, down = 0;
  if (dy == 0) {
    increment = dx;
  } else {
    up = adx;
    error = dx < 0 ? 1 - dy : 0;
    if (adx >= dy) {
      increment = (dx < 0 ? -1 : 1) * (adx / dy);
      up = adx % dy;
    }
    down = dy;
  }
  e[LDirX] = dx < 0 ? -1 : 1;
  e[LIncrement] = saturated(increment);
  e[LError] = saturated(error);
  e[LAdjUp] = saturated(up);
  e[LAdjDown] = saturated(down);
  e[ELines] = saturated(dy);
  return e[ELines];
}

void lineStep(int32_t *e) {
  e[EX] = add32(e[EX], e[LIncrement]);
  e[LError] = add32(e[LError], e[LAdjUp]);
  if (e[LError] > 0) {
    e[EX] = add32(e[EX], e[LDirX]);
    e[LError] = sub32(e[LError], e[LAdjDown]);
  }
}

// k single steps at once: the error term stays in (-down, 0], so the
// number of corrections is the ceiling of the accumulated error over down.
void lineSteps(int32_t *e, int64_t k) {
  if (k <= 0) return;
  int64_t down = e[LAdjDown], total = static_cast<int64_t>(e[LError]) + k * e[LAdjUp];
  int64_t corrections = total > 0 && down > 0 ? (total + down - 1) / down : 0;
  e[EX] = saturated(e[EX] + k * e[LIncrement] + corrections * e[LDirX]);
  e[LError] = saturated(total - corrections * down);
}

void setCovered(int32_t *e, bool covered) {
  e[OType] = covered ? (e[OType] | CoveredFlag) : (e[OType] & ~CoveredFlag);
}

// Entry and exit counters of a stroke, and whether it covers its edge.
void strokeCounters(int32_t *e) {
  int32_t h = e[WWidth] >> 1;
  e[WEntry] = add32(e[WEntry], 1);
  e[WExit] = add32(e[WExit], 1);
  if (e[WEntry] >= h) setCovered(e, false);
  if (e[WExit] >= 0) setCovered(e, true);
}

void wideLineStep(int32_t *e) {
  int32_t w = e[WWidth], h = w >> 1;
  strokeCounters(e);
  int32_t old = e[EX];
  lineStep(e);
  if (e[WEntry] > w && e[WExit] + h < 0) return;
  int32_t d = sub32(e[EX], old), extent = e[WExtent], direction = e[LDirX];
  if (e[WEntry] < w) {
    if (direction < 0) {
      extent = sub32(extent, d);
    } else {
      extent = add32(extent, d);
      e[EX] = old;
    }
  }
  int32_t s = e[WExit] + h;
  if (s == 0) {
    if (direction <= 0) {
      extent = add32(extent, e[LIncrement]);
      e[EX] = old;
    } else {
      extent = sub32(extent, e[LIncrement]);
    }
  } else if (s > 0) {
    if (direction < 0) {
      extent = add32(extent, d);
      e[EX] = old;
    } else {
      extent = sub32(extent, d);
    }
  }
  e[WExtent] = extent;
}

// k wide steps; the middle of a stroke keeps its extent, so it is crossed
// in one jump however tall the line.
void wideLineSteps(int32_t *e, int64_t k) {
  int32_t w = e[WWidth], h = w >> 1;
  while (k > 0) {
    int64_t entry = static_cast<int64_t>(e[WEntry]) + 1, exitPlusH = static_cast<int64_t>(e[WExit]) + 1 + h;
    if (entry > w && exitPlusH < 0) {
      int64_t j = std::min(k, -exitPlusH);
      e[WEntry] = saturated(e[WEntry] + j);
      e[WExit] = saturated(e[WExit] + j);
      setCovered(e, false);
      lineSteps(e, j);
      k -= j;
    } else {
      wideLineStep(e);
      k--;
    }
  }
}

void wideLineFirst(int32_t *e, int32_t yc) {
  int32_t x0 = e[EX], y0 = e[EY];
  int32_t dy = lineSetup(e), w = e[WWidth], h = w >> 1, increment = e[LIncrement];
  e[EX] = x0 - h;
  e[ELines] = add32(dy, w);
  if (e[LDirX] == -1) {
    e[WExtent] = sub32(w, increment);
    e[EX] = add32(e[EX], increment);
  } else {
    e[WExtent] = add32(w, increment);
  }
  e[WEntry] = 0;
  e[WExit] = -h - dy;
  setCovered(e, !(h < 1 && e[WExit] < 0));
  wideLineSteps(e, static_cast<int64_t>(yc) - y0);
  e[ELines] = saturated(static_cast<int64_t>(e[ELines]) - (static_cast<int64_t>(yc) - y0));
}

void lineFirst(int32_t *e, int32_t yc) {
  int32_t y0 = e[EY];
  if (yc >= e[LEndY]) {
    e[ELines] = 0;
    return;
  }
  int32_t dy = lineSetup(e);
  if (yc != y0) {
    lineSteps(e, static_cast<int64_t>(yc) - y0);
    e[ELines] = saturated(static_cast<int64_t>(dy) + y0 - yc);
  }
}

// (t * t) >> 24 in 32 bits from the low 16 and the next 8 bits of t.
int32_t squaredFraction(int32_t t) {
  uint32_t lo = static_cast<uint32_t>(t) & 0xFFFF, hi = (static_cast<uint32_t>(t) >> 16) & 0xFF;
  return static_cast<int32_t>(((lo * lo) / 65536 + lo * hi * 2 + (hi * hi) * 65536) >> 8);
}

// Forward differences of one curve, written at `c` (x, y, dx, dy, ddx, ddy).
void curveSetup(int32_t *c, int64_t x0, int64_t y0, int64_t xk, int64_t yk, int64_t x2, int64_t y2) {
  int64_t n = 2 * (y2 - y0);
  if (n <= 0) n = 2;
  int32_t t = static_cast<int32_t>((int64_t(1) << 24) / n), t2 = squaredFraction(t);
  int64_t ddx = 2 * (x0 + x2 - 2 * xk) * t2, ddy = 2 * (y0 + y2 - 2 * yk) * t2;
  c[0] = saturated(x0 * 256);
  c[1] = saturated(y0 * 256);
  c[2] = saturated(2 * (xk - x0) * t + (ddx >> 1));
  c[3] = saturated(2 * (yk - y0) * t + (ddy >> 1));
  c[4] = saturated(ddx);
  c[5] = saturated(ddy);
}

// Advances a curve until it reaches line yc or stops descending. A curve
// from the adding primitives takes at most 2 x 256 steps; a forged one
// stops at the bound.
constexpr int32_t AdvanceBound = 1024;

void curveAdvance(int32_t *c, int32_t yc) {
  int32_t target = static_cast<int32_t>(static_cast<uint32_t>(yc & 0xFFFFFF) << 8);
  for (int32_t i = 0; i < AdvanceBound && c[1] < target && c[3] >= 0; i++) {
    c[1] = add32(c[1], add32(c[3], 32768) >> 16);
    c[3] = add32(c[3], c[5]);
    c[0] = add32(c[0], add32(c[2], 32768) >> 16);
    c[2] = add32(c[2], c[4]);
  }
}

int32_t bezierSetup(int32_t *e) {
  int32_t x0 = e[EX], y0 = e[EY], xk = e[BControlX], yk = e[BControlY], x2 = e[BEndX], y2 = e[BEndY];
  curveSetup(e + BFixX, x0, y0, xk, yk, x2, y2);
  e[ELines] = y2 - y0;
  return y2;
}

void bezierFirst(int32_t *e, int32_t yc) {
  int32_t y0 = e[EY];
  if (yc >= e[BEndY]) {
    e[ELines] = 0;
    return;
  }
  int32_t y2 = bezierSetup(e);
  if (yc != y0) {
    curveAdvance(e + BFixX, yc);
    e[EX] = e[BFixX] >> 8;
    e[ELines] = y2 - yc;
  }
}

void wideBezierPlace(int32_t *e) {
  int32_t first = e[BFixX] >> 8, second = e[WBSecond] >> 8;
  int64_t difference = std::abs(static_cast<int64_t>(first) - second);
  e[EX] = std::min(first, second);
  e[WExtent] = saturated(std::max<int64_t>(e[WWidth], difference));
}

void wideBezierStep(int32_t *e, int32_t yc) {
  int32_t h = e[WWidth] >> 1;
  strokeCounters(e);
  if (static_cast<int64_t>(e[WExit]) + h < 0)
    curveAdvance(e + BFixX, yc);
  else
    e[BFixX] = saturated(static_cast<int64_t>(e[WBLeftEndX]) * 256);
  curveAdvance(e + WBSecond, yc);
  wideBezierPlace(e);
}

// The stroke's lines run from y0 + 1 to yc: each step lands on the line it
// names, so the edge arrives at yc itself.
void wideBezierFirst(int32_t *e, int32_t yc) {
  int32_t y0 = e[EY], endX = e[BEndX], w = e[WWidth], h = w >> 1;
  bezierSetup(e);
  int32_t lines = e[ELines];
  std::memcpy(e + WBSecond, e + BFixX, 6 * sizeof(int32_t));
  int32_t *first = e + BFixX, *second = e + WBSecond;
  if (e[BDx] < 0) {
    first[0] = sub32(first[0], h * 256);
    second[0] = add32(second[0], (w - h) * 256);
    e[WBLeftEndX] = endX - h;
  } else {
    first[0] = add32(first[0], h * 256);
    second[0] = sub32(second[0], (w - h) * 256);
    e[WBLeftEndX] = endX - h + w;
  }
  second[1] = add32(second[1], w * 256);
  if (lines == 0) first[0] = saturated(static_cast<int64_t>(e[WBLeftEndX]) * 256);
  e[ELines] = lines + w;
  e[WEntry] = 0;
  e[WExit] = -h - lines;
  setCovered(e, !(h < 1 && e[WExit] < 0));
  wideBezierPlace(e);
  for (int32_t t = y0 + 1; t <= yc; t++) wideBezierStep(e, t);
  e[ELines] = saturated(static_cast<int64_t>(e[ELines]) - (static_cast<int64_t>(yc) - y0));
}

int32_t xOf(int32_t index) { return E.obj(index)[EX]; }

}  // namespace

void stepFirst(int32_t *e, int32_t yc) {
  switch (e[OType] & 0xFFFF) {
    case EdgeLine:
      return lineFirst(e, yc);
    case EdgeWideLine:
      return wideLineFirst(e, yc);
    case EdgeBezier:
      return bezierFirst(e, yc);
    case EdgeWideBezier:
      return wideBezierFirst(e, yc);
  }
}

void stepNext(int32_t *e, int32_t yc) {
  switch (e[OType] & 0xFFFF) {
    case EdgeLine:
      return lineStep(e);
    case EdgeWideLine:
      return wideLineStep(e);
    case EdgeBezier:
      curveAdvance(e + BFixX, yc);
      e[EX] = e[BFixX] >> 8;
      return;
    case EdgeWideBezier:
      return wideBezierStep(e, yc);
  }
}

// Among equal x, an edge with a smaller y comes first; the caller made room.
bool insertActive(int32_t index) {
  int32_t *aet = E.aet(), used = E[WAetUsed], x = xOf(index), y = E.obj(index)[EY];
  int32_t p = static_cast<int32_t>(
      std::lower_bound(aet, aet + used, x, [](int32_t entry, int32_t value) { return xOf(entry) < value; }) - aet);
  while (p < used && xOf(aet[p]) == x && aet[p] != index && E.obj(aet[p])[EY] < y) p++;
  std::memmove(aet + p + 1, aet + p, sizeof(int32_t) * static_cast<size_t>(used - p));
  aet[p] = index;
  E[WAetUsed] = used + 1;
  return true;
}

void resortActive(int32_t cursor) {
  int32_t *aet = E.aet(), index = aet[cursor], x = xOf(index);
  while (cursor > 0 && x < xOf(aet[cursor - 1])) {
    aet[cursor] = aet[cursor - 1];
    cursor--;
  }
  aet[cursor] = index;
}

void removeActive(int32_t cursor) {
  int32_t *aet = E.aet(), used = E[WAetUsed];
  std::memmove(aet + cursor, aet + cursor + 1, sizeof(int32_t) * static_cast<size_t>(used - cursor - 1));
  E[WAetUsed] = used - 1;
}

}  // namespace vec
