/*
 * Turns shapes into edges in engine coordinates and finds where they cross the sub-scan-lines.
 * fillValues has to run first, because edges carry its numbers. EdgeBuilder converts the points,
 * cuts curves into pieces that run one way in y, and turns lines and curves to point downwards;
 * external edges are taken as given. crossingsByLine then gives each edge the walk that suits it,
 * calls place() for its first line and next() for the following ones, and reads crossing() after
 * each. Walks refer to their edge, so the edge vector must stay unchanged meanwhile.
 */
#include "tests/vectorengine/model/modeledges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace vectormodel {

Converter::Converter(const Scene &scene) : scene_(scene) {}

Pt Converter::point(Pt p) const {
  int32_t level = scene_.level;
  if (!scene_.hasTransform) return {(p.x + scene_.offset.x) * level, (p.y + scene_.offset.y) * level};
  // The translation is stored as a single float with the offset already in it.
  const float *a = scene_.transform;
  // The sum is rounded to float before it is widened, which can lose low bits: 16777216 + 1 stays
  // 16777216.
  double a13 = static_cast<float>(a[2] + static_cast<float>(scene_.offset.x));
  double a23 = static_cast<float>(a[5] + static_cast<float>(scene_.offset.y));
  double x = double(a[0]) * p.x + double(a[1]) * p.y + a13, y = double(a[3]) * p.x + double(a[4]) * p.y + a23;
  // Multiplying by the level before truncating keeps sub-pixel positions: 2.6 at level 4 gives 10,
  // not 8. Truncation is towards zero.
  return {static_cast<int32_t>(level * x), static_cast<int32_t>(level * y)};
}

int32_t Converter::lineWidth(int32_t w) const {
  if (w == 0) return 0;
  // Measures the width 256 times enlarged, along both axes, so that the rounding below works on
  // fractions. Subtracting the converted origin removes the translation. Without a transform, w =
  // 3 at level 2 gives 1536 and (1536 + 128) >> 8 = 6.
  Pt o = point({0, 0}), across = point({256 * w, 0}), down = point({0, 256 * w});
  auto scaled = [&](Pt p) {
    double d = std::hypot(double(p.x) - o.x, double(p.y) - o.y);
    return (static_cast<int32_t>(d) + 128) >> 8;
  };
  // Uneven scaling yields two widths and the smaller wins; a non-zero width stays at least 1, as 0
  // would mean no stroke to walkOf.
  int32_t result = std::min(scaled(down), scaled(across));
  return result == 0 ? 1 : result;
}

// The result runs parallel to scene.fills. Colours without alpha become 0, which means no fill, so
// the remaining colours cannot collide with the small object numbers. Those start at 4 and grow by
// a size that depends on the fill: after a gradient with 256 ramp entries the next is 4 + 256 + 12
// = 272.
std::vector<uint32_t> fillValues(const Scene &scene) {
  std::vector<uint32_t> values;
  uint32_t objectUsed = 4;  // the buffer's own first object
  for (const Fill &f : scene.fills) {
    if (f.kind == Fill::Colour) {
      values.push_back(f.colour >> 24 == 0 ? 0 : f.colour);
      continue;
    }
    values.push_back(objectUsed);
    objectUsed += f.kind == Fill::Bitmap     ? static_cast<uint32_t>(f.colourMap.size()) + 18
                  : f.kind == Fill::External ? 4
                                             : static_cast<uint32_t>(f.ramp.size()) + 12;
  }
  return values;
}

namespace {

// A quadratic curve from (x0, y0) to (x2, y2) with (x1, y1) as its control point.
struct Segment {
  int32_t x0, y0, x1, y1, x2, y2;
};

int32_t between(int32_t v, int32_t a, int32_t b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

// Splits at parameter t with each product truncated; the control y of both
// pieces is kept inside its piece so that they stay monotone.
void splitAt(const Segment &s, double t, Segment &first, Segment &second) {
  auto along = [t](int32_t a, int32_t b) { return a + static_cast<int32_t>(t * (b - a)); };
  int32_t x01 = along(s.x0, s.x1), x12 = along(s.x1, s.x2), xm = along(x01, x12);
  int32_t y01 = along(s.y0, s.y1), y12 = along(s.y1, s.y2), ym = along(y01, y12);
  first = {s.x0, s.y0, x01, between(y01, s.y0, ym), xm, ym};
  second = {xm, ym, x12, between(y12, ym, s.y2), s.x2, s.y2};
}

void splitHalf(const Segment &s, Segment &first, Segment &second) {
  // The shift rounds down where splitAt truncates: half of -3 is -2 here and -1 there.
  auto half = [](int32_t a, int32_t b) { return a + ((b - a) >> 1); };
  int32_t x01 = half(s.x0, s.x1), x12 = half(s.x1, s.x2), xm = half(x12, x01);
  int32_t y01 = half(s.y0, s.y1), y12 = half(s.y1, s.y2), ym = half(y12, y01);
  first = {s.x0, s.y0, x01, y01, xm, ym};
  second = {xm, ym, x12, y12, s.x2, s.y2};
}

// Splits where the curve turns in one coordinate; answers whether it did.
bool splitTurning(const Segment &s, bool inX, std::vector<Segment> &out) {
  int64_t a = inX ? s.x0 : s.y0, b = inX ? s.x1 : s.y1, c = inX ? s.x2 : s.y2;
  // Not negative means that the control lies between the ends or on one of them, so the curve does
  // not turn.
  if ((b - a) * (c - b) >= 0) {
    out.push_back(s);
    return false;
  }
  // The parameter at which the derivative is zero. For 0, 30, 20 it is 30 / |-10 - 30| = 0.75. The
  // two differences have opposite signs here, so the divisor is not zero.
  double t = double(std::llabs(b - a)) / double(std::llabs((c - b) - (b - a)));
  Segment first, second;
  splitAt(s, t, first, second);
  out.push_back(first);
  out.push_back(second);
  return true;
}

void flatten(const Segment &s, std::vector<Segment> &out) {
  int32_t h = std::abs(s.y2 - s.y0);
  // A piece is kept when it is level, or lower than 256 and at most 32 times as wide as high. With
  // height 10 and width 400 it is halved, as 320 < 400. Pieces come out in curve order.
  if (s.y0 == s.y2 || (h < 256 && 32 * h >= std::abs(s.x2 - s.x0))) {
    out.push_back(s);
    return;
  }
  Segment first, second;
  splitHalf(s, first, second);
  flatten(first, out);
  flatten(second, out);
}

// Pieces must run one way in y because the walks only go down. The x split is needed by strokes
// alone, since WideBezierWalk picks its sides from the initial direction.
std::vector<Segment> subdivide(const Segment &s, bool monotoneInX) {
  std::vector<Segment> monotone;
  bool splitInY = splitTurning(s, false, monotone);
  if (monotoneInX) {
    std::vector<Segment> pieces;
    splitTurning(monotone[0], true, pieces);
    if (splitInY) splitTurning(monotone[1], true, pieces);
    else if (monotone.size() > 1) pieces.push_back(monotone[1]);
    monotone = pieces;
  }
  std::vector<Segment> flat;
  for (const Segment &piece : monotone) flatten(piece, flat);
  return flat;
}

// Cosines and sines of multiples of a right angle are exactly 0 or 1, so
// that the last segment ends where the first began.
double exactEnds(double v) {
  // The oval's coordinates are truncated to integers, so a tiny negative remainder in place of 0
  // could move a point by one.
  if (std::fabs(v) < 1e-9) return 0;
  if (std::fabs(std::fabs(v) - 1) < 1e-9) return v < 0 ? -1 : 1;
  return v;
}

struct Stroke {
  int32_t width = 0;
  uint32_t fill = 0;
};

class EdgeBuilder {
 public:
  EdgeBuilder(const Scene &scene, std::vector<ModelEdge> &edges) : convert_(scene), edges_(edges) {}

  void line(Pt a, Pt b, uint32_t left, uint32_t right, Stroke stroke, int32_t z) {
    // Exchanging the ends leaves the fills as they are; this makes no difference to LineRenderer,
    // which toggles both alike.
    if (b.y < a.y) std::swap(a, b);
    int32_t lift = stroke.width >> 1;
    edges_.push_back({false, a.x, a.y - lift, 0, 0, b.x, b.y - lift, stroke.width, left, right, stroke.fill, z});
  }

  void bezier(Pt a, Pt c, Pt b, uint32_t left, uint32_t right, Stroke stroke, int32_t z) {
    for (const Segment &s : subdivide({a.x, a.y, c.x, c.y, b.x, b.y}, stroke.width != 0)) {
      Segment piece = s;
      if (piece.y2 < piece.y0) piece = {s.x2, s.y2, s.x1, s.y1, s.x0, s.y0};
      int32_t lift = stroke.width >> 1;
      edges_.push_back({true, piece.x0, piece.y0 - lift, piece.x1, piece.y1 - lift, piece.x2, piece.y2 - lift,
                        stroke.width, left, right, stroke.fill, z});
    }
  }

  void shape(const Shape &s, const std::vector<uint32_t> &values) {
    uint32_t fill = s.fill < 0 ? 0 : values[s.fill];
    uint32_t lineFill = s.lineFill < 0 ? 0 : values[s.lineFill];
    bool outline = s.kind == Shape::Rect || s.kind == Shape::Oval;
    Stroke stroke;
    // Rectangles and ovals need a positive width, other shapes just a non-zero one; a negative
    // width is turned positive by lineWidth, which measures a distance.
    if (lineFill != 0 && (outline ? s.lineWidth > 0 : s.lineWidth != 0))
      stroke = {convert_.lineWidth(s.lineWidth), lineFill};
    if (fill == 0 && stroke.width == 0) return;
    switch (s.kind) {
      case Shape::Polygon:
        // n points give n - 1 edges; the outline closes only if the points repeat the first one at
        // the end.
        for (size_t i = 1; i < s.points.size(); i++)
          line(convert_.point(s.points[i - 1]), convert_.point(s.points[i]), fill, 0, stroke, s.depth);
        return;
      case Shape::BezierShape:
        return bezierShape(s, fill, stroke);
      case Shape::Rect:
        return rect(s, fill, stroke);
      case Shape::Oval:
        return oval(s, fill, stroke);
      case Shape::ExternalEdges:
        // Points are taken in pairs and not converted, so they must already be in engine
        // coordinates. An odd last point is ignored.
        for (size_t i = 0; i + 1 < s.points.size(); i += 2) {
          Pt a = s.points[i], b = s.points[i + 1];
          edges_.push_back({false, a.x, a.y, 0, 0, b.x, b.y, 0, fill, 0, 0, s.depth, true});
        }
        return;
    }
  }

 private:
  void bezierShape(const Shape &s, uint32_t fill, Stroke stroke) {
    for (size_t i = 0; i + 2 < s.points.size(); i += 3) {
      Pt a = s.points[i], c = s.points[i + 1], b = s.points[i + 2];
      Pt ca = convert_.point(a), cc = convert_.point(c), cb = convert_.point(b);
      // Word lists are judged straight before conversion, Arrays after.
      bool straight = s.layout == Shape::PointArray ? (cc == ca || cc == cb) : (c == a || c == b);
      bool empty = s.layout == Shape::PointArray ? ca == cb : a == b;
      // A control on one of the ends makes the piece a plain line, and one without length is
      // dropped.
      if (straight) {
        if (!empty) line(ca, cb, fill, 0, stroke, s.depth);
      } else {
        bezier(ca, cc, cb, fill, 0, stroke, s.depth);
      }
    }
  }

  void rect(const Shape &s, uint32_t fill, Stroke stroke) {
    Pt o = s.points[0], c = s.points[1];
    // All four corners are converted, so a rotated or skewed rectangle keeps its shape.
    Pt corners[4] = {convert_.point(o), convert_.point({c.x, o.y}), convert_.point(c), convert_.point({o.x, c.y})};
    for (int i = 0; i < 4; i++) line(corners[i], corners[(i + 1) % 4], 0, fill, stroke, s.depth);
  }

  void oval(const Shape &s, uint32_t fill, Stroke stroke) {
    std::vector<Pt> p = ovalOutline(s.points[0], s.points[1]);
    for (size_t i = 0; i < p.size(); i += 3)
      bezier(convert_.point(p[i]), convert_.point(p[i + 1]), convert_.point(p[i + 2]), 0, fill, stroke, s.depth);
  }

  Converter convert_;
  std::vector<ModelEdge> &edges_;
};

// A straight edge's x from one sub-scan-line to the next: whole steps and an
// error term, so no rounding drifts.
struct LineStepper {
  int32_t x, direction, increment, error, up, down;
  LineStepper(int32_t x0, int32_t y0, int32_t x1, int32_t y1) : x(x0) {
    int32_t dy = y1 - y0, dx = x1 - x0;
    direction = dx < 0 ? -1 : 1;
    increment = error = up = down = 0;
    // A level edge has no lines to spread dx over, so a single step covers all of it.
    if (dy == 0) {
      increment = dx;
      return;
    }
    up = std::abs(dx);
    // The two starting values make x round up in both directions. Over dy = 3, dx = 7 gives 3, 5,
    // 7 and dx = -7 gives -2, -4, -7, so both end exactly on x1.
    error = dx < 0 ? 1 - dy : 0;
    if (std::abs(dx) >= dy) {
      increment = direction * (std::abs(dx) / dy);
      up = std::abs(dx) % dy;
    }
    down = dy;
  }
  void step() {
    x += increment;
    error += up;
    if (error > 0) {
      x += direction;
      error -= down;
    }
  }
};

// A quadratic curve by forward differences: position in 24.8, differences in
// 8.24 fixed point.
struct CurveStepper {
  int64_t fx, fy, dx, dy, ddx, ddy;
  CurveStepper(int32_t x0, int32_t y0, int32_t xc, int32_t yc, int32_t x2, int32_t y2) {
    // Two steps per sub-scan-line of height, and at least two in all.
    int64_t n = 2 * (int64_t(y2) - y0);
    if (n <= 0) n = 2;
    int64_t t = (int64_t(1) << 24) / n, lo = t & 0xFFFF, hi = (t >> 16) & 0xFF;
    // The square of t shifted right by 24, built from its low 16 and high 8 bits. For n = 4, t is
    // 2^22 and t2 is 2^20.
    int64_t t2 = ((lo * lo) / 65536 + lo * hi * 2 + (hi * hi) * 65536) >> 8;
    ddx = 2 * (int64_t(x0) + x2 - 2 * int64_t(xc)) * t2;
    ddy = 2 * (int64_t(y0) + y2 - 2 * int64_t(yc)) * t2;
    // The first difference of the curve: the linear part plus half of the constant second
    // difference.
    dx = 2 * (int64_t(xc) - x0) * t + (ddx >> 1);
    dy = 2 * (int64_t(yc) - y0) * t + (ddy >> 1);
    fx = int64_t(x0) * 256;
    fy = int64_t(y0) * 256;
  }
  void advanceTo(int32_t line) {
    // Stops at the first step that reaches the line, or once the curve no longer descends. Lines
    // must be passed in increasing order, since there is no way back.
    while (fy < int64_t(line) * 256 && dy >= 0) {
      fy += (dy + 32768) >> 16;
      dy += ddy;
      fx += (dx + 32768) >> 16;
      dx += ddx;
    }
  }
  int32_t x() const { return static_cast<int32_t>(fx >> 8); }
};

// The counters that decide, line by line, whether a stroke's ends cover the
// edge (its fills are then not toggled).
struct StrokeEnds {
  int32_t half, entry = 0, exit;
  bool keepFills;
  StrokeEnds(int32_t width, int32_t height) : half(width >> 1), exit(-(width >> 1) - height) {
    keepFills = !(half < 1 && exit < 0);
  }
  void step() {
    entry++, exit++;
    if (entry >= half) keepFills = false;
    // Tested last so that it wins: a level edge reaches both limits at once and leaves the fills
    // alone.
    if (exit >= 0) keepFills = true;
  }
};

// One edge's walk down the sub-scan-lines: place() on its first active line,
// next() for each following one.
class EdgeWalk {
 public:
  virtual ~EdgeWalk() = default;
  virtual int32_t place(int32_t line) = 0;  // answers the remaining lines
  virtual void next(int32_t line) = 0;
  virtual EdgeCrossing crossing(const ModelEdge *e) const = 0;
};

class LineWalk : public EdgeWalk {
 public:
  explicit LineWalk(const ModelEdge &e) : e_(e), s_(e.x0, e.y0, e.x1, e.y1) {}
  int32_t place(int32_t line) override {
    // The end line is excluded, so edges that meet there do not both cross it and level edges have
    // no crossing.
    if (line >= e_.y1) return 0;
    for (int32_t y = e_.y0; y < line; y++) s_.step();
    return e_.y1 - line;
  }
  void next(int32_t) override { s_.step(); }
  EdgeCrossing crossing(const ModelEdge *e) const override { return {e, s_.x, 0, false}; }

 private:
  const ModelEdge &e_;
  LineStepper s_;
};

class WideLineWalk : public EdgeWalk {
 public:
  explicit WideLineWalk(const ModelEdge &e) : e_(e), s_(e.x0, e.y0, e.x1, e.y1), ends_(e.width, e.y1 - e.y0) {
    int32_t w = e.width;
    s_.x = e.x0 - ends_.half;
    if (s_.direction == -1) {
      // One line of a shallow stroke also covers the distance x travels on it. With width 4 and an
      // increment of 5 the extent is 9, starting at x0 - 2 going right and at x0 - 7 going left.
      extent_ = w - s_.increment;
      s_.x += s_.increment;
    } else {
      extent_ = w + s_.increment;
    }
  }
  int32_t place(int32_t line) override {
    int32_t remaining = e_.y1 - e_.y0 + e_.width - (line - e_.y0);
    if (remaining < 1) return 0;
    // Replays the lines above the first active one, as extent and counters depend on the steps
    // before.
    for (int32_t y = e_.y0; y < line; y++) next(y + 1);
    return remaining;
  }
  void next(int32_t) override {
    ends_.step();
    int32_t old = s_.x;
    s_.step();
    int32_t w = e_.width, h = ends_.half;
    // Between its two ends the stroke moves with constant extent.
    if (ends_.entry > w && ends_.exit + h < 0) return;
    int32_t d = s_.x - old, e = extent_;
    // While the top end is entered the trailing side stands still and the extent grows by the
    // step: going right, x is held; going left, x moves on.
    if (ends_.entry < w) {
      if (s_.direction < 0) {
        e -= d;
      } else {
        e += d;
        s_.x = old;
      }
    }
    // Tail is the number of steps taken minus the edge's height. At 0 the extra increment from the
    // constructor is taken off; after that the leading side stands still and the extent shrinks by
    // the step.
    int32_t tail = ends_.exit + h;
    if (tail == 0) {
      if (s_.direction <= 0) {
        e += s_.increment;
        s_.x = old;
      } else {
        e -= s_.increment;
      }
    } else if (tail > 0) {
      if (s_.direction < 0) {
        e += d;
        s_.x = old;
      } else {
        e -= d;
      }
    }
    extent_ = e;
  }
  EdgeCrossing crossing(const ModelEdge *e) const override { return {e, s_.x, extent_, ends_.keepFills}; }

 private:
  const ModelEdge &e_;
  LineStepper s_;
  StrokeEnds ends_;
  int32_t extent_;
};

class BezierWalk : public EdgeWalk {
 public:
  explicit BezierWalk(const ModelEdge &e) : e_(e), c_(e.x0, e.y0, e.xc, e.yc, e.x1, e.y1) {}
  int32_t place(int32_t line) override {
    if (line >= e_.y1) return 0;
    if (line != e_.y0) c_.advanceTo(line);
    return e_.y1 - line;
  }
  void next(int32_t line) override { c_.advanceTo(line); }
  EdgeCrossing crossing(const ModelEdge *e) const override { return {e, c_.x(), 0, false}; }

 private:
  const ModelEdge &e_;
  CurveStepper c_;
};

// Two copies of the curve, one stroke width apart, bound the stroke; its end
// is held at the curve's end x once the curve has run out.
class WideBezierWalk : public EdgeWalk {
 public:
  explicit WideBezierWalk(const ModelEdge &e)
      : e_(e), first_(e.x0, e.y0, e.xc, e.yc, e.x1, e.y1), second_(first_), ends_(e.width, e.y1 - e.y0) {
    int32_t w = e.width, h = w >> 1;
    // Holds for the whole piece, because stroked curves were also split where they turn in x.
    bool leftward = first_.dx < 0;
    // Going right with width 5, the first copy moves 2 to the right, the second 3 to the left and
    // 5 lines down; going left the sides change over.
    first_.fx += int64_t(leftward ? -h : h) * 256;
    second_.fx += int64_t(leftward ? w - h : -(w - h)) * 256;
    second_.fy += int64_t(w) * 256;
    endX_ = leftward ? e.x1 - h : e.x1 - h + w;
    if (e.y1 == e.y0) first_.fx = int64_t(endX_) * 256;
    bound();
  }
  // A stroke that has ended above the line is not stepped to it: a flat
  // curve's second copy would never reach it.
  int32_t place(int32_t line) override {
    int32_t remaining = e_.y1 - e_.y0 + e_.width - (line - e_.y0);
    if (remaining < 1) return 0;
    for (int32_t y = e_.y0 + 1; y <= line; y++) next(y);
    return remaining;
  }
  void next(int32_t line) override {
    ends_.step();
    // The first copy follows the curve for as many lines as the edge is high; then its end x
    // bounds the stroke until the second copy is through.
    if (ends_.exit + ends_.half < 0) first_.advanceTo(line);
    else first_.fx = int64_t(endX_) * 256;
    second_.advanceTo(line);
    bound();
  }
  EdgeCrossing crossing(const ModelEdge *e) const override { return {e, x_, extent_, ends_.keepFills}; }

 private:
  void bound() {
    int32_t a = first_.x(), b = second_.x();
    x_ = std::min(a, b);
    // The copies may lie in either order, and the extent does not drop below the stroke's width.
    extent_ = std::max(e_.width, std::abs(a - b));
  }
  const ModelEdge &e_;
  CurveStepper first_, second_;
  StrokeEnds ends_;
  int32_t endX_, x_ = 0, extent_ = 0;
};

// The image's own edge: it enters with the lines left to its end and is
// moved to its x on each line.
class ExternalWalk : public EdgeWalk {
 public:
  explicit ExternalWalk(const ModelEdge &e) : e_(e) {}
  int32_t place(int32_t line) override {
    // The x comes from the line number alone, so earlier lines need no replay.
    next(line);
    return e_.y1 - line;
  }
  void next(int32_t line) override { x_ = externalEdgeX({e_.x0, e_.y0}, {e_.x1, e_.y1}, line); }
  EdgeCrossing crossing(const ModelEdge *e) const override { return {e, x_, 0, false}; }

 private:
  const ModelEdge &e_;
  int32_t x_ = 0;
};

std::unique_ptr<EdgeWalk> walkOf(const ModelEdge &e) {
  // External edges are told apart first, since their zero width and missing curve flag would make
  // them plain lines.
  if (e.external) return std::make_unique<ExternalWalk>(e);
  if (e.bezier) return e.width ? std::unique_ptr<EdgeWalk>(new WideBezierWalk(e)) : std::make_unique<BezierWalk>(e);
  return e.width ? std::unique_ptr<EdgeWalk>(new WideLineWalk(e)) : std::make_unique<LineWalk>(e);
}

}  // namespace

std::vector<Pt> ovalOutline(Pt origin, Pt corner) {
  int32_t rx = (corner.x - origin.x) >> 1, ry = (corner.y - origin.y) >> 1;
  int32_t cx = (corner.x + origin.x) >> 1, cy = (corner.y + origin.y) >> 1;
  auto at = [&](int k) {
    double angle = k * M_PI / 16;
    return Pt{static_cast<int32_t>(cx + rx * exactEnds(std::cos(angle))),
              static_cast<int32_t>(cy + ry * exactEnds(std::sin(angle)))};
  };
  std::vector<Pt> outline;
  for (int i = 0; i < 16; i++) {
    Pt start = at(2 * i), mid = at(2 * i + 1), end = at(2 * i + 2);
    // Chosen so that the arc passes through mid at its half: with start 0, end 8 and mid 6 the
    // control is 8, and (0 + 2 * 8 + 8) / 4 = 6.
    Pt control{2 * mid.x - ((start.x + end.x) >> 1), 2 * mid.y - ((start.y + end.y) >> 1)};
    outline.insert(outline.end(), {start, control, end});
  }
  return outline;
}

std::vector<ModelEdge> edgesOf(const Scene &scene, const std::vector<uint32_t> &values) {
  std::vector<ModelEdge> edges;
  EdgeBuilder builder(scene, edges);
  for (const Shape &s : scene.shapes) builder.shape(s, values);
  return edges;
}

std::vector<std::vector<EdgeCrossing>> crossingsByLine(const std::vector<ModelEdge> &edges, int32_t firstLine,
                                                       int32_t lastLine) {
  // An empty or reversed range gives no lines at all.
  std::vector<std::vector<EdgeCrossing>> lines(static_cast<size_t>(std::max(0, lastLine - firstLine)));
  for (const ModelEdge &e : edges) {
    if (e.y0 >= lastLine) continue;
    std::unique_ptr<EdgeWalk> walk = walkOf(e);
    // An edge that starts above the range is placed directly on firstLine; if it has ended by
    // then, place answers less than 1 and nothing is recorded.
    int32_t line = std::max(e.y0, firstLine);
    for (int32_t remaining = walk->place(line); remaining >= 1 && line < lastLine; remaining--) {
      lines[line - firstLine].push_back(walk->crossing(&e));
      // The walk moves on only while a line is left, and `line` moves with it, so the loop also
      // stops at lastLine.
      if (remaining > 1) walk->next(++line);
    }
  }
  return lines;
}

}  // namespace vectormodel
