// Work buffers, engine objects and arguments the image got wrong: a broken
// header or table fails every engine primitive without touching the
// buffer; damaged words the engine can bound are bounded, so rendering
// still ends; nothing reads or writes outside an object.
#include <random>

#include "tests/vectorengine/vectorfixture.h"

namespace {

// The tests spoil a buffer, an engine object or a primitive's arguments and check that the
// primitives fail or still finish. For the buffer tests liveEngine builds a fresh, partly rendered
// scene, the test overwrites words of it through words(), and primitives then run on the result.
// Damage that must be refused is checked by comparing snapshots of the whole buffer, and damage
// that is bounded by rendering to the end. Since damage stays in a buffer, a new engine is made
// before each spoiled case.
constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu;

class HostileTest : public VectorFixture {
 protected:
  // A scene of lines, strokes, curves and a gradient, rendered one scan
  // line in so that the edge tables are live (state 1).
  void liveEngine() {
    makeEngine(24, 16, 8192);
    ASSERT_TRUE(prim("primitiveSetAALevel", {smallIntFor(2)}));
    ASSERT_TRUE(prim("primitiveAddGradientFill", {wordObject({Red, Blue}), pointOf(0, 0), pointOf(20, 0),
                                                  pointOf(0, 20), boolean(false)}));
    // Read at once, because intResult answers for the latest primitive and the calls below would
    // replace the gradient's index.
    int32_t g = intResult();
    ASSERT_TRUE(prim("primitiveAddOval", {pointOf(1, 1), pointOf(22, 15), smallIntFor(g), smallIntFor(2),
                                          fillValue(Blue)}));
    ASSERT_TRUE(prim("primitiveAddRect", {pointOf(4, 3), pointOf(12, 12), fillValue(Red), smallIntFor(1),
                                          fillValue(Blue)}));
    // All shapes have to be added before this call, which starts the processing and leaves entries
    // in the edge tables for the tests to damage.
    ASSERT_TRUE(prim("primitiveRenderScanline", {edgeData, fillData}));
    ASSERT_EQ(state(), 1);
  }
  // Copies every field of the buffer and not just the used part, so that a stray write into the
  // free space shows up in a comparison as well.
  std::vector<int32_t> snapshot() const { return std::vector<int32_t>(words(), words() + fieldCountOf(buffer())); }
};

// One way to damage a live buffer. A word of 0 or more is an index into the buffer; -1 stands for
// the first edge table entry and -2 for the first active edge entry, whose places depend on the
// scene. The value is a function because some bad values are relative to the buffer, such as its
// size plus one.
struct Spoil {
  const char *what;
  int32_t word;
  std::function<int32_t(const HostileTest &)> value;
};

// Bound to a number with std::bind, this gives fixed values the same signature as those computed
// from the buffer.
int32_t constant(int32_t v, const HostileTest &) { return v; }

// Each makes the buffer unusable; every engine primitive must fail on it
// and leave it as it was.
TEST_F(HostileTest, BrokenHeadersAndTablesFailWithoutTouchingTheBuffer) {
  using namespace std::placeholders;
  auto n = [](const HostileTest &t) { return static_cast<int32_t>(fieldCountOf(t.buffer())); };
  const Spoil spoils[] = {
      {"magic", 0, std::bind(constant, 0x57627567, _1)},
      {"size", 1, [n](const HostileTest &t) { return n(t) + 1; }},
      {"object start", 8, std::bind(constant, 129, _1)},
      {"state", 2, std::bind(constant, 9, _1)},
      {"negative state", 2, std::bind(constant, -1, _1)},
      {"object used small", 9, std::bind(constant, 3, _1)},
      {"object used past the buffer", 9, n},
      {"object used huge", 9, std::bind(constant, 0x7FFFFFFF, _1)},
      {"edge table used", 12, n},
      {"negative active used", 14, std::bind(constant, -1, _1)},
      {"buffer top past the end", 10, [n](const HostileTest &t) { return n(t) + 3; }},
      {"buffer top inside the tables", 10, std::bind(constant, 130, _1)},
      {"edge cursor past its table", 11, [](const HostileTest &t) { return t.word(12) + 1; }},
      {"negative active cursor", 13, std::bind(constant, -1, _1)},
      {"edge entry inside an object", -1, [](const HostileTest &t) { return t.words()[128 + t.word(9)] + 1; }},
      {"edge entry past the objects", -1, [](const HostileTest &t) { return t.word(9) + 2; }},
      {"edge entry on a fill", -1, std::bind(constant, 0, _1)},
      {"active entry negative", -2, std::bind(constant, -16, _1)},
  };
  const char *primitives[] = {"primitiveRenderImage", "primitiveNextGlobalEdgeEntry", "primitiveGetAALevel",
                              "primitiveAbortProcessing", "primitiveFinishedProcessing"};
  for (const Spoil &s : spoils)
    for (const char *p : primitives) {
      // A new scene for each pair, 18 spoils by 5 primitives, so no failure can be left over from
      // an earlier spoil.
      liveEngine();
      // An ASSERT inside liveEngine only returns from liveEngine, so the test has to stop itself
      // here.
      if (HasFatalFailure()) return;
      // The tables follow the objects: these start at word 128 and take word 9 words, the edge
      // table takes the next word 12 words, and the active edges come after it.
      int32_t at = s.word == -1 ? 128 + word(9) : s.word == -2 ? 128 + word(9) + word(12) : s.word;
      // With no active edge the spoiled word would lie behind the table, where it would prove
      // nothing.
      if (s.word == -2) {
        ASSERT_GT(word(14), 0);
      }
      words()[at] = s.value(*this);
      // Taken after the damage, so the comparison also shows that the primitive did not repair the
      // spoiled word.
      std::vector<int32_t> before = snapshot();
      // Each primitive gets the arguments it takes, so that a wrong argument count cannot be the
      // cause of the failure.
      bool ok = std::string(p) == "primitiveRenderImage" ? prim(p, {edgeData, fillData})
                : std::string(p) == "primitiveNextGlobalEdgeEntry" ? prim(p, {edgeData})
                                                                   : prim(p);
      EXPECT_FALSE(ok) << s.what << " with " << p;
      EXPECT_EQ(snapshot(), before) << s.what << " with " << p;
    }
}

// Words the engine derives again or bounds: the image still completes.
TEST_F(HostileTest, DamagedDerivedWordsAreBounded) {
  const std::pair<int32_t, int32_t> spoils[] = {
      {33, 0x7FFFFFFF}, {32, -5}, {34, 0x40000000}, {35, 0x7FFFFFFF}, {36, -100}, {37, 1 << 30},
      {38, INT32_MIN}, {39, INT32_MAX}, {42, -1000}, {43, 1 << 30}, {44, INT32_MIN}, {45, INT32_MAX},
      {48, 77}, {49, 31}, {50, -3}, {51, 0}, {52, 0x7FFFFFFF}, {88, INT32_MIN}, {88, INT32_MAX}, {113, INT32_MAX},
  };
  for (const auto &s : spoils) {
    liveEngine();
    if (HasFatalFailure()) return;
    words()[s.first] = s.second;
    // Rendering resumes from the second scan line with the damaged word in place. A reason of 0
    // together with state 8 means the image was completed, not merely that the call returned.
    int32_t reason = renderImage();
    EXPECT_EQ(reason, 0) << "word " << s.first << " = " << s.second;
    EXPECT_EQ(state(), 8) << "word " << s.first;
  }
}

// Random words anywhere in the live buffer, then every stepping and
// rendering primitive: whatever they answer, they answer.
TEST_F(HostileTest, RandomDamageNeverEscapesTheBuffer) {
  // A fixed seed gives the same damage and the same calls on each run, so a failing trial can be
  // repeated.
  std::mt19937 rng(23);
  const char *primitives[] = {"primitiveRenderImage", "primitiveNextGlobalEdgeEntry", "primitiveNextFillEntry",
                              "primitiveDisplaySpanBuffer", "primitiveNextActiveEdgeEntry",
                              "primitiveAddActiveEdgeEntry", "primitiveChangedActiveEdgeEntry"};
  for (int trial = 0; trial < 300; trial++) {
    liveEngine();
    if (HasFatalFailure()) return;
    // Measured before the damage, which may hit words 9, 12 or 14 themselves. The 8 extra words
    // reach just behind the active edges.
    int32_t used = 128 + word(9) + word(12) + word(14) + 8;
    for (int k = 0; k < 1 + trial % 4; k++) {
      int32_t at = static_cast<int32_t>(rng() % static_cast<uint32_t>(used));
      // Four kinds of damage: any 32-bit value, a small number from -8 to 55, one flipped bit, or
      // a number below used, which can pass for a plausible index and so get past simple range
      // checks.
      uint32_t kind = rng() % 4;
      words()[at] = kind == 0 ? static_cast<int32_t>(rng()) : kind == 1 ? static_cast<int32_t>(rng() % 64) - 8
                    : kind == 2 ? words()[at] ^ (1 << (rng() % 32))
                                : static_cast<int32_t>(rng() % static_cast<uint32_t>(used));
    }
    // The calls share one damaged buffer, so later ones also meet whatever the earlier ones left.
    // Their answers are ignored because success and failure are both allowed here.
    for (int call = 0; call < 60; call++) {
      // The 7 must stay equal to the length of primitives.
      const char *p = primitives[rng() % 7];
      std::string name(p);
      oop arg = name.find("Fill") != std::string::npos ? fillData : edgeData;
      if (name == "primitiveRenderImage")
        prim(p, {edgeData, fillData});
      else if (name == "primitiveDisplaySpanBuffer")
        prim(p);
      else
        prim(p, {arg});
    }
  }
  SUCCEED();
}

TEST_F(HostileTest, BadEngineObjectsFail) {
  makeEngine(8, 8);
  oop good = engine;
  // Each spoil breaks one thing. The 11-slot array, for instance, still gets the good engine's
  // buffer in slot 0, so only its length can be refused.
  const std::vector<std::function<void()>> spoils = {
      [&] { engine = smallIntFor(3); },
      [&] { engine = bitmap(12); },
      [&] { engine = arrayOf(std::vector<oop>(11, nilOop)), storePointer(engine, 0, fetchPointer(good, 0)); },
      [&] { storePointer(engine, 0, smallIntFor(1)); },
      [&] { storePointer(engine, 0, bitmap(255)); },
      [&] { storePointer(engine, 0, byteString(std::string(4096, 'x'))); },
  };
  for (const auto &spoil : spoils) {
    makeEngine(8, 8);
    // Renewed for each round, since the third spoil takes the buffer from it.
    good = engine;
    spoil();
    EXPECT_FALSE(prim("primitiveGetAALevel"));
    EXPECT_FALSE(prim("primitiveAddLine", {pointOf(0, 0), pointOf(4, 4), fillValue(Red), smallIntFor(0)}));
  }
  // Span, BitBlt and forms slots: the render primitives need all three.
  const std::vector<std::function<void()>> slots = {
      [&] { storePointer(engine, 1, arrayOf({})); },
      [&] { storePointer(engine, 1, smallIntFor(5)); },
      [&] { storePointer(engine, 2, nilOop); },
      [&] { storePointer(engine, 3, bitmap(2)); },
      [&] { storePointer(engine, 3, arrayOf({form(2, 2, 32)})); },
      [&] { storePointer(engine, 3, arrayOf({smallIntFor(1)})); },
  };
  for (const auto &spoil : slots) {
    makeEngine(8, 8);
    spoil();
    EXPECT_FALSE(prim("primitiveRenderImage", {edgeData, fillData}));
    // State 0 shows that the slots were checked before any processing began.
    EXPECT_EQ(state(), 0);
  }
  makeEngine(8, 8);
  // One data argument is bad at a time: an edge array that is too short, then a fill argument that
  // is no object.
  EXPECT_FALSE(prim("primitiveRenderImage", {arrayOf({smallIntFor(0)}), fillData}));
  EXPECT_FALSE(prim("primitiveRenderImage", {edgeData, smallIntFor(0)}));
}

TEST_F(HostileTest, BadShapeArgumentsFailAddingNothing) {
  makeEngine(8, 8);
  // Many rows miss a valid call narrowly: three words for two points are neither one nor two words
  // a point, four words do not fit the three points of one curve, and the transforms have 5 and 7
  // elements instead of 6 and 8.
  const std::vector<std::pair<const char *, std::vector<oop>>> calls = {
      {"primitiveAddLine", {smallIntFor(0), pointOf(4, 4), fillValue(Red), smallIntFor(0)}},
      {"primitiveAddLine", {arrayOf({smallIntFor(1), smallIntFor(2)}), pointOf(4, 4), fillValue(Red), smallIntFor(0)}},
      {"primitiveAddLine", {pointOf(0, 0), pointOf(4, 4), smallIntFor(-1), smallIntFor(0)}},
      {"primitiveAddLine", {pointOf(0, 0), pointOf(4, 4), fillValue(Red)}},
      {"primitiveAddPolygon", {wordObject({1, 2, 3}), smallIntFor(2), fillValue(Red), smallIntFor(0), smallIntFor(0)}},
      {"primitiveAddPolygon", {arrayOf({pointOf(0, 0), smallIntFor(4)}), smallIntFor(2), fillValue(Red),
                               smallIntFor(0), smallIntFor(0)}},
      {"primitiveAddPolygon", {wordObject({1, 2}), smallIntFor(-1), fillValue(Red), smallIntFor(0), smallIntFor(0)}},
      {"primitiveAddBezierShape", {wordObject({1, 2, 3, 4}), smallIntFor(1), fillValue(Red), smallIntFor(0),
                                   smallIntFor(0)}},
      {"primitiveAddRect", {pointOf(0, 0), pointOf(4, 4), fillValue(Red), nilOop, smallIntFor(0)}},
      {"primitiveAddOval", {pointOf(0, 0), pointOf(4, 4), fillValue(Red), smallIntFor(1), smallIntFor(500)}},
      {"primitiveSetEdgeTransform", {arrayOf(std::vector<oop>(5, smallIntFor(1)))}},
      {"primitiveSetEdgeTransform", {arrayOf(std::vector<oop>(6, nilOop))}},
      {"primitiveSetColorTransform", {bitmap(7)}},
      {"primitiveSetOffset", {arrayOf({smallIntFor(1), smallIntFor(2)})}},
      {"primitiveSetClipRect", {arrayOf({pointOf(0, 0)})}},
      {"primitiveRegisterExternalEdge", {smallIntFor(1), smallIntFor(0), smallIntFor(0), smallIntFor(0),
                                         smallIntFor(1 << 20), smallIntFor(0)}},
  };
  for (const auto &c : calls) {
    EXPECT_FALSE(prim(c.first, c.second)) << c.first;
    // The engine is not rebuilt between rows, so anything a refused call left behind would show
    // here. An engine without shapes has 4 object words in use.
    EXPECT_EQ(objectUsed(), 4) << c.first;
    EXPECT_EQ(word(16), 0) << c.first;
  }
}

}  // namespace
