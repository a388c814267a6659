// Gradient and bitmap fills and the colour transform: the colour each
// pixel gets, worked out here from the fill's geometry.
#include <cmath>

#include "tests/vectorengine/vectorfixture.h"

namespace {

constexpr uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu;

class FillsTest : public VectorFixture {
 protected:
  int32_t gradient(const std::vector<uint32_t> &ramp, oop origin, oop direction, oop normal, bool radial) {
    EXPECT_TRUE(prim("primitiveAddGradientFill", {wordObject(ramp), origin, direction, normal, boolean(radial)}));
    return intResult();
  }
  void fillRect(int32_t fill, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ASSERT_TRUE(prim("primitiveAddRect", {pointOf(x0, y0), pointOf(x1, y1), smallIntFor(fill), smallIntFor(0),
                                          smallIntFor(0)}));
  }
  // A form whose pixel (x, y) is 0xFF000000 | x << 8 | y.
  static oop numberedForm(int32_t w, int32_t h) {
    oop f = form(w, h, 32);
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) setPixel(f, x, y, 0xFF000000u | static_cast<uint32_t>(x) << 8 | y);
    return f;
  }
  int32_t bitmapFill(oop f, oop map, bool tiled, oop origin, oop direction, oop normal, int32_t index) {
    EXPECT_TRUE(prim("primitiveAddBitmapFill", {f, map, boolean(tiled), origin, direction, normal, smallIntFor(index)}));
    return intResult();
  }
  // The forms array holds Forms of five slots, as the image's have.
  void setForms(const std::vector<oop> &forms) {
    std::vector<oop> full;
    for (oop f : forms) {
      oop copy = allocate(splObj(ClassArray), 5);
      for (uint32_t i = 0; i < 4; i++) storePointer(copy, i, fetchPointer(f, i));
      full.push_back(copy);
    }
    storePointer(engine, 3, arrayOf(full));
  }
};

// Direction 16 pixels along x with a ramp of 4: a quarter entry a pixel.
TEST_F(FillsTest, LinearGradientStepsAlongItsDirection) {
  makeEngine(24, 4);
  int32_t g = gradient({Red, Green, Blue, 0xFFFFFFFFu}, pointOf(0, 0), pointOf(16, 0), pointOf(0, 16), false);
  fillRect(g, 0, 0, 24, 4);
  ASSERT_EQ(renderImage(), 0);
  const uint32_t ramp[4] = {Red, Green, Blue, 0xFFFFFFFFu};
  for (int32_t x = 0; x < 24; x++) EXPECT_EQ(at(x, 2), ramp[std::min(x / 4, 3)]) << x;
}

TEST_F(FillsTest, RampOfOneColourPaintsEverySample) {
  makeEngine(16, 8);
  int32_t g = gradient({Green}, pointOf(3, 3), pointOf(5, 1), pointOf(-1, 5), false);
  fillRect(g, 0, 0, 16, 8);
  ASSERT_EQ(renderImage(), 0);
  for (uint32_t p : pixels(dest)) ASSERT_EQ(p, Green);
}

// Ramp entry i encodes i; each pixel takes the entry of its rounded radius.
TEST_F(FillsTest, RadialGradientFollowsTheRadius) {
  makeEngine(24, 24);
  std::vector<uint32_t> ramp;
  for (uint32_t i = 0; i < 10; i++) ramp.push_back(0xFF000000u | i);
  int32_t g = gradient(ramp, pointOf(12, 12), pointOf(10, 0), pointOf(0, 10), true);
  fillRect(g, 0, 0, 24, 24);
  ASSERT_EQ(renderImage(), 0);
  for (int32_t y = 0; y < 24; y++)
    for (int32_t x = 0; x < 24; x++) {
      double r = std::hypot(x - 12, y - 12);
      int32_t index = static_cast<int32_t>(at(x, y) & 0xFF);
      if (r >= 9.5) {
        EXPECT_EQ(index, 9) << x << "," << y;
      } else {
        EXPECT_LE(std::abs(index - static_cast<int32_t>(std::lround(r))), 1) << x << "," << y;
      }
    }
}

TEST_F(FillsTest, BitmapFillClampedAndTiled) {
  for (bool tiled : {false, true}) {
    makeEngine(12, 10);
    oop f = numberedForm(4, 3);
    setForms({f});
    int32_t b = bitmapFill(f, nilOop, tiled, pointOf(0, 0), pointOf(4, 0), pointOf(0, 3), 1);
    fillRect(b, 0, 0, 12, 10);
    ASSERT_EQ(renderImage(), 0);
    for (int32_t y = 0; y < 10; y++)
      for (int32_t x = 0; x < 12; x++) {
        int32_t sx = tiled ? x % 4 : std::min(x, 3), sy = tiled ? y % 3 : std::min(y, 2);
        ASSERT_EQ(at(x, y), 0xFF000000u | static_cast<uint32_t>(sx) << 8 | sy) << tiled << " " << x << "," << y;
      }
  }
}

// The form index is one-based: index 2 names the second form.
TEST_F(FillsTest, FormIndexNamesTheFormInTheArray) {
  makeEngine(4, 4);
  oop first = form(2, 2, 32, Red), second = form(2, 2, 32, Blue);
  setForms({first, second});
  int32_t b = bitmapFill(second, nilOop, true, pointOf(0, 0), pointOf(2, 0), pointOf(0, 2), 2);
  fillRect(b, 0, 0, 4, 4);
  ASSERT_EQ(renderImage(), 0);
  EXPECT_EQ(at(1, 1), Blue);
  EXPECT_FALSE(prim("primitiveAddBitmapFill", {second, nilOop, boolean(true), pointOf(0, 0), pointOf(2, 0),
                                               pointOf(0, 2), smallIntFor(0)}));
}

// With u = -1 a tiled fill samples the form's last column.
TEST_F(FillsTest, TiledFillLeftOfItsOriginWrapsToTheLastColumn) {
  makeEngine(4, 1);
  oop f = numberedForm(4, 1);
  setForms({f});
  int32_t b = bitmapFill(f, nilOop, true, pointOf(1, 0), pointOf(4, 0), pointOf(0, 1), 1);
  fillRect(b, 0, 0, 4, 1);
  ASSERT_EQ(renderImage(), 0);
  EXPECT_EQ(at(0, 0), 0xFF000300u);
  EXPECT_EQ(at(1, 0), 0xFF000000u);
}

// Far from the origin a tiled fill still lands on the right column, and a
// form 40000 wide tiles with its whole width.
TEST_F(FillsTest, TilingFarFromTheOriginAndOverWideForms) {
  struct Case {
    int32_t formWidth, originX;
  };
  for (const Case &c : {Case{5, -3000000}, Case{40000, 5}}) {
    makeEngine(16, 1);
    oop f = form(c.formWidth, 1, 8);
    for (int32_t x = 0; x < c.formWidth; x++) setPixel(f, x, 0, static_cast<uint32_t>(x % 7));
    std::vector<uint32_t> map(256);
    for (uint32_t i = 0; i < 256; i++) map[i] = 0xFF000000u | i;
    setForms({f});
    int32_t b = bitmapFill(f, wordObject(map), true, pointOf(c.originX, 0), pointOf(c.formWidth, 0), pointOf(0, 1), 1);
    fillRect(b, 0, 0, 16, 1);
    ASSERT_EQ(renderImage(), 0);
    for (int32_t x = 0; x < 16; x++) {
      int64_t column = ((x - static_cast<int64_t>(c.originX)) % c.formWidth + c.formWidth) % c.formWidth;
      EXPECT_EQ(at(x, 0), 0xFF000000u | static_cast<uint32_t>(column % 7)) << c.formWidth << " at " << x;
    }
  }
}

// A depth-8 form without a colour map is transparent, and at level 1 that
// 0 overwrites the red below it.
TEST_F(FillsTest, UnmappedPixelsOverwriteWithTransparent) {
  makeEngine(8, 2);
  ASSERT_TRUE(prim("primitiveAddRect", {pointOf(0, 0), pointOf(8, 2), fillValue(Red), smallIntFor(0), smallIntFor(0)}));
  ASSERT_TRUE(prim("primitiveSetDepth", {smallIntFor(1)}));
  oop f = form(4, 4, 8, 0x01010101);
  setForms({f});
  int32_t b = bitmapFill(f, nilOop, true, pointOf(0, 0), pointOf(4, 0), pointOf(0, 4), 1);
  fillRect(b, 2, 0, 6, 2);
  ASSERT_EQ(renderImage(), 0);
  EXPECT_EQ(at(1, 0), Red);
  EXPECT_EQ(at(3, 0), 0u);
  EXPECT_EQ(at(6, 1), Red);
}

TEST_F(FillsTest, SixteenBitPixelsWidenTheirChannels) {
  makeEngine(2, 1);
  oop f = form(2, 1, 16);
  wordsOf(f)[0] = 0x7C00u << 16 | 0x0001u;  // pure red, then a faint blue
  setForms({f});
  int32_t b = bitmapFill(f, nilOop, false, pointOf(0, 0), pointOf(2, 0), pointOf(0, 1), 1);
  fillRect(b, 0, 0, 2, 1);
  ASSERT_EQ(renderImage(), 0);
  EXPECT_EQ(at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(at(1, 0), 0xFF000008u);
}

TEST_F(FillsTest, BadFillsAreRefused) {
  makeEngine(8, 8);
  EXPECT_FALSE(prim("primitiveAddGradientFill", {wordObject({}), pointOf(0, 0), pointOf(4, 0), pointOf(0, 4),
                                                 boolean(false)}));
  for (oop bad : {form(0, 0, 32), form(0, 4, 32), form(4, 0, 32), form(4, 4, 3), formOn(bitmap(3), 4, 4, 8)}) {
    EXPECT_FALSE(prim("primitiveAddBitmapFill", {bad, nilOop, boolean(true), pointOf(0, 0), pointOf(4, 0),
                                                 pointOf(0, 4), smallIntFor(1)}));
  }
  EXPECT_FALSE(prim("primitiveAddBitmapFill", {form(4, 4, 8), wordObject({1, 2, 3}), boolean(true), pointOf(0, 0),
                                               pointOf(4, 0), pointOf(0, 4), smallIntFor(1)}));
  EXPECT_EQ(objectUsed(), 4);
}

// Red halved, then scaled with alpha by (255 + 128) / 255 from the alpha
// offset, to 191; the same offset would make something of the empty fill
// 0 if 0 were divided by its alpha.
TEST_F(FillsTest, ColourTransformScalesAndLeavesNoFillAlone) {
  makeEngine(12, 4);
  std::vector<oop> t;
  for (double v : {0.5, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.5}) t.push_back(floatObject(v));
  ASSERT_TRUE(prim("primitiveSetColorTransform", {arrayOf(t)}));
  ASSERT_TRUE(prim("primitiveAddLine", {pointOf(3, 0), pointOf(3, 4), smallIntFor(0), fillValue(0xFFFF0000u)}));
  ASSERT_TRUE(prim("primitiveAddLine", {pointOf(8, 0), pointOf(8, 4), fillValue(0xFFFF0000u), smallIntFor(0)}));
  ASSERT_EQ(renderImage(), 0);
  EXPECT_EQ(at(5, 1), 0xFFBF0000u);
  EXPECT_EQ(at(1, 1), 0u);
  EXPECT_EQ(at(10, 1), 0u);
}

TEST_F(FillsTest, TranslucentColourWhileFlushIsNeededStops) {
  makeEngine(8, 8);
  ASSERT_TRUE(prim("primitiveNeedsFlushPut", {boolean(true)}));
  EXPECT_FALSE(prim("primitiveAddLine", {pointOf(0, 0), pointOf(4, 4), fillValue(0x80FF0000u), smallIntFor(0)}));
  EXPECT_EQ(failureReason(), 3);
  EXPECT_TRUE(prim("primitiveAddLine", {pointOf(0, 0), pointOf(4, 4), fillValue(0xFFFF0000u), smallIntFor(0)}));
}

}  // namespace
