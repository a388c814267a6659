// The passes of one sub-scan-line: preparing the global edge table, moving
// edges from it into the active edge table, filling the spans between
// active edges, displaying a finished row and stepping the active edges.
#include <algorithm>
#include <cstdlib>

#include "plugins/R2IRurera/vectorengine.h"

namespace vec {

namespace {

bool isWide(const int32_t *e) { return (e[OType] & 1) != 0; }
int32_t typeOf(const int32_t *e) { return e[OType] & 0xFFFF; }
bool isCurve(int32_t type) { return type == EdgeBezier || type == EdgeWideBezier; }

bool inRange(int32_t v, int32_t limit) { return v >= -limit && v <= limit; }

// The words an edge from the adding primitives always has: bounded
// coordinates, ordered ends, a curve below 256 lines, a bounded width.
bool edgeSane(const int32_t *e) {
  int32_t type = typeOf(e), limit = CoordLimit + WidthLimit;
  if (type == EdgeExternal) return true;
  if (!inRange(e[EX], limit) || !inRange(e[EY], limit) || !inRange(e[LEndX], limit) || !inRange(e[LEndY], limit))
    return false;
  if (e[LEndY] < e[EY]) return false;
  if (isWide(e) && (e[WWidth] < 0 || e[WWidth] > WidthLimit)) return false;
  if (!isCurve(type)) return true;
  return inRange(e[BControlX], limit) && inRange(e[BControlY], limit) && e[BEndY] - e[EY] < 256;
}

// Wholly above or wholly right of the fill area; a curve's control point
// counts too, since the curve may bulge left of both its ends.
bool culled(const int32_t *e) {
  int32_t type = typeOf(e);
  if (type == EdgeExternal) return false;
  int32_t w = isWide(e) ? e[WWidth] : 0, maxX = E[WFillMaxX];
  if (e[LEndY] + w < E[WFillMinY]) return true;
  bool right = e[EX] - w >= maxX && e[LEndX] - w >= maxX;
  return right && (!isCurve(type) || e[BControlX] - w >= maxX);
}

int32_t *edgeOf(int32_t index) { return E.obj(index); }

bool getOrder(int32_t a, int32_t b) {
  const int32_t *ea = edgeOf(a), *eb = edgeOf(b);
  return ea[EY] != eb[EY] ? ea[EY] < eb[EY] : ea[EX] < eb[EX];
}

enum Fill { FillDone, FillExported, FillStopped };

// Fills from a to b under the fill stack; with `resume`, continues a fill
// that stopped at an external fill whose span ended at a.
// Nothing right of the fill area is drawn, and bounding b there keeps the
// empty stack's far right x beyond it, so the loop ends.
Fill fillFrom(int32_t a, int32_t b, bool resume) {
  b = std::min(b, E[WFillMaxX]);
  int32_t start = a, stop = topRightX();
  if (resume) {
    removeExpired(a);
    stop = topRightX();
  }
  while (stop < b) {
    if (topFill() != 0 && !fillSpan(topFill(), start, stop)) {
      E[WResumeFlag] = 1;
      E[WResumeX] = stop;
      return FillExported;
    }
    if (E.bad) return FillStopped;
    removeExpired(stop);
    start = stop;
    stop = topRightX();
  }
  if (topFill() != 0 && !fillSpan(topFill(), start, b)) return FillExported;
  return E.bad ? FillStopped : FillDone;
}

PassResult fillResult(Fill f) { return f == FillExported ? PassExported : PassStopped; }

}  // namespace

bool prepareGet() {
  applyAALevel(E[WAALevel]);
  E[WClipMinX] = std::max(E[WClipMinX], 0);
  E[WClipMaxX] = std::min(E[WClipMaxX], E.spanSize);
  loadSpanBuffer();
  E[WGetUsed] = E[WAetUsed] = E[WGetCursor] = E[WAetCursor] = 0;
  for (int32_t i = 0; i < E.objUsed;) {
    int32_t *o = E.obj(i), length = o[OLength];
    if (length < 4 || length > E.objUsed - i) {
      E.bad = true;
      return false;
    }
    if (isEdgeType(o[OType] & 0xFFFF) && edgeAt(i) && o[EY] < E[WFillMaxY]) {
      if (!edgeSane(o)) {
        E.bad = true;
        return false;
      }
      if (!culled(o)) {
        if (!hasRoom(1)) {
          stopEngine(NoSpace);
          return false;
        }
        E.get()[E[WGetUsed]++] = i;
      }
    }
    i += length;
  }
  if (E[WGetUsed] == 0) {
    E[WCurrentY] = E[WFillMaxY];
    return true;
  }
  std::stable_sort(E.get(), E.get() + E[WGetUsed], getOrder);
  E[WCurrentY] = std::max(edgeOf(E.get()[0])[EY], E[WFillMinY]);
  std::fill(E.span, E.span + E.spanSize, 0u);
  E[WSpanStart] = E.spanSize;
  E[WSpanEnd] = 0;
  return true;
}

PassResult getPass() {
  while (E[WGetCursor] < E[WGetUsed]) {
    int32_t index = E.get()[E[WGetCursor]], *e = edgeOf(index);
    if (E[WCurrentY] < e[EY]) return PassDone;
    if (typeOf(e) == EdgeExternal) return PassExported;
    if (!edgeSane(e)) {
      E.bad = true;
      return PassStopped;
    }
    if (!hasRoom(1)) {
      stopEngine(NoSpace);
      return PassStopped;
    }
    stepFirst(e, E[WCurrentY]);
    if (e[ELines] >= 1) insertActive(index);
    E[WGetCursor]++;
  }
  return PassDone;
}

PassResult fillPass() {
  if (E[WClearSpan]) {
    if ((E[WCurrentY] & E[WAAScanMask]) == 0) clearSpan();
    E[WClearSpan] = 0;
  }
  int32_t maxX = E[WFillMaxX], used = E[WAetUsed];
  if (E[WResumeFlag]) {
    E[WResumeFlag] = 0;
    int32_t b = E[WAetCursor] < used ? edgeOf(E.aet()[E[WAetCursor]])[EX] : maxX;
    Fill f = fillFrom(E[WResumeX], b, true);
    if (f != FillDone) return fillResult(f);
  }
  int32_t left = maxX, right = maxX;
  while (E[WAetCursor] < used) {
    int32_t *e = edgeOf(E.aet()[E[WAetCursor]]);
    left = right = e[EX];
    if (left >= maxX) break;
    removeExpired(left);
    if (isWide(e) && !toggleStroke(e)) return PassStopped;
    if (!(e[OType] & CoveredFlag) && !toggleFills(e)) return PassStopped;
    E[WAetCursor]++;
    if (E[WAetCursor] < used) {
      right = edgeOf(E.aet()[E[WAetCursor]])[EX];
      if (right >= E[WFillMinX]) {
        Fill f = fillFrom(left, right, false);
        if (f != FillDone) return fillResult(f);
      }
    }
  }
  if (right < maxX) {
    Fill f = fillFrom(right, maxX, false);
    if (f != FillDone) return fillResult(f);
  }
  E[WBufferTop] = E.n;
  E[WSpanEndAA] = 0;
  return PassDone;
}

// The image is complete only after a whole pixel row, so its last row is
// always displayed.
void displayStep() {
  int32_t s = E.shift(), y = E[WCurrentY];
  if ((y & E[WAAScanMask]) == E[WAAScanMask]) {
    int32_t left = std::max(E[WSpanStart] >> s, E[WClipMinX]);
    int32_t right = std::min((E.level() + E[WSpanEnd] - 1) >> s, E[WClipMaxX]), row = y >> s;
    if (E[WClipMinY] <= row && row < E[WClipMaxY] && right >= E[WClipMinX] && left < E[WClipMaxX])
      bitBltCopy(left, right, row);
    if ((E[WGetCursor] >= E[WGetUsed] && E[WAetUsed] == 0) || y >= E[WFillMaxY]) {
      E[WState] = Completed;
      return;
    }
  }
  E[WAetCursor] = 0;
  E[WCurrentY] = y + 1;
  E[WState] = AetPass;
}

PassResult aetPass() {
  while (E[WAetCursor] < E[WAetUsed]) {
    int32_t *e = edgeOf(E.aet()[E[WAetCursor]]);
    if (e[ELines] <= 1) {
      removeActive(E[WAetCursor]);
      continue;
    }
    e[ELines]--;
    if (typeOf(e) == EdgeExternal) return PassExported;
    stepNext(e, E[WCurrentY]);
    resortActive(E[WAetCursor]);
    E[WAetCursor]++;
  }
  return PassDone;
}

}  // namespace vec
