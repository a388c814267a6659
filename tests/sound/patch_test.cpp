// The patch simulation against plain models on random grids, the cases the
// border and the colour mask make, and the sizes, deltas and shifts that
// 32-bit arithmetic would get wrong.
#include <random>

#include "tests/sound/soundfixture.h"

namespace {

// Runs the diffuse, evaporate and map primitives on word grids and compares what they write with a
// plain model or with numbers worked out by hand. Arguments follow a nil receiver, and the Boolean
// that comes back tells only whether the primitive succeeded. Results are read from the
// destination grid, or for evaporation from the grid itself. The two models repeat the 32-bit
// wrapping and the signed steps, so a change to a primitive's arithmetic must be made in its model
// too.
class PatchTest : public SoundFixture {
 protected:
  PatchTest() : SoundFixture("StarPlovexPlugin") {}

  bool diffuse(oop from, oop to, int32_t w, int32_t h, int32_t delta) {
    return call("primitiveDiffuseFromToWidthHeightDelta", {nilOop, from, to, integer(w), integer(h), integer(delta)});
  }
  bool map(oop grid, oop pixels, int32_t w, int32_t h, int32_t patch, int32_t flags, int32_t shift) {
    return call("primitiveMapFromToWidthHeightPatchSizeRgbFlagsShift",
                {nilOop, grid, pixels, integer(w), integer(h), integer(patch), integer(flags), integer(shift)});
  }
  // The fixed seed and a new fixture for each test give the same grids whatever order the tests
  // run in.
  std::mt19937 rng{87};
  Words randomGrid(size_t n, uint32_t below) {
    // Both bounds are inclusive, hence below - 1; below must not be 0, which would wrap to the
    // full range.
    std::uniform_int_distribution<uint32_t> d(0, below - 1);
    Words w(n);
    for (uint32_t &x : w) x = d(rng);
    return w;
  }
};

// The window summed cell by cell in 32-bit wrapping arithmetic.
Words diffuseModel(const Words &source, int w, int h, int64_t delta) {
  Words out(source.size());
  // Held in 64 bits: a delta of 2^30 - 1 gives nearly 2^62.
  int64_t area = (2 * delta + 1) * (2 * delta + 1);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) {
      uint32_t sum = 0;
      for (int64_t r = std::max<int64_t>(0, i - delta); r <= std::min<int64_t>(h - 1, i + delta); r++)
        for (int64_t c = std::max<int64_t>(0, j - delta); c <= std::min<int64_t>(w - 1, j + delta); c++)
          sum += source[r * w + c];
      // The wrapped sum is read as signed, so the division truncates toward zero and may be
      // negative. The divisor is the full window even where the border cuts it short.
      out[i * w + j] = static_cast<uint32_t>(static_cast<int32_t>(sum) / area);
    }
  return out;
}

TEST_F(PatchTest, DiffuseMatchesTheWindowModelOnRandomGrids) {
  struct Shape {
    int w, h, delta;
  } shapes[] = {{1, 1, 0}, {7, 5, 0}, {7, 5, 1}, {16, 9, 2}, {9, 16, 4}, {12, 12, 20}, {30, 3, 1}};
  // The ranges take sums from small positive ones to ones that wrap; delta 20 on 12x12 makes each
  // window cover the whole grid.
  for (const Shape &s : shapes)
    for (uint32_t range : {100u, 1u << 31, 0xFFFFFFFFu}) {
      Words source = randomGrid(size_t(s.w) * s.h, range);
      oop to = words(Words(source.size(), 0));
      ASSERT_TRUE(diffuse(words(source), to, s.w, s.h, s.delta));
      EXPECT_EQ(wordsOf(to), diffuseModel(source, s.w, s.h, s.delta)) << s.w << "x" << s.h << " by " << s.delta;
    }
}

TEST_F(PatchTest, DiffuseOfNinesWeighsTheBorderDown) {
  oop to = words(Words(16, 0));
  ASSERT_TRUE(diffuse(words(Words(16, 9)), to, 4, 4, 1));
  // The divisor is 9 throughout: a corner sums 4 cells, 36 / 9 = 4, an edge 6 cells, 54 / 9 = 6.
  EXPECT_EQ(wordsOf(to), (Words{4, 6, 6, 4, 6, 9, 9, 6, 6, 9, 9, 6, 4, 6, 6, 4}));
}

// A delta whose window area is far beyond 32 bits: finished at once, and
// divided by the true area, so the sum comes to 0. (For the last delta the
// area is 1 modulo 2^32.)
TEST_F(PatchTest, DiffuseWithAHugeDeltaEndsWithTheTrueArea) {
  for (int32_t delta : {1 << 15, (1 << 29) + 1, (1 << 30) - 1}) {
    oop to = words(Words(64, 5));
    ASSERT_TRUE(diffuse(words(Words(64, 1000)), to, 8, 8, delta)) << delta;
    // The sum is 64 * 1000 = 64000, less than any of these areas. The 5s put in beforehand show
    // that the zeros were written.
    EXPECT_EQ(wordsOf(to), Words(64, 0)) << delta;
  }
}

TEST_F(PatchTest, SizesMustAgreeInFullWidth) {
  struct Case {
    int32_t w, h;
    size_t size;
  } cases[] = {{65536, 65536, 0}, {-2, -3, 6}, {3, 3, 8}, {1 << 16, 1 << 15, 0}, {4, 0, 1}};
  // In 32 bits 65536 * 65536 wraps to 0 and would match the empty grid; -2 * -3 matches 6 though
  // neither side is valid.
  for (const Case &c : cases) {
    oop to = words(Words(c.size, 7));
    EXPECT_FALSE(diffuse(words(Words(c.size, 1)), to, c.w, c.h, 1)) << c.w << "x" << c.h;
    EXPECT_EQ(wordsOf(to), Words(c.size, 7));
    EXPECT_FALSE(map(words(Words(c.size, 1)), to, c.w, c.h, 1, 7, 0)) << c.w << "x" << c.h;
  }
  // Empty grids agree with a zero side, however long the other: nothing to do.
  EXPECT_TRUE(diffuse(words({}), words({}), 0, (1 << 30) - 1, 1));
  EXPECT_TRUE(diffuse(words({}), words({}), (1 << 30) - 1, 0, 1));
  EXPECT_FALSE(diffuse(words(Words(4, 1)), words(Words(4, 0)), 2, 2, -1));
  EXPECT_FALSE(diffuse(integer(3), words(Words(4, 0)), 2, 2, 1));
  EXPECT_FALSE(call("primitiveEvaporateRate", {nilOop, nilOop, integer(512)}));
}

TEST_F(PatchTest, EvaporateScalesByRateOver1024Unsigned) {
  Words grid = randomGrid(50, 0xFFFFFFFFu);
  for (int32_t rate : {1024, 512, 1000, 3, 0, -1, 1 << 29}) {
    oop g = words(grid);
    ASSERT_TRUE(call("primitiveEvaporateRate", {nilOop, g, integer(rate)}));
    Words expected = grid;
    // The product wraps before the unsigned shift, so even rate 1024 keeps just the low 22 bits of
    // a cell.
    for (uint32_t &w : expected) w = (static_cast<uint32_t>(rate) * w) >> 10;
    EXPECT_EQ(wordsOf(g), expected) << rate;
  }
  oop halves = words({7, 8, 1});
  ASSERT_TRUE(call("primitiveEvaporateRate", {nilOop, halves, integer(512)}));
  EXPECT_EQ(wordsOf(halves), (Words{3, 4, 0}));
}

uint32_t pixelModel(uint32_t value, int shift, uint32_t mask) {
  // C++ leaves shifts of 32 or more undefined, so the model answers 0 for them itself.
  uint32_t v = shift >= 32 || shift <= -32 ? 0 : shift >= 0 ? value << shift : value >> -shift;
  int32_t s = static_cast<int32_t>(v);
  if (s > 255) s = 255;
  // Zero and values whose top bit is set after the shift both give pixel 1, even with mask 0.
  return s > 0 ? uint32_t(s) * mask : 1;
}

TEST_F(PatchTest, MapPaintsEachPatchAsASquare) {
  const int w = 12, h = 8, patch = 4;
  Words grid = randomGrid((w / patch) * (h / patch), 600);
  grid[0] = 0;
  grid[1] = 300;
  struct Case {
    int flags;
    uint32_t mask;
    int shift;
  } cases[] = {{7, 0x10101, 0}, {4, 0x10000, 1}, {2, 0x100, -2}, {1, 1, 3}, {0, 0, 0},
               {7, 0x10101, 40}, {7, 0x10101, -40}, {7, 0x10101, 31}, {7, 0x10101, -31}};
  for (const Case &c : cases) {
    // The filler shows up any pixel left unpainted.
    oop pixels = words(Words(w * h, 0xDEAD));
    ASSERT_TRUE(map(words(grid), pixels, w, h, patch, c.flags, c.shift));
    Words out = wordsOf(pixels);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        ASSERT_EQ(out[y * w + x], pixelModel(grid[(y / patch) * (w / patch) + x / patch], c.shift, c.mask))
            << "flags " << c.flags << " shift " << c.shift << " at " << x << "," << y;
  }
  oop pixels = words(Words(w * h, 0));
  ASSERT_TRUE(map(words(grid), pixels, w, h, patch, 7, 0));
  EXPECT_EQ(wordsOf(pixels)[0], 1u);
  // The second patch holds 300, clamped to 255 in each colour byte.
  EXPECT_EQ(wordsOf(pixels)[patch], 255u * 0x10101u);
  EXPECT_FALSE(map(words(grid), pixels, w, h, 0, 7, 0));
  // Patch size 3 does not divide the height of 8.
  EXPECT_FALSE(map(words(grid), pixels, w, h, 3, 7, 0));
}

}  // namespace
