/*
 * Draws a whole random vector scene from one generator and prints a scene as text. Size, level,
 * offset, transform and clip are drawn first, then the fills, then the shapes, because each step
 * reads what the earlier ones put in the Scene: points are placed within its width and height, and
 * shapes refer to fills by index. The options rule out features a comparison can't use. They also
 * change which draws are made, so a seed repeats a scene only with the same options.
 */
#include "tests/vectorengine/randomscenes.h"

#include <algorithm>
#include <sstream>

namespace vectormodel {
namespace {

uint32_t opaque(Rng &r) { return 0xFF000000u | ((r.next() << 8 ^ r.next()) & 0xFFFFFF); }
uint32_t anyColour(Rng &r) { return (r.next() << 16 ^ r.next()); }

// The braces evaluate x before y, so the draws are made in a fixed order.
Pt somewhere(Rng &r, const Scene &s, int32_t margin) {
  return {r.range(-margin, s.width + margin), r.range(-margin, s.height + margin)};
}

// A direction at least a few pixels long, so that a gradient's ramp index
// or a bitmap's column never moves by more than the ramp or form per sample.
Pt direction(Rng &r) {
  // Zero fails the length test, so at least one draw is made. The limit is a squared length of 8:
  // (5, 6) gives 61 and is redrawn, (0, 8) gives 64 and is kept.
  Pt d{0, 0};
  while (d.x * d.x + d.y * d.y < 64) d = {r.range(-40, 40), r.range(-40, 40)};
  return d;
}

// From one colour to another, as a gradient's ramp usually is: neighbouring
// entries differ by a few steps of each channel.
std::vector<uint32_t> smoothRamp(Rng &r, int32_t n) {
  uint32_t a = r.chance(50) ? opaque(r) : anyColour(r), b = r.chance(50) ? opaque(r) : anyColour(r);
  std::vector<uint32_t> ramp;
  for (int32_t i = 0; i < n; i++) {
    uint32_t c = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      // Signed, so that a falling channel interpolates too: from 200 to 100 with n = 5, entry 1 is
      // 200 - 100 * 1 / 4 = 175. The last entry is exactly b; the max avoids dividing by zero when
      // n is 1, which leaves just a.
      int32_t ca = a >> shift & 255, cb = b >> shift & 255;
      c |= static_cast<uint32_t>(ca + (cb - ca) * i / std::max(1, n - 1)) << shift;
    }
    ramp.push_back(c);
  }
  return ramp;
}

SourceForm randomForm(Rng &r, std::vector<uint32_t> &colourMap) {
  static const int32_t depths[] = {1, 8, 16, 32};
  SourceForm f;
  f.depth = depths[r.range(0, 3)];
  f.width = r.range(1, 12);
  f.height = r.range(1, 12);
  f.bits.resize(static_cast<size_t>(f.rowWords()) * f.height);
  for (uint32_t &w : f.bits) w = anyColour(r);
  // Only depths 1 and 8 can get a map, of 2 or 256 entries; otherwise the caller's map is left as
  // it was.
  if (f.depth <= 8 && r.chance(80)) {
    colourMap.resize(size_t(1) << f.depth);
    for (uint32_t &c : colourMap) c = r.chance(20) ? 0 : anyColour(r);
  }
  return f;
}

Fill randomFill(Rng &r, const Scene &s, const SceneOptions &o) {
  Fill f;
  uint32_t pick = r.next() % 100;
  if (!o.gradients && !o.bitmaps) pick = 0;
  // Below 45 is a plain colour, 45-59 linear, 60-74 radial, 75 and up a bitmap, with 95 and up
  // external if allowed. A range whose option is off falls back to colour, so external fills need
  // bitmaps on as well: 97 without bitmaps is a colour.
  if (pick < 45 || (!o.gradients && pick < 75) || (!o.bitmaps && pick >= 75)) {
    f.kind = Fill::Colour;
    f.colour = opaque(r);
    return f;
  }
  if (o.externals && pick >= 95) {
    f.kind = Fill::External;
    return f;
  }
  f.origin = somewhere(r, s, 0);
  f.direction = direction(r);
  if (pick < 75) {
    f.kind = pick < 60 ? Fill::Linear : Fill::Radial;
    f.ramp = smoothRamp(r, r.range(1, 48));
    // A radial fill's normal is its direction turned a quarter, (8, 3) to (-3, 8), so both axes
    // have the same length. A linear fill's normal is drawn independently and may be skewed.
    f.normal = f.kind == Fill::Radial ? Pt{-f.direction.y, f.direction.x} : direction(r);
    return f;
  }
  f.kind = Fill::Bitmap;
  f.form = randomForm(r, f.colourMap);
  f.normal = r.chance(50) ? Pt{-f.direction.y, f.direction.x} : direction(r);
  f.tiled = r.chance(50);
  return f;
}

// Two edges the image computes, in sub-pixels, bounding a band.
Shape externalEdges(Rng &r, const Scene &s) {
  Shape sh;
  sh.kind = Shape::ExternalEdges;
  // Scaled by level because these points are already in sub-pixels. Bottom is at least one sub-row
  // below top, and may lie past the image.
  int32_t level = s.level, top = r.range(-4, s.height * level), bottom = top + r.range(1, s.height * level);
  auto x = [&] { return r.range(-8, s.width * level + 8); };
  // Two edges, each a start and an end point; the second starts up to 3 sub-rows lower and ends up
  // to 3 higher than the first.
  sh.points = {{x(), top}, {x(), bottom}, {x(), top + r.range(0, 3)}, {x(), bottom - r.range(0, 3)}};
  sh.fill = r.range(0, static_cast<int32_t>(s.fills.size()) - 1);
  sh.depth = r.range(0, 4);
  return sh;
}

Shape randomShape(Rng &r, const Scene &s, const SceneOptions &o) {
  if (o.externals && r.chance(8)) return externalEdges(r, s);
  Shape sh;
  sh.kind = static_cast<Shape::Kind>(r.range(0, 3));
  if (sh.kind == Shape::Oval && !o.ovals) sh.kind = Shape::Rect;
  sh.layout = static_cast<Shape::Layout>(r.range(0, 2));
  switch (sh.kind) {
    case Shape::Polygon: {
      int n = r.range(2, 7);
      for (int i = 0; i < n; i++) sh.points.push_back(somewhere(r, s, 8));
      // Repeats the first point to close the outline.
      sh.points.push_back(sh.points[0]);
      break;
    }
    case Shape::BezierShape: {
      int n = r.range(1, 5);
      std::vector<Pt> corners;
      for (int i = 0; i < n; i++) corners.push_back(somewhere(r, s, 8));
      for (int i = 0; i < n; i++) {
        Pt a = corners[i], b = corners[(i + 1) % n];
        // The control point is within 20 of the midpoint on each axis, or on the start point,
        // which makes the segment straight. The modulo above joins the last corner to the first; a
        // single corner gives a curve that returns to its own start.
        Pt c = r.chance(15) ? a : Pt{(a.x + b.x) / 2 + r.range(-20, 20), (a.y + b.y) / 2 + r.range(-20, 20)};
        sh.points.insert(sh.points.end(), {a, c, b});
      }
      break;
    }
    case Shape::ExternalEdges:
    case Shape::Rect:
    case Shape::Oval: {
      // Ovals stay at non-negative coordinates: there a sine that is not
      // exactly 0 cannot move a truncated coordinate.
      int32_t margin = sh.kind == Shape::Oval ? 0 : 8;
      Pt a = somewhere(r, s, margin), b = somewhere(r, s, margin);
      // Sorts the corners and adds 1, so the box is never empty: (5, 9) and (2, 9) give (2, 9) to
      // (6, 10).
      sh.points = {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1}};
      break;
    }
  }
  int32_t fills = static_cast<int32_t>(s.fills.size());
  sh.fill = r.chance(85) ? r.range(0, fills - 1) : -1;
  bool curve = sh.kind == Shape::BezierShape || sh.kind == Shape::Oval;
  bool strokable = o.strokes && (o.strokedCurves || !curve) && (o.strokesUnderTransforms || !s.hasTransform);
  // A shape without a fill is stroked whenever strokes are possible.
  if (strokable && (sh.fill < 0 || r.chance(35))) {
    // Any fill strokes: a stroke that ends inside a span splits it, also
    // for fills the engine hands to the image.
    sh.lineWidth = r.range(1, 5);
    sh.lineFill = r.range(0, fills - 1);
  }
  sh.depth = r.range(0, 4);
  return sh;
}

}  // namespace

Scene randomScene(Rng &r, const SceneOptions &o) {
  static const float scales[] = {1.0f, 0.75f, 1.25f, 0.5f, 1.5f};
  static const float shears[] = {0.0f, 0.25f, -0.25f, 0.125f};
  Scene s;
  s.width = r.range(16, 80);
  s.height = r.range(12, 60);
  s.level = o.level;
  s.offset = r.chance(30) ? Pt{r.range(-4, 4), r.range(-4, 4)} : Pt{0, 0};
  if (o.transforms && r.chance(30)) {
    s.hasTransform = true;
    // Two rows of scale, shear and translation. The scales' product is at least 0.25 and the
    // shears' at most 0.0625, so the matrix can always be inverted.
    float t[6] = {scales[r.range(0, 4)], shears[r.range(0, 3)], r.range(-6, 6) * 0.5f,
                  shears[r.range(0, 3)], scales[r.range(0, 4)], r.range(-6, 6) * 0.5f};
    std::copy(t, t + 6, s.transform);
  }
  s.clip[0] = 0, s.clip[1] = s.width, s.clip[2] = 0, s.clip[3] = s.height;
  if (o.clips && r.chance(35)) {
    // Clip holds left, right, top, bottom. The left side is set first because the right is drawn
    // from beyond it, which keeps the clip at least one pixel wide.
    s.clip[0] = r.range(0, s.width / 2), s.clip[1] = r.range(s.clip[0] + 1, s.width);
    s.clip[2] = r.range(0, s.height / 2), s.clip[3] = r.range(s.clip[2] + 1, s.height);
  }
  Fill background;
  background.colour = opaque(r);
  // Fill 0 always exists, so the shapes' range up to fills - 1 is valid even when no more are
  // added.
  s.fills.push_back(background);
  for (int i = r.range(0, 3); i > 0; i--) s.fills.push_back(randomFill(r, s, o));
  for (int i = r.range(1, 6); i > 0; i--) s.shapes.push_back(randomShape(r, s, o));
  return s;
}

std::string describe(const Scene &s) {
  // Both tables are indexed by the enum values and must keep their order.
  static const char *const kinds[] = {"polygon", "bezier shape", "rect", "oval", "external edges"};
  static const char *const fills[] = {"colour", "linear", "radial", "bitmap", "external"};
  std::ostringstream o;
  o << s.width << "x" << s.height << " level " << s.level << " offset " << s.offset.x << "," << s.offset.y << " clip "
    << s.clip[0] << ".." << s.clip[1] << " x " << s.clip[2] << ".." << s.clip[3];
  if (s.hasTransform)
    for (float a : s.transform) o << " " << a;
  o << "\n";
  for (size_t i = 0; i < s.fills.size(); i++) {
    const Fill &f = s.fills[i];
    // Only the colour is in hex; without the switch back to dec, the numbers after it would be
    // too.
    o << " fill " << i << ": " << fills[f.kind] << std::hex << " " << f.colour << std::dec << " ramp " << f.ramp.size()
      << " origin " << f.origin.x << "," << f.origin.y << " dir " << f.direction.x << "," << f.direction.y
      << " normal " << f.normal.x << "," << f.normal.y;
    if (f.kind == Fill::Bitmap)
      o << " form " << f.form.width << "x" << f.form.height << "x" << f.form.depth << " map " << f.colourMap.size()
        << (f.tiled ? " tiled" : "");
    o << "\n";
  }
  for (const Shape &sh : s.shapes) {
    o << " " << kinds[sh.kind] << " layout " << sh.layout << " fill " << sh.fill << " line " << sh.lineWidth << "/"
      << sh.lineFill << " z " << sh.depth << ":";
    for (Pt p : sh.points) o << " " << p.x << "," << p.y;
    o << "\n";
  }
  return o.str();
}

}  // namespace vectormodel
