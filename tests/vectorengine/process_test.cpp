// The state machine: external edges and fills answered as the image
// answers them, by the render primitives and step by step; an interrupted
// span resumed after a merge; every primitive in every state; and buffers
// too small at every point, grown and resumed.
#include <map>

#include "tests/vectorengine/vectorfixture.h"

namespace {

constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu, Green = 0xFF00FF00u;

// Shared scene and the image's side of it: the engine only has external edges and fills registered
// with it, and the functions from image() supply their positions and pixels on request. Both edgeX
// and computed are pure functions of line and column, so the answers handed in and the pixels
// expected later come from the same formulas, and nothing is remembered between lines.
class ProcessTest : public VectorFixture {
 protected:
  // Two image-computed edges, x = 3 + (y - 2) / 2 and x = 9 + (y - 2), over
  // rows 2-6, the area between them in `fill`.
  static int32_t edgeX(int32_t id, int32_t y) { return id == 1 ? 3 + (y - 2) / 2 : 9 + (y - 2); }
  // The fill is the last argument of the first edge but the one before it on the second, so it is
  // turned on at the left edge and off at the right one. The order of the two arguments decides
  // which side of an edge is painted.
  void addExternalEdges(uint32_t fill, int32_t y = 2) {
    ASSERT_TRUE(prim("primitiveRegisterExternalEdge", {smallIntFor(1), smallIntFor(0), smallIntFor(y), smallIntFor(0),
                                                       smallIntFor(0), fillValue(fill)}));
    ASSERT_TRUE(prim("primitiveRegisterExternalEdge", {smallIntFor(2), smallIntFor(0), smallIntFor(y), smallIntFor(0),
                                                       fillValue(fill), smallIntFor(0)}));
  }
  // Answers the primitive's result, which serves as the fill argument of later shapes; it has to
  // be read before another primitive replaces it. The check is an EXPECT because gtest's ASSERT
  // macros can't be used in a function that returns a value.
  int32_t externalFill(int32_t id) {
    EXPECT_TRUE(prim("primitiveRegisterExternalFill", {smallIntFor(id)}));
    return intResult();
  }
  // Column and line go into separate bytes, so a pixel taken from a neighbouring place has another
  // colour: (21, 3) gives 0xFF001503.
  static uint32_t computed(int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(x) << 8 | y; }
  Image image() {
    Image i;
    i.startEdge = [](oop d) {
      int32_t y = slot(d, 2);
      setSlot(d, 1, edgeX(slot(d, 0), y)), setSlot(d, 2, y), setSlot(d, 4, 5);
    };
    // The x is worked out afresh from the line in slot 2 rather than moved on from the last x, so
    // an entry carrying the wrong line shows up as a displaced edge.
    i.stepEdge = [](oop d) { setSlot(d, 1, edgeX(slot(d, 0), slot(d, 2))); };
    // Answers one colour for each x from left up to but not including right. Id 5 is plain blue
    // for the stroke test; other ids get the position-dependent colour.
    i.fill = [](int32_t id, int32_t left, int32_t right, int32_t y) {
      std::vector<uint32_t> px;
      for (int32_t x = left; x < right; x++) px.push_back(id == 5 ? Blue : computed(x, y));
      return px;
    };
    return i;
  }
  void expectExternalScene() {
    for (int32_t y = 0; y < height; y++)
      for (int32_t x = 0; x < width; x++) {
        uint32_t expected = 0;
        if (y >= 2 && y < 7 && x >= edgeX(1, y) && x < edgeX(2, y)) expected = Red;
        if (y >= 2 && y < 7 && x >= 20 && x < 26) expected = computed(x, y);
        ASSERT_EQ(at(x, y), expected) << x << "," << y;
      }
  }
  void addExternalScene() {
    addExternalEdges(Red);
    int32_t fill = externalFill(77);
    ASSERT_TRUE(prim("primitiveAddRect", {pointOf(20, 2), pointOf(26, 7), smallIntFor(fill), smallIntFor(0),
                                          smallIntFor(0)}));
  }
};

TEST_F(ProcessTest, ExternalEdgesAndFillsThroughTheRenderPrimitives) {
  for (const char *primitive : {"primitiveRenderImage", "primitiveRenderScanline"}) {
    // A new engine for each primitive: the first rendering leaves the old one completed, and
    // shapes can be added in state 0 only.
    makeEngine(32, 10);
    addExternalScene();
    ASSERT_EQ(renderWith(image(), primitive), 0) << primitive;
    expectExternalScene();
  }
}

TEST_F(ProcessTest, ExternalEdgesAndFillsStepByStep) {
  makeEngine(32, 10);
  addExternalScene();
  ASSERT_TRUE(stepThrough(image()));
  // State 8 is the completed state, so the steps went through every line and did not merely stop
  // early.
  EXPECT_EQ(state(), 8);
  expectExternalScene();
}

// A stroke drawn by the image inside a red span: after its pixels are
// merged the rest of the span, right of the stroke, is still red.
TEST_F(ProcessTest, SpanResumesAfterAnExternalFill) {
  makeEngine(16, 8);
  int32_t stroke = externalFill(5);
  ASSERT_TRUE(prim("primitiveAddRect", {pointOf(2, 2), pointOf(14, 6), fillValue(Red), smallIntFor(0), smallIntFor(0)}));
  // Two points and no fill make a bare vertical stroke. Width 2 around x = 7 covers pixels 6 and
  // 7, splitting the red span into 2 to 5 and 8 to 13.
  ASSERT_TRUE(prim("primitiveAddPolygon", {arrayOf({pointOf(7, 0), pointOf(7, 8)}), smallIntFor(2), smallIntFor(0),
                                           smallIntFor(2), smallIntFor(stroke)}));
  ASSERT_EQ(renderWith(image()), 0);
  for (int32_t y = 2; y < 6; y++)
    for (int32_t x = 0; x < 16; x++) {
      uint32_t expected = x >= 6 && x < 8 ? Blue : x >= 2 && x < 14 ? Red : 0u;
      EXPECT_EQ(at(x, y), expected) << x << "," << y;
    }
  EXPECT_EQ(at(6, 0), Blue);
  EXPECT_EQ(at(8, 0), 0u);
}

// Pixels the image computes are accumulated sample by sample: at level 1
// an external fill answering white draws what a white fill draws; at 2 and
// 4 a covered pixel sums its 4 or 16 samples of white to FC or F0.
TEST_F(ProcessTest, MergedPixelsAccumulateSampleBySample) {
  // Indexed by level, so entries 0 and 3 are only padding. Each sample adds its share of 255
  // rounded down: 4 times 63 is 252 (FC) at level 2, 16 times 15 is 240 (F0) at level 4.
  const uint32_t covered[5] = {0, 0xFFFFFFFFu, 0xFCFCFCFCu, 0, 0xF0F0F0F0u};
  for (int32_t level : {1, 2, 4}) {
    std::vector<uint32_t> images[2];
    for (int external = 0; external < 2; external++) {
      makeEngine(32, 24);
      ASSERT_TRUE(prim("primitiveSetAALevel", {smallIntFor(level)}));
      // Registered in both rounds, even where the plain colour is used, so that the two engines
      // differ only in the oval's fill.
      int32_t fill = externalFill(7);
      oop fillArg = external ? smallIntFor(fill) : fillValue(0xFFFFFFFFu);
      ASSERT_TRUE(prim("primitiveAddOval", {pointOf(2, 2), pointOf(29, 21), fillArg, smallIntFor(0), smallIntFor(0)}));
      Image white = image();
      white.fill = [](int32_t, int32_t left, int32_t right, int32_t) {
        return std::vector<uint32_t>(static_cast<size_t>(right - left), 0xFFFFFFFFu);
      };
      ASSERT_EQ(renderWith(white), 0);
      images[external] = pixels(dest);
    }
    // Only level 1 can be compared whole. At level 4 a plain span sums its inner pixels with a
    // finer mask, giving FC where merged pixels give F0.
    if (level == 1) {
      EXPECT_EQ(images[0], images[1]);
    }
    // Pixel (15, 11) lies at the middle of the oval, so all its samples are covered at every
    // level.
    EXPECT_EQ(images[1][11 * 32 + 15], covered[level]) << "level " << level;
    EXPECT_EQ(images[1][0], 0u);
  }
}

// Every primitive in every state: a primitive for another state fails with
// reason 2 and leaves the state; the readers work in any state.
class StateTest : public ProcessTest {
 protected:
  // An engine brought to `target` by the step-by-step primitives over a
  // scene of two external edges filled by an external fill.
  void reach(int32_t target) {
    makeEngine(16, 8);
    addExternalEdges(static_cast<uint32_t>(externalFill(9)), 1);
    Image i = image();
    // A false answer means that an entry was handed out and the image must deal with it; true
    // means that none is left. An ASSERT in here leaves only the lambda, so the state check at the
    // end of reach catches a walk that went astray.
    auto step = [&](const char *name, oop data, bool expected) {
      ASSERT_TRUE(data ? prim(name, {data}) : prim(name)) << name;
      if (data) {
        ASSERT_EQ(boolResult(), expected) << name;
      }
    };
    if (target == 8) {
      ASSERT_TRUE(prim("primitiveAbortProcessing"));
      return;
    }
    if (target >= 1) {
      ASSERT_TRUE(prim("primitiveInitializeProcessing"));
    }
    // The stages build on each other: each target runs all the steps of the lower ones first.
    if (target >= 2) step("primitiveNextGlobalEdgeEntry", edgeData, false);
    if (target >= 3) {
      // Adding the edge returns the engine from state 2 to 1, the only state in which the next
      // edge can be asked for. Both edges must be added before the answer true leads to state 3.
      i.startEdge(edgeData);
      ASSERT_TRUE(prim("primitiveAddActiveEdgeEntry", {edgeData}));
      step("primitiveNextGlobalEdgeEntry", edgeData, false);
      i.startEdge(edgeData);
      ASSERT_TRUE(prim("primitiveAddActiveEdgeEntry", {edgeData}));
      step("primitiveNextGlobalEdgeEntry", edgeData, true);
    }
    if (target >= 4) step("primitiveNextFillEntry", fillData, false);
    if (target >= 5) {
      // The pending fill has to be answered and merged first, which takes the engine from state 4
      // back to 3; asking again then finds no more fills and leads to 5.
      ASSERT_TRUE(answerFill(i));
      step("primitiveNextFillEntry", fillData, true);
    }
    if (target >= 6) {
      ASSERT_TRUE(prim("primitiveDisplaySpanBuffer"));
    }
    if (target >= 7) step("primitiveNextActiveEdgeEntry", edgeData, false);
    ASSERT_EQ(state(), target);
  }
};

// The arguments are a function of the fixture because the table is built without one, while
// edgeData and fillData belong to the running test.
struct Call {
  const char *name;
  std::vector<int32_t> states;  // empty: any state
  std::function<std::vector<oop>(VectorFixture &)> args;
};

std::vector<Call> engineCalls() {
  auto none = [](VectorFixture &) { return std::vector<oop>{}; };
  auto edge = [](VectorFixture &f) { return std::vector<oop>{f.edgeData}; };
  auto fill = [](VectorFixture &f) { return std::vector<oop>{f.fillData}; };
  auto words9 = [](VectorFixture &) { return std::vector<oop>{VectorFixture::bitmap(9)}; };
  auto point = [](VectorFixture &) { return std::vector<oop>{VectorFixture::pointOf(1, 1)}; };
  auto shape = [](VectorFixture &) {
    return std::vector<oop>{VectorFixture::pointOf(1, 1), VectorFixture::pointOf(5, 5), VectorFixture::fillValue(Red),
                            smallIntFor(0), smallIntFor(0)};
  };
  auto polygon = [](VectorFixture &) {
    return std::vector<oop>{VectorFixture::arrayOf({VectorFixture::pointOf(1, 1), VectorFixture::pointOf(5, 5)}),
                            smallIntFor(2), VectorFixture::fillValue(Red),
                            smallIntFor(0), smallIntFor(0)};
  };
  auto one = [](int32_t v) { return [v](VectorFixture &) { return std::vector<oop>{smallIntFor(v)}; }; };
  // Rendering may take over in any state but 2, 4 and 7, where an edge or fill handed to the image
  // still awaits its answer.
  const std::vector<int32_t> zero = {0}, render = {0, 1, 3, 5, 6, 8};
  return {
      {"primitiveSetAALevel", zero, one(2)},
      {"primitiveGetAALevel", {}, none},
      {"primitiveSetClipRect", zero, [](VectorFixture &) { return std::vector<oop>{VectorFixture::rect(0, 0, 8, 8)}; }},
      {"primitiveGetClipRect", {}, [](VectorFixture &) { return std::vector<oop>{VectorFixture::rect(0, 0, 1, 1)}; }},
      {"primitiveSetOffset", zero, point},
      {"primitiveGetOffset", {}, none},
      {"primitiveSetEdgeTransform", zero, [](VectorFixture &) { return std::vector<oop>{nilOop}; }},
      {"primitiveSetColorTransform", zero, [](VectorFixture &) { return std::vector<oop>{nilOop}; }},
      {"primitiveSetDepth", zero, one(3)},
      {"primitiveGetDepth", {}, none},
      {"primitiveNeedsFlush", {}, none},
      {"primitiveNeedsFlushPut", {}, [](VectorFixture &) { return std::vector<oop>{VectorFixture::boolean(false)}; }},
      {"primitiveGetFailureReason", {}, none},
      {"primitiveGetCounts", {}, words9},
      {"primitiveGetTimes", {}, words9},
      {"primitiveGetBezierStats", {}, words9},
      {"primitiveFinishedProcessing", {}, none},
      {"primitiveAddLine", zero,
       [](VectorFixture &) {
         return std::vector<oop>{VectorFixture::pointOf(1, 1), VectorFixture::pointOf(5, 5),
                                 VectorFixture::fillValue(Red), smallIntFor(0)};
       }},
      {"primitiveAddRect", zero, shape},
      {"primitiveAddOval", zero, shape},
      {"primitiveAddPolygon", zero, polygon},
      {"primitiveRegisterExternalFill", zero, one(4)},
      {"primitiveInitializeProcessing", zero, none},
      {"primitiveNextGlobalEdgeEntry", {1}, edge},
      {"primitiveAddActiveEdgeEntry", {2}, edge},
      {"primitiveNextFillEntry", {3}, fill},
      {"primitiveMergeFillFrom", {4}, [](VectorFixture &f) { return std::vector<oop>{VectorFixture::bitmap(16), f.fillData}; }},
      {"primitiveDisplaySpanBuffer", {5}, none},
      {"primitiveNextActiveEdgeEntry", {6, 8}, edge},
      {"primitiveChangedActiveEdgeEntry", {7}, edge},
      {"primitiveRenderScanline", render, [](VectorFixture &f) { return std::vector<oop>{f.edgeData, f.fillData}; }},
      {"primitiveRenderImage", render, [](VectorFixture &f) { return std::vector<oop>{f.edgeData, f.fillData}; }},
  };
}

TEST_F(StateTest, EveryPrimitiveInEveryState) {
  for (int32_t s = 0; s <= 8; s++) {
    for (const Call &c : engineCalls()) {
      bool allowed = c.states.empty() || std::find(c.states.begin(), c.states.end(), s) != c.states.end();
      if (allowed && !c.states.empty() && s != 8) continue;  // the work itself is tested elsewhere
      // Reached anew for every call, as the call before may have changed the state.
      reach(s);
      // A fatal failure in reach ends only reach, so without this test the call would be judged in
      // the wrong state.
      if (HasFatalFailure()) return;
      bool ok = prim(c.name, c.args(*this));
      if (allowed) {
        EXPECT_TRUE(ok) << c.name << " in state " << s;
        if (c.states.empty()) {
          EXPECT_EQ(state(), s) << c.name << " changed state " << s;
        }
      } else {
        EXPECT_FALSE(ok) << c.name << " in state " << s;
        // Asked directly after the failed call, because the next primitive that succeeds resets
        // the reason to 0.
        EXPECT_EQ(failureReason(), 2) << c.name << " in state " << s;
        EXPECT_EQ(state(), s) << c.name << " changed state " << s;
      }
    }
  }
}

TEST_F(StateTest, NextActiveEdgeEntryWhenCompletedAnswersTrue) {
  reach(8);
  ASSERT_TRUE(prim("primitiveNextActiveEdgeEntry", {edgeData}));
  EXPECT_TRUE(boolResult());
  EXPECT_EQ(state(), 8);
}

TEST_F(StateTest, AbortCompletesFromAnyState) {
  // Includes 8, so aborting an engine that is already completed must succeed as well.
  for (int32_t s = 0; s <= 8; s++) {
    reach(s);
    ASSERT_TRUE(prim("primitiveAbortProcessing"));
    EXPECT_EQ(state(), 8);
    ASSERT_TRUE(prim("primitiveFinishedProcessing"));
    EXPECT_TRUE(boolResult());
  }
}

TEST_F(StateTest, FailureReasonIsThatOfTheFailedCall) {
  reach(1);
  EXPECT_FALSE(prim("primitiveAddLine", {pointOf(0, 0), pointOf(4, 4), fillValue(Red), smallIntFor(0)}));
  EXPECT_EQ(failureReason(), 2);
  // The second reading shows that asking for the reason does not clear it.
  EXPECT_EQ(failureReason(), 2);
  ASSERT_TRUE(prim("primitiveGetAALevel"));
  EXPECT_EQ(failureReason(), 0);
}

// A scene of strokes, curves, overlapping and gradient fills, rendered once
// in a buffer with room to spare and once in one that grows a few words at
// a time: every stop for room must resume to the same pixels.
class RoomTest : public ProcessTest {
 protected:
  void addScene() {
    oop ramp = wordObject({Red, Green, Blue, 0xFFFFFF00u});
    ASSERT_TRUE(add("primitiveSetAALevel", {smallIntFor(2)}));
    ASSERT_TRUE(add("primitiveAddGradientFill", {ramp, pointOf(4, 4), pointOf(30, 0), pointOf(0, 30), boolean(false)}));
    // Read before the next add, whose own result would replace it.
    int32_t gradient = intResult();
    ASSERT_TRUE(add("primitiveAddOval", {pointOf(2, 3), pointOf(36, 28), smallIntFor(gradient), smallIntFor(3),
                                         fillValue(Blue)}));
    ASSERT_TRUE(add("primitiveSetDepth", {smallIntFor(1)}));
    ASSERT_TRUE(add("primitiveAddRect", {pointOf(10, 8), pointOf(30, 20), fillValue(Red), smallIntFor(2),
                                         fillValue(Green)}));
    std::vector<oop> pts = {pointOf(5, 30), pointOf(20, 2), pointOf(35, 30), pointOf(5, 30)};
    ASSERT_TRUE(prim("primitiveNeedsFlushPut", {boolean(false)}));
    ASSERT_TRUE(add("primitiveAddPolygon", {arrayOf(pts), smallIntFor(4), fillValue(0x80FFFFFFu), smallIntFor(1),
                                            fillValue(Red)}));
  }
  std::vector<uint32_t> render(uint32_t bufferWords, uint32_t step, int32_t *stops) {
    makeEngine(40, 32, bufferWords, 3);
    addGrowth = step;
    addScene();
    *stops = 0;
    // A result of 1 means stopped for lack of room: the buffer grows and the same primitive is
    // called again to resume. The limit keeps an engine that never gets on from looping for ever,
    // and the state check below then fails.
    for (int calls = 0; calls < 100000; calls++) {
      EXPECT_TRUE(prim("primitiveRenderImage", {edgeData, fillData}));
      if (intResult() != 1) break;
      ++*stops;
      growBuffer(step);
    }
    EXPECT_EQ(state(), 8);
    return pixels(dest);
  }
};

TEST_F(RoomTest, StopsForRoomResumeToTheSameImage) {
  int32_t stops;
  std::vector<uint32_t> roomy = render(1 << 16, 0, &stops);
  // Makes sure that the reference image really was drawn without a stop.
  EXPECT_EQ(stops, 0);
  std::vector<uint32_t> tight = render(256, 2, &stops);
  EXPECT_GT(stops, 10);
  EXPECT_EQ(roomy, tight);
  // Of the 1280 pixels more than 100 must stay untouched, so that a fill running across the whole
  // picture in both renderings does not pass as agreement.
  EXPECT_GT(std::count(roomy.begin(), roomy.end(), 0u), 100);
}

// An adding primitive that runs out of room adds nothing at all.
TEST_F(RoomTest, AddingWithoutRoomLeavesTheBufferAsItWas) {
  makeEngine(16, 16, 256);
  std::vector<int32_t> before(words(), words() + 256);
  EXPECT_FALSE(prim("primitiveAddOval", {pointOf(0, 0), pointOf(15, 15), fillValue(Red), smallIntFor(0),
                                         smallIntFor(0)}));
  EXPECT_EQ(failureReason(), 1);
  // Still the four words of an engine without shapes: no segment of the oval was left behind.
  EXPECT_EQ(objectUsed(), 4);
  EXPECT_EQ(word(10), 256);
  growBuffer(512);
  EXPECT_TRUE(prim("primitiveAddOval", {pointOf(0, 0), pointOf(15, 15), fillValue(Red), smallIntFor(0),
                                        smallIntFor(0)}));
  // At least 260 words: the first four and sixteen for each of the oval's sixteen curve segments.
  // That is more than the original 256 words could hold, whatever else they contain.
  EXPECT_GT(objectUsed(), 4 + 16 * 16 - 1);
}

TEST_F(RoomTest, CopyIntoABufferOfTheSameSizeChangesNothing) {
  makeEngine(16, 16);
  ASSERT_TRUE(add("primitiveAddRect", {pointOf(1, 1), pointOf(9, 9), fillValue(Red), smallIntFor(0), smallIntFor(0)}));
  std::vector<int32_t> before(words(), words() + fieldCountOf(buffer()));
  growBuffer(0);
  // words() is called again because growBuffer has put another buffer in place; the whole of it is
  // compared, not just the part in use.
  EXPECT_EQ(std::vector<int32_t>(words(), words() + fieldCountOf(buffer())), before);
}

}  // namespace
