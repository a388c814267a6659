// The vector engine module against cairo at 1024 x 768, in one run: the
// same polygons, closed Bézier outlines, ovals and gradient-filled
// rectangles, opaque, drawn without anti-aliasing (engine level 1, cairo
// ANTIALIAS_NONE) and with it (engine level 4, cairo's default). The engine
// adds every shape of a batch and renders once through BitBlt rule 34, as
// the kernel canvas does; cairo fills each shape into an image surface.
// Ratios are engine time over cairo time: below 1 the engine is faster.
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/benchheap.h"
#include "tests/plugins/modulecall.h"
#include "tests/seededrandom.h"
#include "tests/vectorengine/spanbitblt.h"

namespace {

constexpr int32_t Width = 1024, Height = 768;
// An odd number leaves one middle element after sorting: index 4 of 9.
constexpr int Rounds = 9;
constexpr int ShapesPerBatch = 400;
const char *const ImagePath = "/tmp/plovex-bench-vectorengine.image";

using Clock = std::chrono::steady_clock;

// Calls run ten times: once untimed to warm caches, then nine timed rounds. For the engine the
// untimed call also absorbs any growth of its buffer, since the enlarged buffer stays in place for
// the later rounds.
double medianMs(const std::function<void()> &run) {
  std::vector<double> times;
  run();
  for (int i = 0; i < Rounds; i++) {
    auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct P {
  int32_t x, y;
};

enum Kind { Polygons, Beziers, Ovals, Gradients };
const char *const KindNames[] = {"polygons", "Bezier shapes", "ovals", "gradient fills"};

// One shape of a workload: its points (polygon corners, Bézier triples, or
// a box), an opaque colour and, for gradients, a second colour.
struct Shape {
  std::vector<P> points;
  uint32_t colour, colour2;
};

// The result depends on kind and seed alone, and the same vector is handed to both the engine and
// cairo. Centres may lie close to the border, so parts of shapes can fall outside the picture.
std::vector<Shape> workload(Kind kind, uint64_t seed) {
  SeededRandom r(seed);
  std::vector<Shape> shapes(ShapesPerBatch);
  for (Shape &s : shapes) {
    // Two draws are mixed and masked to 24 bits; the top byte stays 255, which keeps the colour
    // opaque.
    s.colour = 0xFF000000u | ((r.next() << 8 ^ r.next()) & 0xFFFFFF);
    s.colour2 = 0xFF000000u | ((r.next() << 8 ^ r.next()) & 0xFFFFFF);
    P c{r.range(0, Width), r.range(0, Height)};
    int32_t size = r.range(20, 160);
    if (kind == Polygons || kind == Beziers) {
      int n = r.range(3, 7);
      std::vector<P> corners;
      for (int i = 0; i < n; i++) {
        // Corners are spread evenly and then shifted by at most 0.30 radians. Even seven corners
        // are about 0.90 apart, so they keep their order around the centre and the outline does
        // not cross itself.
        double a = i * 2 * M_PI / n + r.range(0, 30) / 100.0;
        int32_t radius = size / 2 + r.range(0, size / 2);
        corners.push_back({c.x + static_cast<int32_t>(radius * std::cos(a)), c.y + static_cast<int32_t>(radius * std::sin(a))});
      }
      if (kind == Polygons) {
        s.points = corners;
        // The first corner is repeated to close the outline, so a pentagon has six points. The
        // count passed to the engine includes the repeat.
        s.points.push_back(corners[0]);
      } else {
        for (int i = 0; i < n; i++) {
          P a = corners[i], b = corners[(i + 1) % n];
          // The control point is the centre mirrored through the middle of the edge, which makes
          // the curve bulge outwards. With centre (0,0) and corners (100,0) and (0,100), the
          // middle is (50,50), the control point (100,100), and the curve passes through (75,75).
          P control{(a.x + b.x) / 2 + (a.x + b.x) / 2 - c.x, (a.y + b.y) / 2 + (a.y + b.y) / 2 - c.y};
          s.points.insert(s.points.end(), {a, control, b});
        }
      }
    } else {
      // Ovals and gradients use two opposite corners of a box as wide as size and two thirds as
      // high: size 90 gives 90 by 60.
      s.points = {{c.x - size / 2, c.y - size / 3}, {c.x + size / 2, c.y + size / 3}};
    }
  }
  return shapes;
}

// ---- cairo ---------------------------------------------------------------

void cairoPath(cairo_t *cr, Kind kind, const Shape &s) {
  const std::vector<P> &p = s.points;
  if (kind == Polygons) {
    cairo_move_to(cr, p[0].x, p[0].y);
    for (size_t i = 1; i < p.size(); i++) cairo_line_to(cr, p[i].x, p[i].y);
  } else if (kind == Beziers) {
    cairo_move_to(cr, p[0].x, p[0].y);
    // Each triple starts where the one before ended, so a single move at the start is enough.
    for (size_t i = 0; i < p.size(); i += 3) {
      P a = p[i], c = p[i + 1], b = p[i + 2];
      // Cairo draws cubic curves only, so the quadratic one is raised exactly: each cubic control
      // point lies two thirds of the way from an end point to the quadratic control point. With x
      // values 0, 90 and 60 for start, control and end, they become 60 and 80.
      cairo_curve_to(cr, a.x + 2.0 / 3 * (c.x - a.x), a.y + 2.0 / 3 * (c.y - a.y), b.x + 2.0 / 3 * (c.x - b.x),
                     b.y + 2.0 / 3 * (c.y - b.y), b.x, b.y);
    }
  } else if (kind == Ovals) {
    // A unit circle is stretched to the box. Restoring the transform before the fill does not
    // disturb the path, because cairo keeps path points already transformed. The scale must not be
    // zero, which the minimum size of 20 ensures.
    cairo_save(cr);
    cairo_translate(cr, (p[0].x + p[1].x) / 2.0, (p[0].y + p[1].y) / 2.0);
    cairo_scale(cr, (p[1].x - p[0].x) / 2.0, (p[1].y - p[0].y) / 2.0);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
  } else {
    cairo_rectangle(cr, p[0].x, p[0].y, p[1].x - p[0].x, p[1].y - p[0].y);
  }
  cairo_close_path(cr);
}

void setSource(cairo_t *cr, uint32_t argb) {
  cairo_set_source_rgb(cr, (argb >> 16 & 255) / 255.0, (argb >> 8 & 255) / 255.0, (argb & 255) / 255.0);
}

double cairoMs(Kind kind, const std::vector<Shape> &shapes, bool antialias) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
  cairo_t *cr = cairo_create(surface);
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  // The timed part includes building paths and patterns as well as filling. Rounds paint over one
  // another on one surface, which is harmless because the colours are opaque.
  double ms = medianMs([&] {
    for (const Shape &s : shapes) {
      cairoPath(cr, kind, s);
      if (kind == Gradients) {
        // The gradient runs horizontally from the left to the right edge of the box, the same
        // direction that batchFor gives the engine.
        cairo_pattern_t *g = cairo_pattern_create_linear(s.points[0].x, 0, s.points[1].x, 0);
        cairo_pattern_add_color_stop_rgb(g, 0, (s.colour >> 16 & 255) / 255.0, (s.colour >> 8 & 255) / 255.0,
                                         (s.colour & 255) / 255.0);
        cairo_pattern_add_color_stop_rgb(g, 1, (s.colour2 >> 16 & 255) / 255.0, (s.colour2 >> 8 & 255) / 255.0,
                                         (s.colour2 & 255) / 255.0);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        // The context holds its own reference to the pattern, so this gives up just the one from
        // its creation.
        cairo_pattern_destroy(g);
      } else {
        setSource(cr, s.colour);
        cairo_fill(cr);
      }
    }
    // Flushing within the timed call makes any drawing still pending count towards cairo's time.
    cairo_surface_flush(surface);
  });
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return ms;
}

// ---- the engine ------------------------------------------------------------

oop words(const std::vector<uint32_t> &w) {
  oop o = allocate(splObj(ClassBitmap), static_cast<uint32_t>(w.size()));
  // The fields hold raw 32-bit words, not object references, which is why they go through the
  // unchecked store.
  for (uint32_t i = 0; i < w.size(); i++) storePointerUnchecked(o, i, w[i]);
  return o;
}
oop point(P p) {
  oop o = allocate(splObj(ClassPoint), 2);
  storePointer(o, 0, smallIntFor(p.x));
  storePointer(o, 1, smallIntFor(p.y));
  return o;
}
oop arrayOf(const std::vector<oop> &elements) {
  oop a = allocate(splObj(ClassArray), static_cast<uint32_t>(elements.size()));
  for (uint32_t i = 0; i < elements.size(); i++) storePointer(a, i, elements[i]);
  return a;
}
oop unsigned32(uint32_t value) {
  // An opaque colour has its top bit set and does not fit a small integer, so it travels as a
  // four-byte large integer. The copy puts the low byte first on a little-endian host, the order
  // this class uses.
  oop o = allocate(splObj(ClassLargePositiveInteger), 4);
  std::memcpy(firstByteOf(o), &value, 4);
  return o;
}
oop form(int32_t w, int32_t h, oop bits) {
  // The field order matters: bits, width, height, depth and an offset left nil.
  return arrayOf({bits, smallIntFor(w), smallIntFor(h), smallIntFor(32), nilOop});
}

// Every argument made once, so that the rounds time the engine alone.
struct EngineCall {
  void *function;
  std::vector<oop> arguments;
};

// makeEngine fills the addresses and objects once, batchFor replaces the batch for each kind of
// shape, and draw replays that batch as often as asked.
struct Engine {
  oop engine, buffer, edgeData, fillData;
  std::vector<EngineCall> batch;  // the adding calls of one batch
  void *initialize, *setLevel, *setClip, *render, *copyBuffer, *failureReason;

  bool call(void *f, std::vector<oop> args, oop *answer = nullptr) {
    // The engine object goes in front as the first argument. The list is taken by value, so the
    // lists stored in the batch stay unchanged and can be replayed.
    args.insert(args.begin(), engine);
    return callModuleAddress(f, args.data(), args.size(), answer);
  }
  // One batch rendered: initialise, level and clip, every shape, render;
  // a buffer too small is doubled once and the batch drawn again.
  bool draw(int32_t level) {
    // Up to eight tries are made. A failure of whatever kind doubles the buffer, so from 262,144
    // words the second try has 524,288. Since initialising starts the batch over, all shapes are
    // added again.
    for (int attempt = 0; attempt < 8; attempt++) {
      bool ok = call(initialize, {buffer}) && call(setLevel, {smallIntFor(level)}) &&
                call(setClip, {arrayOf({point({0, 0}), point({Width, Height})})});
      for (size_t i = 0; ok && i < batch.size(); i++) {
        // An entry without an address is passed over and does not fail the batch.
        if (batch[i].function == nullptr) continue;
        ok = call(batch[i].function, batch[i].arguments);
      }
      oop answer = 0;
      // Success needs both a completed call and an answer of 0; any other answer leads to another
      // try with a larger buffer.
      if (ok && call(render, {edgeData, fillData}, &answer) && answer == smallIntFor(0)) return true;
      oop larger = words(std::vector<uint32_t>(fieldCountOf(buffer) * 2, 0));
      buffer = larger;
      // The engine's field 0 refers to the buffer too, so it must change together with the member
      // that is passed to initialize. The larger buffer then serves all later draws.
      storePointer(engine, 0, buffer);
    }
    return false;
  }
};

bool makeEngine(Engine &e) {
  const char *m = "R2IRurera";
  e.initialize = namedFunction("primitiveInitializeBuffer", m);
  e.setLevel = namedFunction("primitiveSetAALevel", m);
  e.setClip = namedFunction("primitiveSetClipRect", m);
  e.render = namedFunction("primitiveRenderImage", m);
  if (!e.initialize || !e.setLevel || !e.setClip || !e.render) return false;
  oop dest = form(Width, Height, words(std::vector<uint32_t>(static_cast<size_t>(Width) * Height, 0)));
  oop span = words(std::vector<uint32_t>(Width + 1, 0));
  oop blt = spanBitBlt(dest, span, Width, Height, 34);
  e.buffer = words(std::vector<uint32_t>(1u << 18, 0));
  // Twelve fields: the work buffer, the span, the BitBlt, an empty array and eight nils. The
  // buffer must stay at index 0, where draw replaces it.
  e.engine = arrayOf({e.buffer, span, blt, arrayOf({}), nilOop, nilOop, nilOop, nilOop, nilOop, nilOop, nilOop, nilOop});
  e.edgeData = arrayOf(std::vector<oop>(6, smallIntFor(0)));
  e.fillData = arrayOf(std::vector<oop>(6, smallIntFor(0)));
  return true;
}

// The engine's calls for a workload. Gradients are fills of their own, added
// before their shape; the shape refers to the fill by the index the engine
// answers, which is known from the object sizes: objects start at 4, a
// gradient of 256 colours takes 268 words and a rectangle's four lines 64.
void batchFor(Engine &e, Kind kind, const std::vector<Shape> &shapes) {
  const char *m = "R2IRurera";
  void *polygon = namedFunction("primitiveAddPolygon", m), *bezier = namedFunction("primitiveAddBezierShape", m);
  void *oval = namedFunction("primitiveAddOval", m), *rect = namedFunction("primitiveAddRect", m);
  void *gradient = namedFunction("primitiveAddGradientFill", m), *depth = namedFunction("primitiveSetDepth", m);
  e.batch.clear();
  uint32_t objectUsed = 4;
  int32_t z = 0;
  for (const Shape &s : shapes) {
    // Each shape gets a depth of its own, counting from 1, so overlapping shapes have a definite
    // order.
    e.batch.push_back({depth, {smallIntFor(++z)}});
    if (kind == Gradients) {
      std::vector<uint32_t> ramp(256);
      // Each channel is blended linearly, from the first colour at entry 0 to the second at entry
      // 255. For 200 to 100, entry 51 gives (200*204 + 100*51) / 255 = 180. No channel exceeds
      // 255, so none spills into its neighbour.
      for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
          c |= (((s.colour >> shift & 255) * (255 - i) + (s.colour2 >> shift & 255) * i) / 255) << shift;
        ramp[i] = c;
      }
      int32_t w = s.points[1].x - s.points[0].x;
      e.batch.push_back({gradient, {words(ramp), point(s.points[0]), point({w, 0}), point({0, w}), falseOop}});
      // The fill argument here is an index rather than a colour. The first gradient is at 4, the
      // next at 4 + 268 + 64 = 336. These numbers hold only while the calls are replayed in this
      // order on a freshly initialised buffer; changing what is added, or its order, means
      // changing the sum below.
      e.batch.push_back({rect, {point(s.points[0]), point(s.points[1]), smallIntFor(static_cast<int32_t>(objectUsed)),
                                smallIntFor(0), smallIntFor(0)}});
      objectUsed += 268 + 64;
      continue;
    }
    oop fill = unsigned32(s.colour);
    if (kind == Ovals) {
      e.batch.push_back({oval, {point(s.points[0]), point(s.points[1]), fill, smallIntFor(0), smallIntFor(0)}});
      continue;
    }
    std::vector<uint32_t> list;
    // Coordinates are laid out as x, y, x, y. A negative one keeps its two's complement bits, so
    // -5 is stored as 0xFFFFFFFB.
    for (P p : s.points) list.insert(list.end(), {static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)});
    // Polygons count points, the repeated first one included; Bézier shapes count segments of
    // three points. Five corners give 6 for a polygon and 5 for a Bézier shape.
    int32_t count = static_cast<int32_t>(kind == Polygons ? s.points.size() : s.points.size() / 3);
    e.batch.push_back({kind == Polygons ? polygon : bezier, {words(list), smallIntFor(count), fill, smallIntFor(0), smallIntFor(0)}});
  }
}

void line(const char *what, const char *aa, double ours, double cairo) {
  // Times are milliseconds for a whole batch: 20 ms for 400 shapes prints as 20,000 shapes/s. The
  // ratio divides times, not rates.
  std::printf("  %-15s %-8s engine %8.1f shapes/s   cairo %8.1f shapes/s   ratio %5.2f\n", what, aa,
              ShapesPerBatch * 1000.0 / ours, ShapesPerBatch * 1000.0 / cairo, ours / cairo);
}

}  // namespace

int main() {
  Engine e{};
  // The heap has to be loaded first, because makeEngine allocates its objects there; the
  // short-circuit keeps that order.
  if (!loadBenchHeap(ImagePath, 192u << 20) || !makeEngine(e)) {
    std::fprintf(stderr, "the vector engine module is missing\n");
    return 1;
  }
  std::printf("vector engine against cairo, %d x %d, %d opaque shapes a batch, median of %d\n"
              "(ratio = engine time / cairo time; below 1 the engine is faster)\n",
              Width, Height, ShapesPerBatch, Rounds);
  for (Kind kind : {Polygons, Beziers, Ovals, Gradients}) {
    // Each kind has its own fixed seed, 1000 to 1003, and both anti-aliasing modes draw the same
    // shapes.
    std::vector<Shape> shapes = workload(kind, 1000 + kind);
    batchFor(e, kind, shapes);
    for (bool antialias : {false, true}) {
      bool ok = true;
      // Once a draw fails, ok stays false and the remaining rounds skip drawing; the meaningless
      // time is then discarded below.
      double ours = medianMs([&] { ok = ok && e.draw(antialias ? 4 : 1); });
      if (!ok) {
        std::fprintf(stderr, "the engine failed on %s\n", KindNames[kind]);
        return 1;
      }
      line(KindNames[kind], antialias ? "AA 4x4" : "no AA", ours, cairoMs(kind, shapes, antialias));
    }
  }
  std::remove(ImagePath);
  return 0;
}
