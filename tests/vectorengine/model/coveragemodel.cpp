/*
 * Renders a scene into ARGB words, one sub-scan-line at a time. renderModel rounds the level,
 * numbers the fills, places the gradients and bitmaps, and gets the crossings of each line from
 * modeledges.h. LineRenderer then walks a line's crossings from left to right, keeps the fills
 * open at the current x ordered by Visibility, and paints up to the next crossing with the first
 * of them. Samples add up in one shared row, which is copied out and cleared after the last
 * sub-scan-line of a pixel row, so lines have to come in increasing order.
 */
#include "tests/vectorengine/model/coveragemodel.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tests/vectorengine/model/modeledges.h"

namespace vectormodel {
namespace {

// End x of a plain fill in seen_: far beyond the samples, so visibleAt does not expire it and the
// next crossing ends its span.
constexpr int32_t Unbounded = 999999999;

// Anti-aliasing settings derived from the level.
struct Sampling {
  int32_t level, shift;
  uint32_t mask;
  explicit Sampling(int32_t requested) {
    // Rounds the request to 1, 2 or 4, so 3 becomes 2 and 9 becomes 4; shift is the base-2
    // logarithm of the result.
    level = requested <= 1 ? 1 : requested <= 3 ? 2 : 4;
    shift = level == 1 ? 0 : level == 2 ? 1 : 2;
    // Clears the low bits that the later shift by 2 * shift would push into the neighbouring
    // channel. At level 4 a full channel gives 0xF0 >> 4 = 0x0F per sample, and 16 samples sum to
    // 0xF0 without a carry.
    mask = level == 1 ? 0xFFFFFFFFu : level == 2 ? 0xFCFCFCFCu : 0xF0F0F0F0u;
  }
};

// A gradient or bitmap fill as placed in engine coordinates: u and v in
// 16.16 along the direction and the normal.
struct PlacedFill {
  const Fill *fill;
  int32_t ox, oy, du[2], dv[2];
  int32_t u(int32_t x, int32_t y) const { return wrap(int64_t(x - ox) * du[0] + int64_t(y - oy) * du[1]); }
  int32_t v(int32_t x, int32_t y) const { return wrap(int64_t(x - ox) * dv[0] + int64_t(y - oy) * dv[1]); }
  // Keeps the low 32 bits, so a coordinate far from the origin wraps round instead of saturating.
  static int32_t wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
};

// Step per sample of the projection onto o-end, scaled so that `end` lands at `scale` in 16.16.
// With a length of 100 along x and a scale of 256 the step is 167772, and 100 steps reach index
// 255 because of the truncation. A zero length gives zero steps.
void stepsAlong(Pt o, Pt end, double scale, int32_t out[2]) {
  double dx = double(end.x) - o.x, dy = double(end.y) - o.y, k = dx * dx + dy * dy;
  out[0] = k <= 0 ? 0 : static_cast<int32_t>(dx * scale * 65536 / k);
  out[1] = k <= 0 ? 0 : static_cast<int32_t>(dy * scale * 65536 / k);
}

PlacedFill place(const Scene &scene, const Fill &f) {
  Converter convert(scene);
  Pt o = convert.point(f.origin);
  // The tips are converted as points, not as vectors; stepsAlong subtracts the converted origin,
  // which cancels the translation.
  Pt d = convert.point({f.origin.x + f.direction.x, f.origin.y + f.direction.y});
  Pt n = convert.point({f.origin.x + f.normal.x, f.origin.y + f.normal.y});
  bool bitmap = f.kind == Fill::Bitmap;
  PlacedFill p{&f, o.x, o.y, {0, 0}, {0, 0}};
  stepsAlong(o, d, bitmap ? f.form.width : double(f.ramp.size()), p.du);
  stepsAlong(o, n, bitmap ? f.form.height : double(f.ramp.size()), p.dv);
  return p;
}

// Colours of samples [x0, x1) of line y.
using Colours = std::vector<uint32_t>;

Colours linearColours(const PlacedFill &p, int32_t x0, int32_t x1, int32_t y) {
  const std::vector<uint32_t> &ramp = p.fill->ramp;
  // The ramp needs at least one entry, since both ends are indexed below.
  int32_t last = static_cast<int32_t>(ramp.size()) - 1;
  auto index = [&](int32_t x) { return p.u(x, y) >> 16; };
  auto inRange = [&](int32_t x) { return index(x) >= 0 && index(x) <= last; };
  Colours c(static_cast<size_t>(x1 - x0));
  int32_t first = x0;
  while (first < x1 && !inRange(first)) first++;
  if (first == x1) {
    std::fill(c.begin(), c.end(), index(x1) < 0 ? ramp[0] : ramp[last]);
    return c;
  }
  int32_t x = x0;
  // Samples before the ramp take the first index found inside it, which need not be an end entry
  // when one sample steps over several.
  for (; x < first; x++) c[x - x0] = ramp[index(first)];
  for (; x < x1 && inRange(x); x++) c[x - x0] = ramp[index(x)];
  // The clamp picks the end by which the span left the ramp.
  if (x < x1) std::fill(c.begin() + (x - x0), c.end(), ramp[std::clamp(index(x), 0, last)]);
  return c;
}

int32_t nearestRoot(int64_t square) { return static_cast<int32_t>(std::sqrt(double(square)) + 0.5); }

// The ramp index follows the radius lazily: it only falls while the radius
// falls (left of the centre) and only grows while it grows.
Colours radialColours(const PlacedFill &p, int32_t x0, int32_t x1, int32_t y) {
  const std::vector<uint32_t> &ramp = p.fill->ramp;
  // Radii are compared as squares, so a root is needed only where an index is seeded. A ramp of
  // 256 entries gives 255 * 255 = 65025.
  int64_t last = static_cast<int64_t>(ramp.size()) - 1, outside = last * last;
  auto radius2 = [&](int32_t x) {
    int64_t u = p.u(x, y) >> 16, v = p.v(x, y) >> 16;
    return u * u + v * v;
  };
  Colours c(static_cast<size_t>(x1 - x0), ramp[last]);
  int32_t x = x0;
  while (x < x1 && radius2(x) >= outside) x++;
  int64_t index = x < x1 ? nearestRoot(radius2(x)) : 0;
  // Falling, the index stops one step late: at a squared radius of 64, coming from 10, it goes to
  // 9 and stays, as 8 * 8 is not greater than 64.
  for (; x < std::min(p.ox, x1); x++) {
    int64_t r2 = radius2(x);
    while (index > 0 && (index - 1) * (index - 1) > r2) index--;
    c[x - x0] = ramp[index];
  }
  // Seeded afresh so that the outward half does not inherit the inward lag. Growing, it lags the
  // other way: a squared radius of 64 is reached with index 7.
  if (x < x1) index = nearestRoot(radius2(x));
  for (; x < x1 && radius2(x) < outside; x++) {
    int64_t r2 = radius2(x);
    while ((index + 1) * (index + 1) < r2) index++;
    c[x - x0] = ramp[index];
  }
  return c;
}

uint32_t formPixel(const SourceForm &form, const std::vector<uint32_t> &map, int32_t px, int32_t py) {
  uint32_t word = form.bits[static_cast<size_t>(py) * form.rowWords() + px / form.pixelsPerWord()];
  // A non-zero pixel without alpha counts as opaque, 0x00123456 becoming 0xFF123456; zero stays
  // transparent.
  if (form.depth == 32) return word != 0 && word >> 24 == 0 ? word | 0xFF000000u : word;
  // Pixels are packed from the high end of the word: at depth 8, pixel 1 has shift 32 - 2 * 8 =
  // 16.
  int32_t shift = 32 - (px % form.pixelsPerWord() + 1) * form.depth;
  uint32_t value = (word >> shift) & ((1u << form.depth) - 1);
  if (form.depth == 16) {
    if (value == 0) return 0;
    // Widens 5 bits to 8 by repeating the top three, so 31 becomes 255 and 0 stays 0.
    auto channel = [&](int bit) {
      uint32_t k = (value >> bit) & 31;
      return (k << 3) | (k >> 2);
    };
    return 0xFF000000u | channel(10) << 16 | channel(5) << 8 | channel(0);
  }
  return map.empty() ? 0 : map[value];
}

int32_t sourceCoordinate(int32_t u, int32_t size, bool tiled) {
  if (tiled) {
    int64_t period = int64_t(size) * 65536;
    // The second modulo brings negative coordinates into the period: with size 8, u = -65536 gives
    // pixel 7.
    return static_cast<int32_t>((((int64_t(u) % period) + period) % period) >> 16);
  }
  return std::clamp(u >> 16, 0, size - 1);
}

Colours bitmapColours(const PlacedFill &p, int32_t x0, int32_t x1, int32_t y) {
  const Fill &f = *p.fill;
  Colours c(static_cast<size_t>(x1 - x0));
  for (int32_t x = x0; x < x1; x++) {
    int32_t px = sourceCoordinate(p.u(x, y), f.form.width, f.tiled);
    int32_t py = sourceCoordinate(p.v(x, y), f.form.height, f.tiled);
    c[x - x0] = formPixel(f.form, f.colourMap, px, py);
  }
  return c;
}

// Which fill is seen: the greater depth, then the smaller fill value.
struct Visibility {
  int32_t depth;
  uint32_t fill;
  bool operator<(const Visibility &o) const { return depth != o.depth ? depth > o.depth : fill < o.fill; }
};

class LineRenderer {
 public:
  LineRenderer(const Scene &scene, const Sampling &sampling, const std::map<uint32_t, PlacedFill> &objects)
      : scene_(scene), sampling_(sampling), objects_(objects) {
    int32_t s = sampling.shift;
    spanLimit_ = scene.width << s;
    minX_ = std::max(0, scene.clip[0]) << s;
    maxX_ = std::min(scene.width, scene.clip[1]) << s;
  }

  // Adds sub-scan-line y, whose edges cross it at `crossings`, into `row`.
  void render(int32_t y, std::vector<EdgeCrossing> crossings, std::vector<uint32_t> &row) {
    y_ = y;
    row_ = &row;
    lineEnd_ = 0;
    seen_.clear();
    // Stable, so crossings at the same x keep the order in which their edges were built.
    std::stable_sort(crossings.begin(), crossings.end(),
                     [](const EdgeCrossing &a, const EdgeCrossing &b) { return a.x < b.x; });
    for (size_t i = 0; i < crossings.size(); i++) {
      const EdgeCrossing &c = crossings[i];
      if (c.x >= maxX_) break;
      // Crossings left of the clip are still applied, as they decide which fills are open at its
      // border; only their painting is skipped.
      cross(c);
      if (i + 1 < crossings.size()) {
        if (crossings[i + 1].x >= minX_) paintVisible(c.x, crossings[i + 1].x);
      } else {
        paintVisible(c.x, maxX_);
      }
    }
  }

 private:
  void cross(const EdgeCrossing &c) {
    const ModelEdge &e = *c.edge;
    if (e.width != 0 && e.strokeFill != 0) {
      // Doubling the depth leaves room for the stroke between fills: at z = 3 it has 7, above the
      // fills at 6 and below those of z = 4 at 8.
      auto [it, added] = seen_.emplace(Visibility{2 * e.z + 1, e.strokeFill}, c.x + c.extent);
      if (!added) it->second = std::max(it->second, c.x + c.extent);
    }
    if (c.keepFills) return;
    for (uint32_t f : {e.leftFill, e.rightFill}) {
      if (f == 0) continue;
      // A fill toggles: the first crossing opens it and the second closes it. Equal left and right
      // fills therefore cancel out.
      auto [it, added] = seen_.emplace(Visibility{2 * e.z, f}, Unbounded);
      if (!added) seen_.erase(it);
    }
  }

  // The visible fill at x; strokes that ended at or before x are gone.
  std::map<Visibility, int32_t>::iterator visibleAt(int32_t x) {
    // Only entries at the front are expired; an ended stroke behind a visible one waits until it
    // gets there.
    auto it = seen_.begin();
    while (it != seen_.end() && it->second <= x) it = seen_.erase(it);
    return it;
  }

  // Paints [a, b) piecewise: a stroke ending inside it ends its piece there.
  void paintVisible(int32_t a, int32_t b) {
    while (true) {
      auto it = visibleAt(a);
      if (it == seen_.end()) return;
      int32_t stop = std::min(it->second, b);
      paintSpan(it->first.fill, a, stop);
      if (stop >= b) return;
      // The stroke that ended at `stop` is dropped by the next visibleAt, so the loop moves on to
      // what lies beneath.
      a = stop;
    }
  }

  void paintSpan(uint32_t fill, int32_t a, int32_t b) {
    // Starting no earlier than lineEnd_ keeps a sample from being added twice on one line.
    int32_t x0 = std::max({a, lineEnd_, minX_}), x1 = std::min({b, spanLimit_, maxX_});
    lineEnd_ = std::max(lineEnd_, x1);
    if (x0 >= x1) return;
    auto object = objects_.find(fill);
    if (object != objects_.end() && object->second.fill->kind == Fill::External) return accumulateExternal(x0, x1);
    Colours c = coloursOf(fill, x0, x1);
    if (c.empty()) return;
    accumulate(c, x0, x1);
  }

  Colours coloursOf(uint32_t fill, int32_t x0, int32_t x1) {
    // Values with a non-zero top byte are colours themselves; smaller ones are the object numbers
    // given by fillValues.
    if (fill > 0xFFFFFF) return Colours(static_cast<size_t>(x1 - x0), fill);
    auto it = objects_.find(fill);
    if (it == objects_.end()) return {};
    const PlacedFill &p = it->second;
    switch (p.fill->kind) {
      case Fill::Linear:
        return linearColours(p, x0, x1, y_);
      case Fill::Radial:
        return radialColours(p, x0, x1, y_);
      case Fill::Bitmap:
        return bitmapColours(p, x0, x1, y_);
      case Fill::Colour:
      case Fill::External:
        break;
    }
    return {};
  }

  // Level 1 stores; higher levels add a scaled-down colour per sample, and
  // inside the span once per pixel and sub-scan-line with the pixel's first
  // sample standing for all of them.
  void accumulate(const Colours &c, int32_t x0, int32_t x1) {
    std::vector<uint32_t> &row = *row_;
    int32_t level = sampling_.level, s = sampling_.shift;
    uint32_t m = sampling_.mask;
    if (level == 1) {
      for (int32_t x = x0; x < x1; x++) row[x] = c[x - x0];
      return;
    }
    auto sample = [&](int32_t x) { row[x >> s] += (c[x - x0] & m) >> (2 * s); };
    // At level 4 the span [5, 18) samples 5 to 7 singly, takes 8 and 12 as whole pixels, then
    // samples 16 and 17.
    int32_t x = x0, firstEnd = std::min(x1, (x0 & ~(level - 1)) + level), lastStart = (x1 - 1) & ~(level - 1);
    for (; x < firstEnd; x++) sample(x);
    // At level 4 the mask becomes 0xFC and adds 0x3F per channel, so four sub-scan-lines reach
    // 0xFC.
    for (; x < lastStart; x += level) row[x >> s] += (c[x - x0] & ((m >> s) | 0xF0F0F0F0u)) >> s;
    for (; x < x1; x++) sample(x);
  }

  // The image's pixels are merged sample by sample at every level.
  void accumulateExternal(int32_t x0, int32_t x1) {
    std::vector<uint32_t> &row = *row_;
    int32_t s = sampling_.shift;
    for (int32_t x = x0; x < x1; x++) {
      uint32_t c = externalColour(x, y_);
      if (sampling_.level == 1) row[x] = c;
      else row[x >> s] += (c & sampling_.mask) >> (2 * s);
    }
  }

  const Scene &scene_;
  const Sampling &sampling_;
  const std::map<uint32_t, PlacedFill> &objects_;
  int32_t spanLimit_, minX_, maxX_;
  int32_t y_ = 0, lineEnd_ = 0;
  std::vector<uint32_t> *row_ = nullptr;
  std::map<Visibility, int32_t> seen_;
};

}  // namespace

std::vector<uint32_t> renderModel(const Scene &scene) {
  Sampling sampling(scene.level);
  // Coordinates must be multiplied by the rounded level, not the requested one, to match the
  // shifts.
  Scene levelled = scene;
  levelled.level = sampling.level;
  std::vector<uint32_t> values = fillValues(levelled);
  std::map<uint32_t, PlacedFill> objects;
  for (size_t i = 0; i < scene.fills.size(); i++)
    if (scene.fills[i].kind != Fill::Colour) objects.emplace(values[i], place(levelled, scene.fills[i]));
  std::vector<ModelEdge> edges = edgesOf(levelled, values);

  int32_t s = sampling.shift;
  int32_t firstRow = scene.clip[2], endRow = std::min(scene.clip[3], scene.height);
  // These bounds are not cut to the scene, so rows outside it are rendered too; the test on r
  // keeps them out of dest.
  int32_t firstLine = firstRow << s, endLine = scene.clip[3] << s;
  std::vector<std::vector<EdgeCrossing>> lines = crossingsByLine(edges, firstLine, endLine);

  std::vector<uint32_t> dest(static_cast<size_t>(scene.width) * scene.height, 0);
  std::vector<uint32_t> row(static_cast<size_t>(scene.width), 0);
  LineRenderer renderer(levelled, sampling, objects);
  int32_t minX = std::max(0, scene.clip[0]), maxX = std::min(scene.width, scene.clip[1]);
  for (int32_t y = firstLine; y < endLine; y++) {
    renderer.render(y, lines[y - firstLine], row);
    // A pixel row is complete on its last sub-scan-line: at level 4, y = 7 finishes row 1.
    if ((y & (sampling.level - 1)) != sampling.level - 1) continue;
    int32_t r = y >> s;
    if (r >= 0 && r < endRow)
      for (int32_t x = minX; x < maxX; x++) dest[static_cast<size_t>(r) * scene.width + x] = row[x];
    std::fill(row.begin(), row.end(), 0);
  }
  return dest;
}

}  // namespace vectormodel
