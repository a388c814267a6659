/*
 * Rasterises a scene with cairo and turns both cairo's bytes and the engine's pixels into coverage
 * between 0 and 1, so that the two can be compared pixel by pixel. cairoCoverage clips, sets the
 * transform, then has trace lay down a path for each shape, which it fills and strokes in opaque
 * white on an alpha surface. Colours and depths play no part.
 */
#include "tests/vectorengine/cairooracle.h"

#include "tests/vectorengine/model/modeledges.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace vectormodel {
namespace {

// cairo has only cubics; control points two thirds of the way from each end to c give the same
// curve. From (0,0) over (3,6) to (6,0) they are (2,4) and (4,4). The path must already stand at
// a.
void quadratic(cairo_t *cr, Pt a, Pt c, Pt b) {
  cairo_curve_to(cr, a.x + 2.0 / 3 * (c.x - a.x), a.y + 2.0 / 3 * (c.y - a.y), b.x + 2.0 / 3 * (c.x - b.x),
                 b.y + 2.0 / 3 * (c.y - b.y), b.x, b.y);
}

void trace(cairo_t *cr, const Shape &s) {
  const std::vector<Pt> &p = s.points;
  switch (s.kind) {
    case Shape::Polygon:
      cairo_move_to(cr, p[0].x, p[0].y);
      for (size_t i = 1; i < p.size(); i++) cairo_line_to(cr, p[i].x, p[i].y);
      cairo_close_path(cr);
      return;
    case Shape::BezierShape:
      for (size_t i = 0; i + 2 < p.size(); i += 3) {
        // A move starts a new sub-path, so it is made only at a gap; between touching curves it
        // would cost the stroke its join.
        if (i == 0 || !(p[i] == p[i - 1])) cairo_move_to(cr, p[i].x, p[i].y);
        quadratic(cr, p[i], p[i + 1], p[i + 2]);
      }
      cairo_close_path(cr);
      return;
    case Shape::Rect:
      cairo_rectangle(cr, p[0].x, p[0].y, p[1].x - p[0].x, p[1].y - p[0].y);
      return;
    case Shape::ExternalEdges:
      return;
    case Shape::Oval: {
      std::vector<Pt> outline = ovalOutline(p[0], p[1]);
      cairo_move_to(cr, outline[0].x, outline[0].y);
      for (size_t i = 0; i < outline.size(); i += 3) quadratic(cr, outline[i], outline[i + 1], outline[i + 2]);
      cairo_close_path(cr);
      return;
    }
  }
}

}  // namespace

std::vector<float> cairoCoverage(const Scene &scene, bool antialias) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, scene.width, scene.height);
  cairo_t *cr = cairo_create(surface);
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GOOD : CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  // Clipped before any translation, so the clip stays on whole destination pixels.
  cairo_rectangle(cr, scene.clip[0], scene.clip[2], scene.clip[1] - scene.clip[0], scene.clip[3] - scene.clip[2]);
  cairo_clip(cr);
  double half = 0.5 / scene.level;
  cairo_translate(cr, half, half);
  if (scene.hasTransform) {
    const float *a = scene.transform;
    cairo_matrix_t m;
    // The scene stores its matrix by rows, cairo takes it by columns. The offset joins the
    // translation, so the matrix does not scale it.
    cairo_matrix_init(&m, a[0], a[3], a[1], a[4], a[2] + scene.offset.x, a[5] + scene.offset.y);
    cairo_transform(cr, &m);
  } else {
    cairo_translate(cr, scene.offset.x, scene.offset.y);
  }
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  for (const Shape &s : scene.shapes) {
    cairo_new_path(cr);
    trace(cr, s);
    if (s.fill >= 0) cairo_fill_preserve(cr);
    if (s.lineFill >= 0 && s.lineWidth > 0) {
      cairo_set_line_width(cr, s.lineWidth);
      cairo_stroke_preserve(cr);
    }
  }
  cairo_surface_flush(surface);
  const unsigned char *data = cairo_image_surface_get_data(surface);
  // Rows may be padded, so they are stepped by stride, not width.
  int stride = cairo_image_surface_get_stride(surface);
  std::vector<float> coverage(static_cast<size_t>(scene.width) * scene.height);
  for (int32_t y = 0; y < scene.height; y++)
    for (int32_t x = 0; x < scene.width; x++)
      coverage[static_cast<size_t>(y) * scene.width + x] = data[y * stride + x] / 255.0f;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return coverage;
}

std::vector<float> engineCoverage(const std::vector<uint32_t> &pixels, int32_t level) {
  float full = level == 1 ? 255.0f : level == 2 ? 252.0f : 240.0f;
  std::vector<float> coverage(pixels.size());
  // At level 4 a blue of 120 gives 0.5; sums above full are cut to 1.
  for (size_t i = 0; i < pixels.size(); i++) coverage[i] = std::min(1.0f, (pixels[i] & 0xFF) / full);
  return coverage;
}

}  // namespace vectormodel
