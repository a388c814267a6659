// The compressed shape: Bézier segments with per-segment fills and strokes
// given as run-length arrays of (run << 16 | value) words into a fill list.
// Everything is validated before the first edge is stored.
#include "plugins/R2IRurera/vectorengine.h"

namespace vec {

namespace {

// Turns a run-length coded outline into stored edges. vecAddCompressedShape checks the points, the
// fill list and four run arrays, then steps four Runs cursors together, one segment per turn,
// while the current fills and width carry over between runs. Each segment brings its own three
// points, which go to storeSegment both raw and converted. runsValid has to pass before a Runs is
// used, because advance relies on the runs covering exactly n segments.
struct Words {
  const uint32_t *at = nullptr;
  int32_t size = 0;
};

bool wordsArg(int32_t depth, Words *out) {
  ProxyOop o = vm().stackAt(depth);
  if (vm().isSmallInt(o) || !vm().isWordFormat(o)) return false;
  out->size = vm().slotCountOf(o);
  out->at = static_cast<const uint32_t *>(vm().indexedFieldsPointerOf(o));
  return !vm().primFailed();
}

// Runs adding up to exactly n, and, for fill indices, values within the
// fill list.
bool runsValid(const Words &runs, int32_t n, int32_t maxValue) {
  int64_t total = 0;
  for (int32_t i = 0; i < runs.size; i++) {
    total += runs.at[i] >> 16;
    // A maxValue of -1 turns this test off, as for widths. The limit itself is allowed because
    // fill indices count from 1.
    if (maxValue >= 0 && static_cast<int32_t>(runs.at[i] & 0xFFFF) > maxValue) return false;
  }
  return total == n;
}

// Steps through a run-length array one segment at a time.
struct Runs {
  const Words &words;
  int32_t next = 0, left = 0;
  uint32_t value = 0;
  explicit Runs(const Words &w) : words(w) {}
  // Answers whether a new run began at this segment.
  bool advance() {
    bool started = false;
    // A loop rather than a test, so that runs of length zero are skipped.
    while (left == 0) {
      value = words.at[next] & 0xFFFF;
      left = static_cast<int32_t>(words.at[next++] >> 16);
      started = true;
    }
    left--;
    return started;
  }
};

bool fillEntry(const Words &list, uint32_t k, uint32_t *out) {
  if (k == 0) {
    *out = 0;
    return true;
  }
  // Index 0 was answered above as no fill, so index 1 names the first word of the list.
  return transformedFill(list.at[k - 1], out);
}

Pt rawPoint(const Words &points, bool wide, int32_t i) {
  if (wide) return {static_cast<int32_t>(points.at[2 * i]), static_cast<int32_t>(points.at[2 * i + 1])};
  uint32_t w = points.at[i];
  // The casts keep the sign of each half: 0xFFFE0003 is x 3, y -2.
  return {static_cast<int16_t>(w & 0xFFFF), static_cast<int16_t>(w >> 16)};
}

}  // namespace

}  // namespace vec

using namespace vec;

void vecAddCompressedShape() {
  int32_t n;
  Words points, left, right, widths, lineFills, list;
  if (!engineCall(7, Accepting)) return;
  if (!wordsArg(6, &points) || !smallIntArg(5, &n) || n < 0 || !wordsArg(4, &left) || !wordsArg(3, &right) ||
      !wordsArg(2, &widths) || !wordsArg(1, &lineFills) || !wordsArg(0, &list))
    return vm().primFail();
  // Three points a segment take six words with full coordinates or three when packed, so two
  // segments need 12 or 6 words.
  bool wide = points.size == 6 * static_cast<int64_t>(n);
  if (!wide && points.size != 3 * static_cast<int64_t>(n)) return vm().primFail();
  for (int32_t i = 0; i < list.size; i++)
    if (!validFillValue(list.at[i])) return vm().primFail();
  if (!runsValid(left, n, list.size) || !runsValid(right, n, list.size) || !runsValid(widths, n, -1) ||
      !runsValid(lineFills, n, list.size))
    return vm().primFail();
  if (!hasRoom(static_cast<int64_t>(n) * BezierWords)) {
    stopEngine(NoSpace);
    // A buffer in the Accepting state is refused at the next load unless its top equals its size,
    // so failure paths reset it.
    E[WBufferTop] = E.n;
    return vm().primFail();
  }
  Runs leftRuns(left), rightRuns(right), widthRuns(widths), lineRuns(lineFills);
  uint32_t leftFill = 0, rightFill = 0, lineFill = 0;
  int32_t width = 0;
  for (int32_t i = 0; i < n; i++) {
    bool ok = true;
    // All four cursors advance before any segment is skipped, which keeps them on the same
    // segment. A fill is looked up and transformed only when its run begins.
    if (leftRuns.advance()) ok = fillEntry(list, leftRuns.value, &leftFill);
    if (rightRuns.advance() && ok) ok = fillEntry(list, rightRuns.value, &rightFill);
    if (widthRuns.advance()) width = convertedWidth(static_cast<int32_t>(widthRuns.value));
    if (lineRuns.advance() && ok) ok = fillEntry(list, lineRuns.value, &lineFill);
    if (!ok) return (void)(E[WBufferTop] = E.n), vm().primFail();
    bool stroked = width != 0 && lineFill != 0;
    // Equal fills on both sides and no visible stroke mean the segment separates nothing. Skipping
    // it leaves no gap for later ones, which carry their own start points.
    if (leftFill == rightFill && !stroked) continue;
    Pt raw[3], p[3];
    for (int32_t k = 0; k < 3; k++) {
      raw[k] = rawPoint(points, wide, 3 * i + k);
      p[k] = converted(raw[k].x, raw[k].y);
    }
    if (!storeSegment(raw, p, true, stroked ? width : 0, lineFill, leftFill, rightFill)) return (void)(E[WBufferTop] = E.n), vm().primFail();
  }
  E[WNeedsFlush] = 1;
  // Writes the object count back, which the failing exits above do not do.
  argumentsPopped(7, 0);
}
