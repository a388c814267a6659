// The engine, and the coverage model beside it, against cairo on the same
// shapes: filled polygons, Bézier outlines, rectangles and ovals, white on
// nothing, each shape at its own depth, with offsets, transforms and clips.
// Rectangles with integer corners and no anti-aliasing, filled or with
// borders of even width, cover exactly the same pixels. Other shapes differ
// where the engine snaps points to its sub-pixel grid, flattens curves and
// counts level x level samples where cairo measures area, so they are held
// to a bound per pixel and over the whole destination.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/vectorengine/cairooracle.h"
#include "tests/vectorengine/enginefixture.h"
#include "tests/vectorengine/model/coveragemodel.h"
#include "tests/vectorengine/randomscenes.h"

using namespace vectormodel;

namespace {

// White shapes that have an inside, each deeper than the last so that
// overlaps show the union: polygons of at least three corners, outlines of
// curves whose control points stay near their chords, boxes of some size.
// Slivers and curves folded onto themselves are left out: there both sides
// round by a sample and neither is wrong.
Scene whiteShapes(Rng &r, int32_t level, bool rectanglesOnly, bool ovals = true) {
  static const float scales[] = {1.0f, 0.75f, 1.25f};
  static const float shears[] = {0.0f, 0.25f, -0.125f};
  Scene s;
  s.width = r.range(32, 96), s.height = r.range(32, 80), s.level = level;
  s.clip[1] = s.width, s.clip[3] = s.height;
  if (r.chance(30)) s.offset = {r.range(-3, 3), r.range(-3, 3)};
  if (!rectanglesOnly && r.chance(40)) {
    s.hasTransform = true;
    float t[6] = {scales[r.range(0, 2)], shears[r.range(0, 2)], 1.5f, shears[r.range(0, 2)], scales[r.range(0, 2)], -2};
    std::copy(t, t + 6, s.transform);
  }
  if (r.chance(30)) s.clip[0] = r.range(0, 8), s.clip[2] = r.range(0, 8), s.clip[3] -= r.range(0, 8);
  s.fills.assign(1, Fill());
  s.fills[0].colour = 0xFFFFFFFF;
  auto somewhere = [&] { return Pt{r.range(-4, s.width + 4), r.range(-4, s.height + 4)}; };
  for (int i = r.range(1, 4); i > 0; i--) {
    Shape sh;
    sh.kind = rectanglesOnly ? Shape::Rect : static_cast<Shape::Kind>(r.range(0, 3));
    if (sh.kind == Shape::Oval && !ovals) sh.kind = Shape::Polygon;
    sh.layout = static_cast<Shape::Layout>(r.range(0, 2));
    sh.fill = 0, sh.depth = static_cast<int32_t>(s.shapes.size());
    int corners = r.range(3, 6);
    std::vector<Pt> p;
    for (int k = 0; k < corners; k++) p.push_back(somewhere());
    if (sh.kind == Shape::Polygon) {
      sh.points = p;
      sh.points.push_back(p[0]);
    } else if (sh.kind == Shape::BezierShape) {
      for (int k = 0; k < corners; k++) {
        Pt a = p[k], b = p[(k + 1) % corners];
        Pt c{(a.x + b.x) / 2 + (b.y - a.y) * r.range(-3, 3) / 10, (a.y + b.y) / 2 - (b.x - a.x) * r.range(-3, 3) / 10};
        sh.points.insert(sh.points.end(), {a, c, b});
      }
    } else {
      Pt a{r.range(0, s.width - 12), r.range(0, s.height - 12)};
      sh.points = {a, {r.range(a.x + 12, s.width + 4), r.range(a.y + 12, s.height + 4)}};
    }
    // A rectangle's border of even width lies evenly across its edges.
    if (rectanglesOnly && r.chance(40)) {
      sh.lineWidth = 2 * r.range(1, 3), sh.lineFill = 0;
      if (r.chance(50)) sh.fill = -1;
    }
    s.shapes.push_back(sh);
  }
  return s;
}

struct Agreement {
  float worst = 0, mean = 0;
  size_t worstAt = 0;
};

Agreement compare(const std::vector<float> &a, const std::vector<float> &b) {
  Agreement g;
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++) {
    float d = std::fabs(a[i] - b[i]);
    sum += d;
    if (d > g.worst) g.worst = d, g.worstAt = i;
  }
  g.mean = a.empty() ? 0 : static_cast<float>(sum / a.size());
  return g;
}

// Bounds per pixel and over the whole destination, by level. The engine
// truncates points to its sub-pixel grid and steps a curve's x down to the
// sub-pixel, so along an outline it may be a sub-pixel off: at level 4 that
// is at most some ten of a pixel's sixteen samples; at levels 1 and 2 a
// whole pixel can turn, so there only the mean is bounded.
struct Bound {
  float pixel, mean;
};
Bound boundFor(int32_t level) {
  return level == 1 ? Bound{1.0f, 0.08f} : level == 2 ? Bound{1.0f, 0.05f} : Bound{0.6f, 0.025f};
}

// With VECTOR_DUMP=1 in the environment a failing scene prints both
// coverages, a digit (tenths) per pixel.
void dump(const std::vector<float> &ours, const std::vector<float> &cairo, int32_t width) {
  if (!std::getenv("VECTOR_DUMP")) return;
  for (size_t row = 0; row * width < ours.size(); row++) {
    std::string line;
    for (const std::vector<float> *c : {&ours, &cairo}) {
      for (int32_t x = 0; x < width; x++) {
        float v = (*c)[row * width + x];
        line += v <= 0 ? '.' : v >= 1 ? '#' : static_cast<char>('0' + static_cast<int>(v * 10));
      }
      line += "   ";
    }
    std::printf("%s\n", line.c_str());
  }
}

enum Source { Engine, Model };

class CairoCompare : public VectorEngineFixture, public testing::WithParamInterface<std::tuple<Source, int32_t>> {
 protected:
  void coverLikeCairo(bool ovals);
  std::vector<float> coverageOf(const Scene &s, Source source) {
    if (source == Model) return engineCoverage(renderModel(s), s.level);
    std::string why;
    std::vector<uint32_t> pixels = drawScene(s, &why);
    EXPECT_FALSE(pixels.empty()) << why << "\n" << describe(s);
    return pixels.empty() ? std::vector<float>(static_cast<size_t>(s.width) * s.height, -1) :
                            engineCoverage(pixels, s.level);
  }
};

void CairoCompare::coverLikeCairo(bool ovals) {
  auto [source, level] = GetParam();
  Bound bound = boundFor(level);
  for (uint64_t seed = 1; seed <= 60; seed++) {
    Rng r(seed * 104729 + static_cast<uint64_t>(level));
    Scene s = whiteShapes(r, level, false, ovals);
    std::vector<float> ours = coverageOf(s, source), theirs = cairoCoverage(s, level > 1);
    Agreement g = compare(ours, theirs);
    if (g.worst > bound.pixel || g.mean > bound.mean) dump(ours, theirs, s.width);
    EXPECT_LE(g.worst, bound.pixel) << "seed " << seed << " at " << g.worstAt % s.width << ","
                                    << g.worstAt / s.width << "\n" << describe(s);
    EXPECT_LE(g.mean, bound.mean) << "seed " << seed << "\n" << describe(s);
    if (HasFailure()) return;
  }
}

TEST_P(CairoCompare, ShapesCoverWhatCairoCovers) { coverLikeCairo(false); }

// Ovals too: a gap of one line in an oval's outline let its fill run on.
TEST_P(CairoCompare, OvalsCoverWhatCairoCovers) { coverLikeCairo(true); }

class CairoRectangles : public CairoCompare {};

TEST_P(CairoRectangles, WithoutAntiAliasingMatchExactly) {
  Source source = std::get<0>(GetParam());
  for (uint64_t seed = 1; seed <= 60; seed++) {
    Rng r(seed * 15485863);
    Scene s = whiteShapes(r, 1, true);
    Agreement g = compare(coverageOf(s, source), cairoCoverage(s, false));
    ASSERT_EQ(g.worst, 0.0f) << "seed " << seed << " at " << g.worstAt % s.width << "," << g.worstAt / s.width
                             << "\n" << describe(s);
  }
}

std::string nameOf(const testing::TestParamInfo<std::tuple<Source, int32_t>> &info) {
  return std::string(std::get<0>(info.param) == Engine ? "Engine" : "Model") + "Level" +
         std::to_string(std::get<1>(info.param));
}

const auto Sources = testing::Values(Engine, Model);

INSTANTIATE_TEST_SUITE_P(Oracle, CairoCompare, testing::Combine(Sources, testing::Values(1, 2, 4)), nameOf);
INSTANTIATE_TEST_SUITE_P(Oracle, CairoRectangles, testing::Combine(Sources, testing::Values(1)), nameOf);

}  // namespace
