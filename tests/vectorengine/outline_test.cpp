// A closed outline turns its fill on and off again on every line, however
// its stroke's ends are drawn: nothing it draws may lie outside the
// outline's box widened by its stroke. Seeded random ovals, polygons and
// Bézier outlines, filled and stroked, at every level; the engine is judged
// by that alone, and the coverage model beside it shows that the engine's
// documented rules keep to it.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "tests/vectorengine/enginefixture.h"
#include "tests/vectorengine/model/coveragemodel.h"
#include "tests/vectorengine/randomscenes.h"

using namespace vectormodel;

namespace {

enum Source { Engine, Model };

class OutlineBounds : public VectorEngineFixture, public testing::WithParamInterface<std::tuple<Source, int32_t>> {
 protected:
  void outlinesStayInside(const std::vector<Shape::Kind> &kinds);
};

Shape strokedOutline(Rng &r, Shape::Kind kind, int32_t width, int32_t height) {
  Shape s;
  s.kind = kind;
  s.layout = Shape::Words32;
  s.fill = 0, s.lineWidth = r.range(0, 6), s.lineFill = 1;
  Pt a{r.range(12, width / 2), r.range(12, height / 2)};
  Pt b{r.range(a.x + 4, width - 12), r.range(a.y + 4, height - 12)};
  if (s.kind == Shape::Oval) {
    s.points = {a, b};
    return s;
  }
  std::vector<Pt> corners = {a, {b.x, r.range(a.y, b.y)}, b, {r.range(a.x, b.x), b.y}};
  for (size_t i = 0; i < corners.size(); i++) {
    Pt p = corners[i], q = corners[(i + 1) % corners.size()];
    if (s.kind == Shape::Polygon) {
      s.points.push_back(p);
    } else {
      // The control point stays inside the box, so the curve does too.
      Pt c{std::clamp((p.x + q.x) / 2 + r.range(-6, 6), a.x, b.x), std::clamp((p.y + q.y) / 2 + r.range(-6, 6), a.y, b.y)};
      s.points.insert(s.points.end(), {p, c, q});
    }
  }
  if (s.kind == Shape::Polygon) s.points.push_back(a);
  return s;
}

void OutlineBounds::outlinesStayInside(const std::vector<Shape::Kind> &kinds) {
  auto [source, level] = GetParam();
  for (uint64_t seed = 1; seed <= 80; seed++) {
    Rng r(seed * 31337 + static_cast<uint64_t>(level));
    Scene s;
    s.width = 72, s.height = 60, s.level = level;
    s.clip[1] = s.width, s.clip[3] = s.height;
    s.fills.resize(2);
    s.fills[0].colour = 0xFF3060C0, s.fills[1].colour = 0xFF802020;
    Shape outline = strokedOutline(r, kinds[seed % kinds.size()], s.width, s.height);
    s.shapes = {outline};
    std::string why;
    std::vector<uint32_t> pixels = source == Model ? renderModel(s) : drawScene(s, &why);
    ASSERT_FALSE(pixels.empty()) << why << "\n" << describe(s);
    int32_t minX = s.width, maxX = 0, minY = s.height, maxY = 0;
    for (Pt p : outline.points)
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    int32_t reach = outline.lineWidth + 1;
    for (int32_t y = 0; y < s.height; y++)
      for (int32_t x = 0; x < s.width; x++) {
        bool outside = x < minX - reach || x > maxX + reach || y < minY - reach || y > maxY + reach;
        if (outside && pixels[static_cast<size_t>(y) * s.width + x] != 0) {
          ADD_FAILURE() << "seed " << seed << ": pixel " << x << "," << y << " drawn outside the box\n" << describe(s);
          return;
        }
      }
  }
}

TEST_P(OutlineBounds, PolygonsAndCurvesStayInside) { outlinesStayInside({Shape::Polygon, Shape::BezierShape}); }

// An oval's last segment ended a unit above where its first began when the
// sine of a whole turn came out as -2.4e-16, so one line of it was open and
// the fill ran on to the clip's edge.
TEST_P(OutlineBounds, OvalsStayInside) { outlinesStayInside({Shape::Oval}); }

INSTANTIATE_TEST_SUITE_P(Levels, OutlineBounds, testing::Combine(testing::Values(Engine, Model), testing::Values(1, 2, 4)),
                         [](const testing::TestParamInfo<std::tuple<Source, int32_t>> &info) {
                           return std::string(std::get<0>(info.param) == Engine ? "Engine" : "Model") + "Level" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
