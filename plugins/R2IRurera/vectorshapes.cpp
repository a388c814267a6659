// Shapes into edges: coordinates converted to sub-pixels, lines stored in
// top-to-bottom order, Bézier curves cut into monotone pieces flat enough
// to step, and the adding primitives for lines, curves, polygons,
// rectangles, ovals and Bézier outlines.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "plugins/R2IRurera/vectorengine.h"
#include "plugins/floatwords.h"

namespace vec {

namespace {

constexpr double Pi = 3.14159265358979323846;

struct PtD {
  double x, y;
};

// Gives sub-pixels, not yet rounded or bounded. Without a transform x = 10, offset 5 and level 4
// give 60. With one, the offset is not added here because vecSetEdgeTransform has already put it
// into the translations.
PtD convertedExactly(double x, double y) {
  double level = E.level();
  if (!E[WHasEdgeTransform]) return {(x + E[WOffsetX]) * level, (y + E[WOffsetY]) * level};
  float t[6];
  std::memcpy(t, E.w + WEdgeTransform, sizeof t);
  return {level * (t[0] * x + t[1] * y + t[2]), level * (t[3] * x + t[4] * y + t[5])};
}

int32_t clampedTrunc(double d) { return clampCoord(truncated(d)); }

// The subdivision stack: pieces of six words pushed below buffer top.
struct Piece {
  // Start, control and end point in sub-pixels. The struct must stay exactly six 32-bit words,
  // since pieceAt lays it over the buffer and push moves the top by 6.
  int32_t x0, y0, x1, y1, x2, y2;
};

Piece &pieceAt(int32_t top) { return *reinterpret_cast<Piece *>(E.w + top); }

// The stack grows downwards from E.n, sharing its free room with new objects. Without room nothing
// is pushed, but earlier pieces stay until failAdding resets the top.
bool push(const Piece &p) {
  if (!hasRoom(6)) {
    stopEngine(NoSpace);
    return false;
  }
  E[WBufferTop] -= 6;
  pieceAt(E[WBufferTop]) = p;
  return true;
}

void count(int32_t word) { E[word] = add32(E[word], 1); }

// Takes its bounds in either order, because a piece may run up or down.
int32_t between(int32_t v, int32_t a, int32_t b) { return a < b ? clampTo(v, a, b) : clampTo(v, b, a); }

// The difference is taken in double so that it cannot overflow 32 bits.
int32_t part(int32_t a, int32_t b, double t) { return a + truncated(t * (static_cast<double>(b) - a)); }

// Splits the piece at `at` at t, keeping the first part there.
bool splitAt(int32_t at, double t, bool inX) {
  // A copy, because the first part is written over the original before the second is pushed.
  Piece p = pieceAt(at);
  int32_t x01 = part(p.x0, p.x1, t), x12 = part(p.x1, p.x2, t), xm = part(x01, x12, t);
  int32_t y01 = part(p.y0, p.y1, t), y12 = part(p.y1, p.y2, t), ym = part(y01, y12, t);
  // Each step is rounded to whole units, which could put a control point slightly past the turning
  // point and make the part turn again. Clamping keeps both parts monotone in y; x is clamped only
  // when splitting in x, since otherwise the curve may rightly bulge there.
  y01 = between(y01, p.y0, ym);
  y12 = between(y12, ym, p.y2);
  if (inX) x01 = between(x01, p.x0, xm), x12 = between(x12, xm, p.x2);
  pieceAt(at) = {p.x0, p.y0, x01, y01, xm, ym};
  return push({xm, ym, x12, y12, p.x2, p.y2});
}

// Splits where the curve turns in y (or x), if it does; answers whether it
// split, and false in *ok when room ran out.
bool splitMonotone(int32_t at, bool inX, bool *ok) {
  const Piece &p = pieceAt(at);
  int64_t a = inX ? p.x0 : p.y0, b = inX ? p.x1 : p.y1, c = inX ? p.x2 : p.y2;
  // With the control value between the ends, or equal to one, the curve does not turn. A negative
  // product means strictly opposite signs, so the divisor below cannot be zero and t lies between
  // 0 and 1. For 0, 100, 40 it is 100 / 160 = 0.625. The products need 64 bits.
  if ((b - a) * (c - b) >= 0) return false;
  double t = std::fabs(static_cast<double>(b - a)) / std::fabs(static_cast<double>((c - b) - (b - a)));
  count(WBezierStats);
  *ok = splitAt(at, t, inX);
  return true;
}

// The result lies between a and b whatever the rounding, so halves of a monotone piece stay
// monotone and splitHalf needs no clamping as splitAt does.
int32_t halfway(int32_t a, int32_t b) { return a + ((b - a) >> 1); }

bool splitHalf(int32_t at) {
  Piece p = pieceAt(at);
  int32_t x01 = halfway(p.x0, p.x1), x12 = halfway(p.x1, p.x2), xm = halfway(x12, x01);
  int32_t y01 = halfway(p.y0, p.y1), y12 = halfway(p.y1, p.y2), ym = halfway(y12, y01);
  pieceAt(at) = {p.x0, p.y0, x01, y01, xm, ym};
  return push({xm, ym, x12, y12, p.x2, p.y2});
}

// Below 256 lines and steep enough that 32 h >= |dx|. Stack positions are
// offsets from the end, which do not move as pieces are pushed.
bool flatten(int32_t fromEnd) {
  const Piece &p = pieceAt(E.n - fromEnd);
  // A flat piece needs no cutting; without this exit the steepness test below could never hold for
  // one with any width.
  if (p.y0 == p.y2) return true;
  int64_t h = std::llabs(static_cast<int64_t>(p.y2) - p.y0), dx = std::llabs(static_cast<int64_t>(p.x2) - p.x0);
  // A piece 10 high and 500 wide is split, as 320 < 500; one 20 high passes, as 640 >= 500. One
  // 300 high is split whatever its width.
  if (h < 256 && 32 * h >= dx) return true;
  // The third statistics word counts splits made for steepness, the second those made for height.
  count(h < 256 ? WBezierStats + 2 : WBezierStats + 1);
  if (!splitHalf(E.n - fromEnd)) return false;
  // Taken right after the push, while the second half is still the top piece. Flattening the first
  // half pushes more pieces and moves the top, but not this distance from the end.
  int32_t second = E.n - E[WBufferTop];
  return flatten(fromEnd) && flatten(second);
}

// Leaves the curve on the stack as pieces ready for storePieces. The stack must be empty on entry,
// because the positions E.n - 6 and E.n - 12 are taken as the first and second piece. On failure
// the pieces are left for failAdding to drop.
bool subdivide(Pt a, Pt b, Pt c, bool xMonotone) {
  if (!push({a.x, a.y, b.x, b.y, c.x, c.y})) return false;
  bool ok = true;
  int32_t first = E.n - 6;
  bool splitY = splitMonotone(first, false, &ok);
  if (!ok) return false;
  if (xMonotone) {
    // The lower slot holds the second y part only if a y split happened. Otherwise a split of the
    // first piece in x puts its own second part there, already monotone, hence the test of splitY.
    int32_t second = E.n - 12;
    splitMonotone(first, true, &ok);
    if (ok && splitY) splitMonotone(second, true, &ok);
    if (!ok) return false;
  }
  // Counted once before the loop: flatten deals with the pieces it creates itself, so only the one
  // to four monotone pieces are visited here.
  int32_t pieces = (E.n - E[WBufferTop]) / 6;
  for (int32_t i = 1; i <= pieces; i++)
    if (!flatten(6 * i)) return false;
  return true;
}

// Answers null when no object could be allocated, which callers must pass on as a failure.
int32_t *allocateEdge(bool stroked, int32_t plain, int32_t wide, int32_t words) {
  int32_t index = allocateObject(stroked ? wide : plain, words);
  return index < 0 ? nullptr : E.obj(index);
}

void strokeWords(int32_t *e, int32_t width, uint32_t strokeFill) {
  e[WStrokeFill] = static_cast<int32_t>(strokeFill);
  e[WExtent] = e[WWidth] = width;
}

// The pieces on the stack, last pushed first, as Bézier edges.
bool storePieces(int32_t width, uint32_t strokeFill, uint32_t left, uint32_t right) {
  bool stroked = width != 0;
  // Read from the top up to E.n without popping, so the pieces still occupy their room while edges
  // are allocated; the stack is emptied only at the end.
  for (int32_t at = E[WBufferTop]; at < E.n; at += 6) {
    Piece p = pieceAt(at);
    // Edges are stored from top to bottom, so a rising piece has its ends exchanged while the
    // control point stays.
    if (p.y2 < p.y0) p = {p.x2, p.y2, p.x1, p.y1, p.x0, p.y0};
    int32_t *e = allocateEdge(stroked, EdgeBezier, EdgeWideBezier, stroked ? WideBezierWords : BezierWords);
    if (!e) return false;
    // A stroked edge starts half its width above the centre line: with width 5 and y = 100 it is
    // stored at 98. All three y values move alike, so the shape is kept.
    int32_t h = width >> 1;
    e[EX] = p.x0, e[EY] = p.y0 - h, e[BControlX] = p.x1, e[BControlY] = p.y1 - h, e[BEndX] = p.x2, e[BEndY] = p.y2 - h;
    e[EZ] = E[WCurrentZ];
    e[ELeftFill] = static_cast<int32_t>(left), e[ERightFill] = static_cast<int32_t>(right);
    if (stroked) strokeWords(e, width, strokeFill);
  }
  E[WBufferTop] = E.n;
  return true;
}

// A point list: 16-bit points one per word, 32-bit points two words each,
// or an Array of Points; told apart by its size.
struct PointList {
  ProxyOop list;
  // Points straight into a word list; it stays null for an Array, whose Points rawPoint fetches
  // one at a time.
  const uint32_t *words = nullptr;
  int32_t wordsPerPoint = 0;  // 0 for an Array
};

bool pointListOf(ProxyOop list, int64_t points, PointList *out) {
  out->list = list;
  if (vm().isSmallInt(list) || points < 0) return false;
  int32_t size = vm().slotCountOf(list);
  if (vm().isWordFormat(list)) {
    out->words = static_cast<const uint32_t *>(vm().indexedFieldsPointerOf(list));
    // For 12 points, 12 words mean packed points and 24 mean two words each; any other size is
    // refused.
    out->wordsPerPoint = size == points ? 1 : size == 2 * points ? 2 : 0;
    return out->wordsPerPoint != 0 && !vm().primFailed();
  }
  return vm().classOf(list) == vm().arrayClass() && size == points;
}

bool rawPoint(const PointList &l, int32_t i, int32_t *x, int32_t *y) {
  if (l.wordsPerPoint == 1) {
    // The low half is x and the high half y, both signed: 0xFFFE0003 is the point 3, -2.
    uint32_t w = l.words[i];
    *x = static_cast<int16_t>(w & 0xFFFF);
    *y = static_cast<int16_t>(w >> 16);
    return true;
  }
  if (l.wordsPerPoint == 2) {
    *x = static_cast<int32_t>(l.words[2 * i]);
    *y = static_cast<int32_t>(l.words[2 * i + 1]);
    return true;
  }
  return intPointOf(vm().fieldAt(i, l.list), x, y);
}

// Gives the point both as listed and converted, since storeSegment may compare the one while it
// stores the other.
bool listPoint(const PointList &l, int32_t i, Pt *raw, Pt *out) {
  if (!rawPoint(l, i, &raw->x, &raw->y)) return false;
  *out = converted(raw->x, raw->y);
  return true;
}

// The common start of the outline primitives: state, fills, room.
struct Outline {
  uint32_t fill = 0, lineFill = 0;
  // lineWidth is the number from the image; width is in sub-pixels and stays 0 when there is no
  // stroke, which is how the storing functions choose the plain edge types.
  int32_t width = 0, lineWidth = 0;
  bool stroked = false;
};

bool outlineArguments(Outline *o) {
  // Fill, line width and line fill are the last three arguments of each outline primitive, so
  // their depths are the same for all.
  if (!fillArgument(2, &o->fill) || !smallIntArg(1, &o->lineWidth) || !fillArgument(0, &o->lineFill)) return false;
  o->stroked = o->lineWidth != 0 && o->lineFill != 0;
  return true;
}

bool outlineFills(Outline *o) {
  // Run after the room check, and after stroked has been decided from the fill as given rather
  // than as transformed.
  if (!transformedFill(o->fill, &o->fill) || !transformedFill(o->lineFill, &o->lineFill)) return false;
  o->width = o->stroked ? convertedWidth(o->lineWidth) : 0;
  return true;
}

// Reset after a stop so the image can grow the buffer and repeat the call.
void failAdding() {
  E[WBufferTop] = E.n;
  vm().primFail();
}

void succeedAdding(int32_t args, bool flush) {
  if (flush) E[WNeedsFlush] = 1;
  argumentsPopped(args, 0);
}

// Outline primitives' room check before anything is converted.
bool roomFor(int64_t edges, bool stroked) {
  // An estimate counted in line edges. Curves may be cut into more pieces than this, so push and
  // the allocation still have to report lack of room themselves.
  if (hasRoom(edges * (stroked ? WideLineWords : LineWords))) return true;
  stopEngine(NoSpace);
  return false;
}

void rectangleOrOval(bool oval) {
  int32_t x0, y0, x1, y1;
  Outline o;
  if (!engineCall(5, Accepting)) return;
  if (!intPointOf(vm().stackAt(4), &x0, &y0) || !intPointOf(vm().stackAt(3), &x1, &y1) || !outlineArguments(&o))
    return vm().primFail();
  o.stroked = o.lineWidth > 0 && o.lineFill != 0;
  // Nothing visible to add counts as success, and the flush flag stays as it was.
  if (o.fill == 0 && !o.stroked) return argumentsPopped(5, 0), void();
  if (!roomFor(oval ? 16 : 4, o.stroked) || !outlineFills(&o)) return failAdding();
  if (!oval) {
    // The corners are converted one by one, so a transform may turn the rectangle into a slanted
    // shape; the index modulo 4 closes it.
    const Pt corners[4] = {converted(x0, y0), converted(x1, y0), converted(x1, y1), converted(x0, y1)};
    for (int32_t i = 0; i < 4; i++)
      if (!storeLine(corners[i], corners[(i + 1) % 4], o.width, o.lineFill, 0, o.fill)) return failAdding();
    return succeedAdding(5, true);
  }
  // Widened before subtracting, so far-apart corners cannot overflow. Halves are rounded down: x
  // from 10 to 21 gives centre 15 and radius 5, so the oval reaches from 10 to 20.
  int64_t rx = (int64_t(x1) - x0) >> 1, ry = (int64_t(y1) - y0) >> 1, cx = (int64_t(x1) + x0) >> 1,
          cy = (int64_t(y1) + y0) >> 1;
  // The last segment ends where the first begins, and the quarter turns are
  // exact: sin(2 pi) is -2.4e-16, which truncation would turn into a gap of a
  // whole unit that the fill runs out through.
  auto at = [&](int32_t k) {
    static const double Quarter[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    // The circle has 32 steps, and step 32 becomes step 0, giving the closing point exactly the
    // coordinates of the first.
    k %= 32;
    double angle = k * Pi / 16;
    double c = k % 8 ? std::cos(angle) : Quarter[k / 8][0], s = k % 8 ? std::sin(angle) : Quarter[k / 8][1];
    return Pt{truncated(cx + rx * c), truncated(cy + ry * s)};
  };
  // Chooses the control point so that the curve passes through mid at its halfway point, where it
  // is (start + 2 * control + end) / 4. For 0, 30, 40 the control is 60 - 20 = 40, and (0 + 80 +
  // 40) / 4 is 30 again.
  auto control = [](int64_t mid, int64_t start, int64_t end) { return static_cast<double>(2 * mid - ((start + end) >> 1)); };
  for (int32_t i = 0; i < 16; i++) {
    // Even steps are the ends of the 16 segments and odd steps the points on the oval between
    // them.
    Pt start = at(2 * i), mid = at(2 * i + 1), end = at(2 * i + 2);
    Pt c = converted(control(mid.x, start.x, end.x), control(mid.y, start.y, end.y));
    if (!storeCurve(converted(start.x, start.y), c, converted(end.x, end.y),
                    o.width != 0, o.width, o.lineFill, 0, o.fill))
      return failAdding();
  }
  succeedAdding(5, true);
}

// Polygons (three = 1 point per edge) and Bézier shapes (three per segment).
void outline(int32_t pointsPerSegment) {
  int32_t n;
  Outline o;
  PointList list;
  if (!engineCall(5, Accepting)) return;
  if (!smallIntArg(3, &n) || !outlineArguments(&o)) return vm().primFail();
  // Widened first, since three times a large n would overflow 32 bits and could match a wrong list
  // size.
  int64_t points = pointsPerSegment == 1 ? n : 3 * static_cast<int64_t>(n);
  if (!pointListOf(vm().stackAt(4), points, &list)) return vm().primFail();
  if (o.fill == 0 && !o.stroked) return argumentsPopped(5, 0), void();
  if (!roomFor(n, o.stroked) || !outlineFills(&o)) return failAdding();
  Pt raw[3], p[3];
  if (pointsPerSegment == 1) {
    // n points give n - 1 edges and no closing one, so the image must repeat the first point at
    // the end to close the polygon.
    for (int32_t i = 1; i < n; i++) {
      if (!listPoint(list, i - 1, &raw[0], &p[0]) || !listPoint(list, i, &raw[1], &p[1])) return failAdding();
      if (!storeLine(p[0], p[1], o.width, o.lineFill, o.fill, 0)) return failAdding();
    }
  } else {
    for (int32_t i = 0; i < n; i++) {
      for (int32_t k = 0; k < 3; k++)
        if (!listPoint(list, 3 * i + k, &raw[k], &p[k])) return failAdding();
      if (!storeSegment(raw, p, list.wordsPerPoint != 0, o.width, o.lineFill, o.fill, 0)) return failAdding();
    }
  }
  succeedAdding(5, true);
}

}  // namespace

bool samePt(Pt a, Pt b) { return a.x == b.x && a.y == b.y; }

// A straight segment becomes a line, a degenerate one nothing.
bool storeSegment(Pt raw[3], Pt p[3], bool testRaw, int32_t width, uint32_t strokeFill, uint32_t left,
                  uint32_t right) {
  const Pt *t = testRaw ? raw : p;
  // Only a control point equal to one of the ends counts as straight; one elsewhere on the line
  // still goes through storeCurve. Word lists are compared as given, Arrays of Points after
  // conversion, but the edge is stored from the converted points in both cases.
  if (samePt(t[1], t[0]) || samePt(t[1], t[2])) {
    if (samePt(t[0], t[2])) return true;
    return storeLine(p[0], p[2], width, strokeFill, left, right);
  }
  return storeCurve(p[0], p[1], p[2], width != 0, width, strokeFill, left, right);
}

Pt converted(double x, double y) {
  PtD p = convertedExactly(x, y);
  return {clampedTrunc(p.x), clampedTrunc(p.y)};
}

// The smaller of the converted unit steps in x and y, in whole sub-pixels.
int32_t convertedWidth(int32_t width) {
  if (width == 0) return 0;
  // The width is converted at 256 times its size so that rounding can be done on 8 fraction bits.
  // Width 3 at level 4 without a transform becomes 768, then 3072, and (3072 + 128) >> 8 is 12.
  // Subtracting the converted origin removes the offset and translation.
  double w = 256.0 * width;
  PtD o = convertedExactly(0, 0), a = convertedExactly(w, 0), b = convertedExactly(0, w);
  auto rounded = [](double d) { return (static_cast<int64_t>(truncated(d)) + 128) >> 8; };
  int64_t d1 = rounded(std::hypot(b.x - o.x, b.y - o.y)), d2 = rounded(std::hypot(a.x - o.x, a.y - o.y));
  int64_t result = std::min(d1, d2);
  // A width other than 0 stays at least 1, so scaling down cannot turn a stroked edge into a plain
  // one.
  return result == 0 ? 1 : clampTo(result, 1, WidthLimit);
}

bool storeLine(Pt a, Pt b, int32_t width, uint32_t strokeFill, uint32_t left, uint32_t right) {
  bool stroked = width != 0;
  int32_t *e = allocateEdge(stroked, EdgeLine, EdgeWideLine, stroked ? WideLineWords : LineWords);
  if (!e) return false;
  // Horizontal lines count as pointing down. LPointsDown keeps the direction as given, which would
  // be lost when the ends are exchanged, while the fills are stored in the order they came.
  bool down = b.y >= a.y;
  Pt upper = down ? a : b, lower = down ? b : a;
  int32_t h = width >> 1;
  e[LPointsDown] = down ? 1 : -1;
  e[EX] = upper.x, e[EY] = upper.y - h, e[LEndX] = lower.x, e[LEndY] = lower.y - h;
  e[EZ] = E[WCurrentZ];
  e[ELeftFill] = static_cast<int32_t>(left), e[ERightFill] = static_cast<int32_t>(right);
  if (stroked) strokeWords(e, width, strokeFill);
  return true;
}

bool storeCurve(Pt start, Pt control, Pt end, bool xMonotone, int32_t width, uint32_t strokeFill, uint32_t left,
                uint32_t right) {
  // Used with an empty piece stack, which it leaves empty again on success, so an outline can call
  // it once per segment.
  return subdivide(start, control, end, xMonotone) && storePieces(width, strokeFill, left, right);
}

bool fillArgument(int32_t depth, uint32_t *out) {
  *out = vm().unsigned32ValueOf(vm().stackAt(depth));
  // Tests the conversion's failure first, so a failed argument is not judged by whatever number
  // came out.
  return !vm().primFailed() && validFillValue(*out);
}

bool transformedFill(uint32_t value, uint32_t *out) {
  *out = transformedColor(value, true);
  // The transformation can stop the engine, so a false answer has to end in failAdding.
  return !E.stopped;
}

}  // namespace vec

using namespace vec;

void vecAddLine() {
  int32_t x0, y0, x1, y1;
  uint32_t left, right;
  if (!engineCall(4, Accepting)) return;
  if (!intPointOf(vm().stackAt(3), &x0, &y0) || !intPointOf(vm().stackAt(2), &x1, &y1) || !fillArgument(1, &left) ||
      !fillArgument(0, &right))
    return vm().primFail();
  Pt a = converted(x0, y0), b = converted(x1, y1);
  if (!transformedFill(left, &left) || !transformedFill(right, &right) || !storeLine(a, b, 0, 0, left, right))
    return failAdding();
  succeedAdding(4, false);
}

// Arguments: start, end, control.
void vecAddBezier() {
  int32_t x[3], y[3];
  uint32_t left, right;
  if (!engineCall(5, Accepting)) return;
  for (int32_t i = 0; i < 3; i++)
    if (!intPointOf(vm().stackAt(4 - i), &x[i], &y[i])) return vm().primFail();
  if (!fillArgument(1, &left) || !fillArgument(0, &right)) return vm().primFail();
  // The control point is the third argument but the middle point of the curve. A split in x is not
  // asked for, as there is no stroke.
  if (!subdivide(converted(x[0], y[0]), converted(x[2], y[2]), converted(x[1], y[1]), false)) return failAdding();
  // Room for the edges of all pieces is asked for before the first is stored: three pieces need 3
  // * BezierWords.
  if (!hasRoom(static_cast<int64_t>(E.n - E[WBufferTop]) / 6 * BezierWords)) {
    stopEngine(NoSpace);
    return failAdding();
  }
  if (!transformedFill(left, &left) || !transformedFill(right, &right) || !storePieces(0, 0, left, right))
    return failAdding();
  succeedAdding(5, false);
}

void vecAddPolygon() { outline(1); }
void vecAddBezierShape() { outline(3); }
void vecAddRect() { rectangleOrOval(false); }
void vecAddOval() { rectangleOrOval(true); }

// Index, x, y, z as given (engine coordinates), then the two fills.
void vecRegisterExternalEdge() {
  int32_t v[4];
  uint32_t left, right;
  if (!engineCall(6, Accepting)) return;
  for (int32_t i = 0; i < 4; i++)
    if (!smallIntArg(5 - i, &v[i])) return vm().primFail();
  if (!fillArgument(1, &left) || !fillArgument(0, &right)) return vm().primFail();
  if (!transformedFill(left, &left) || !transformedFill(right, &right)) return failAdding();
  int32_t index = allocateObject(EdgeExternal, ExternalEdgeWords);
  if (index < 0) return failAdding();
  int32_t *e = E.obj(index);
  // The number of lines is not among the arguments; the image supplies it, with a new x, y and z,
  // when the exported edge comes back through importedEdge.
  e[OIndex] = v[0], e[EX] = v[1], e[EY] = v[2], e[EZ] = v[3];
  e[ELeftFill] = static_cast<int32_t>(left), e[ERightFill] = static_cast<int32_t>(right);
  succeedAdding(6, false);
}
