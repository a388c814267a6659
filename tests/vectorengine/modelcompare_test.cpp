// The engine against the coverage model on seeded random scenes: polygons,
// Bézier outlines, rectangles and ovals, filled and stroked, overlapping at
// equal and different depths, with colours, gradients and bitmap fills,
// offsets, edge transforms and clip rectangles. At level 1 every pixel must
// agree exactly. At levels 2 and 4 each channel may differ by the rounding of
// one pixel's worth of sub-samples summed at once instead of one by one (2 at
// level 2, 12 at level 4): the model sums every span's inner pixels the way
// the engine does, so anything beyond that is a sample in the wrong place
// (radial gradients get one ramp step more, see radialSlack).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/vectorengine/enginefixture.h"
#include "tests/vectorengine/model/coveragemodel.h"
#include "tests/vectorengine/model/modeledges.h"
#include "tests/vectorengine/randomscenes.h"

using namespace vectormodel;

namespace {

int32_t channelDifference(uint32_t a, uint32_t b) {
  int32_t worst = 0;
  for (int shift = 0; shift < 32; shift += 8)
    worst = std::max(worst, std::abs(int32_t(a >> shift & 0xFF) - int32_t(b >> shift & 0xFF)));
  return worst;
}

int32_t boundFor(int32_t level) { return level == 1 ? 0 : level == 2 ? 2 : 12; }

// Inside a span a radial gradient's ramp index follows the radius lazily
// from where it starts, and the engine starts it at the samples it visits:
// with anti-aliasing one sample a pixel inside a span. Its index may then be
// one off the model's, so the bound grows by the largest step between
// neighbouring ramp entries.
int32_t radialSlack(const Scene &s) {
  int32_t step = 0;
  for (const Fill &f : s.fills)
    if (f.kind == Fill::Radial)
      for (size_t i = 1; i < f.ramp.size(); i++) step = std::max(step, channelDifference(f.ramp[i - 1], f.ramp[i]));
  return step;
}

// With VECTOR_DUMP=1 in the environment a failing scene prints a map: '.'
// nothing in both, '#' the same, 'e' only the engine drew, 'm' only the
// model, 'x' both but differently.
void dump(const std::vector<uint32_t> &engine, const std::vector<uint32_t> &model, int32_t width, int32_t bound) {
  if (!std::getenv("VECTOR_DUMP")) return;
  for (size_t row = 0; row * width < model.size(); row++) {
    std::string line;
    for (int32_t x = 0; x < width; x++) {
      uint32_t e = engine[row * width + x], m = model[row * width + x];
      line += channelDifference(e, m) <= bound ? (m ? '#' : '.') : !m ? 'e' : !e ? 'm' : 'x';
    }
    std::printf("%s\n", line.c_str());
  }
}

class VectorModelFixture : public VectorEngineFixture {
 public:
  // Compares one scene; answers false after reporting the first difference.
  bool agrees(const Scene &scene, uint64_t seed) {
    std::string why;
    std::vector<uint32_t> engine = drawScene(scene, &why);
    if (engine.empty()) {
      ADD_FAILURE() << "seed " << seed << ": " << why << "\n" << describe(scene);
      return false;
    }
    EXPECT_EQ(engineFillValues(), fillValues(scene)) << "seed " << seed << ": fill objects placed elsewhere";
    std::vector<uint32_t> model = renderModel(scene);
    int32_t bound = boundFor(scene.level) + (scene.level > 1 ? radialSlack(scene) : 0);
    for (size_t i = 0; i < model.size(); i++) {
      if (channelDifference(engine[i], model[i]) <= bound) continue;
      dump(engine, model, scene.width, bound);
      ADD_FAILURE() << "seed " << seed << ": pixel " << i % scene.width << "," << i / scene.width << " engine "
                    << std::hex << engine[i] << " model " << model[i] << std::dec << "\n"
                    << describe(scene);
      return false;
    }
    return true;
  }
};

class VectorModelCompare : public VectorModelFixture, public testing::WithParamInterface<int32_t> {};

void compareRandomScenes(VectorModelFixture &f, SceneOptions options) {
  int failures = 0;
  for (uint64_t seed = 1; seed <= 150 && failures < 3; seed++) {
    Rng r(seed * 7919 + static_cast<uint64_t>(options.level));
    if (!f.agrees(randomScene(r, options), seed)) failures++;
  }
}

// Everything but what the engine still draws unlike its rules (see the
// disabled test below): strokes on curves.
TEST_P(VectorModelCompare, RandomScenesAgree) {
  SceneOptions options;
  options.level = GetParam();
  options.strokedCurves = false;
  compareRandomScenes(*this, options);
}

// Fails with the engine as it is: stroked curves are drawn up to a pixel from
// where the edge-stepping rules put them. Run with
// --gtest_also_run_disabled_tests.
TEST_P(VectorModelCompare, DISABLED_RandomScenesWithStrokedCurvesAgree) {
  SceneOptions options;
  options.level = GetParam();
  compareRandomScenes(*this, options);
}

INSTANTIATE_TEST_SUITE_P(Levels, VectorModelCompare, testing::Values(1, 2, 4),
                         [](const testing::TestParamInfo<int32_t> &info) {
                           return "Level" + std::to_string(info.param);
                         });

// Scenes made to reach the places where the engine's rules are easy to get
// wrong, each at every level.
Scene blank(int32_t width, int32_t height) {
  Scene s;
  s.width = width, s.height = height;
  s.clip[0] = 0, s.clip[1] = width, s.clip[2] = 0, s.clip[3] = height;
  return s;
}
Fill colour(uint32_t argb) {
  Fill f;
  f.colour = argb;
  return f;
}
Shape shape(Shape::Kind kind, std::vector<Pt> points, int fill, int32_t depth, int32_t width = 0, int lineFill = -1) {
  Shape s;
  s.kind = kind, s.points = std::move(points), s.fill = fill, s.depth = depth, s.lineWidth = width;
  s.lineFill = lineFill;
  return s;
}

struct HandScene {
  const char *name;
  Scene (*make)();
};

const HandScene HandScenes[] = {
    {"a curve whose ends lie right of the clip bulges into it",
     [] {
       Scene s = blank(60, 40);
       s.clip[1] = 30;
       s.fills = {colour(0xFF2040C0)};
       s.shapes = {shape(Shape::BezierShape, {{40, 5}, {0, 20}, {40, 35}, {40, 35}, {40, 35}, {40, 5}}, 0, 0)};
       return s;
     }},
    {"strokes that begin above the clip",
     [] {
       Scene s = blank(60, 50);
       s.clip[2] = 20;
       s.fills = {colour(0xFFE0E0E0), colour(0xFF800000)};
       s.shapes = {shape(Shape::Polygon, {{5, 5}, {55, 12}, {40, 45}, {5, 5}}, 0, 0, 4, 1),
                   shape(Shape::Rect, {{10, 2}, {30, 30}}, -1, 1, 3, 1)};
       return s;
     }},
    {"a ramp of one colour",
     [] {
       Scene s = blank(40, 20);
       Fill g;
       g.kind = Fill::Linear, g.ramp = {0xFF336699}, g.origin = {10, 0}, g.direction = {12, 3}, g.normal = {-3, 12};
       s.fills = {g};
       s.shapes = {shape(Shape::Rect, {{2, 2}, {38, 18}}, 0, 0)};
       return s;
     }},
    {"an external fill stroked over a colour, ending inside spans",
     [] {
       Scene s = blank(50, 40);
       Fill image;
       image.kind = Fill::External;
       s.fills = {colour(0xFF10A010), image};
       s.shapes = {shape(Shape::Rect, {{4, 4}, {46, 36}}, 0, 0),
                   shape(Shape::Polygon, {{8, 2}, {30, 38}, {44, 6}}, -1, 2, 3, 1),
                   shape(Shape::Polygon, {{12, 12}, {30, 14}, {22, 30}, {12, 12}}, 1, 1, 2, 0)};
       return s;
     }},
    {"an edge that starts far above the destination",
     [] {
       Scene s = blank(40, 40);
       s.fills = {colour(0xFFC08000)};
       s.shapes = {shape(Shape::Polygon, {{4, -3000}, {36, 38}, {2, 39}, {4, -3000}}, 0, 0)};
       return s;
     }},
    {"a filled oval closes on the line above its middle",
     [] {
       Scene s = blank(64, 16);
       s.fills = {colour(0xFF00FF00)};
       s.shapes = {shape(Shape::Oval, {{27, 4}, {45, 12}}, 0, 0)};
       return s;
     }},
    {"a border width is converted through the edge transform",
     [] {
       Scene s = blank(27, 20);
       s.hasTransform = true;
       float t[6] = {0.5f, 0.25f, 0.5f, 0, 0.75f, 0};
       std::copy(t, t + 6, s.transform);
       s.fills = {colour(0xFF00FF00)};
       s.shapes = {shape(Shape::Rect, {{14, -1}, {34, 17}}, -1, 0, 3, 0)};
       return s;
     }},
};

// What the engine draws unlike its rules, each fault alone. Fails with the
// engine as it is; run with --gtest_also_run_disabled_tests.
const HandScene EngineFaultScenes[] = {
    {"a stroke on the second piece of a curve split where it turns in x",
     [] {
       Scene s = blank(30, 24);
       s.fills = {colour(0xFF00FF00)};
       s.shapes = {shape(Shape::BezierShape, {{4, 2}, {20, 4}, {12, 20}}, -1, 0, 2, 0)};
       return s;
     }},
};

class VectorModelHandScenes : public VectorModelFixture, public testing::WithParamInterface<int32_t> {
 protected:
  template <size_t N>
  void compare(const HandScene (&scenes)[N]) {
    for (const HandScene &h : scenes) {
      SCOPED_TRACE(h.name);
      Scene s = h.make();
      s.level = GetParam();
      agrees(s, 0);
    }
  }
};

TEST_P(VectorModelHandScenes, Agree) { compare(HandScenes); }
TEST_P(VectorModelHandScenes, DISABLED_EngineFaultsAgree) { compare(EngineFaultScenes); }

INSTANTIATE_TEST_SUITE_P(Levels, VectorModelHandScenes, testing::Values(1, 2, 4),
                         [](const testing::TestParamInfo<int32_t> &info) {
                           return "Level" + std::to_string(info.param);
                         });

}  // namespace
