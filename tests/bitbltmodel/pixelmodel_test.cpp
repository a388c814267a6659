// The model against transfers worked out by hand; these need no engine.
#include "tests/bitbltmodel/pixelmodel.h"

#include <gtest/gtest.h>

#include "tests/bitbltmodel/handcases.h"

namespace bitbltmodel {
namespace {

TEST(PixelModel, AgreesWithTheHandWorkedCases) {
  for (const HandCase &h : handCases()) {
    SCOPED_TRACE(h.name);
    Result r = simulate(h.c);
    ASSERT_EQ(r.ok, h.ok) << describe(h.c);
    if (!h.ok) continue;
    EXPECT_EQ(r.dstWords, h.dstWords) << describe(h.c) << "\n  path " << pathName(r.path);
    if (h.count >= 0) {
      EXPECT_TRUE(r.answersCount);
      EXPECT_EQ(r.count, h.count);
    }
    if (!h.table.empty()) {
      EXPECT_EQ(r.table, h.table);
    }
  }
}

TEST(PixelModel, PixelSlotsFollowThePixelOrder) {
  Form msb = makeForm(4, 1, 8, {0x01020304}), lsb = makeForm(4, 1, -8, {0x04030201});
  for (int32_t x = 0; x < 4; x++) {
    EXPECT_EQ(pixelAt(msb, x, 0), uint32_t(x + 1));
    EXPECT_EQ(pixelAt(lsb, x, 0), uint32_t(x + 1));
  }
  Form one = makeForm(3, 1, 1, {0});
  setPixelAt(one, 0, 0, 1);
  setPixelAt(one, 2, 0, 1);
  EXPECT_EQ(one.words[0], 0xA0000000u);
}

TEST(PixelModel, DefaultPaletteMatchesItsDescription) {
  EXPECT_EQ(defaultPaletteColour(0), 0u);
  EXPECT_EQ(defaultPaletteColour(1), 0xFF000001u);
  EXPECT_EQ(defaultPaletteColour(2), 0xFFFFFFFFu);
  EXPECT_EQ(defaultPaletteColour(10), 0xFF202020u);
  EXPECT_EQ(defaultPaletteColour(39), 0xFFF7F7F7u);
  EXPECT_EQ(defaultPaletteColour(40), 0xFF000001u);
  EXPECT_EQ(defaultPaletteColour(40 + 36 * 5 + 6 * 0 + 1), 0xFFFF3300u);  // red 5, green 1, blue 0
  EXPECT_EQ(defaultPaletteColour(255), 0xFFFFFFFFu);
}

// The same copy onto one bitmap and from a separate copy of it agree for
// every overlap direction: the model reads the source as it was before.
TEST(PixelModel, OverlapReadsTheSourceAsItWas) {
  Form f = makeForm(9, 4, 4,
                    {0x12345678, 0x9A000000, 0xBCDEF012, 0x34000000, 0x56789ABC, 0xDE000000, 0xF0123456, 0x78000000});
  for (int32_t ox = -2; ox <= 2; ox++) {
    for (int32_t oy = -1; oy <= 1; oy++) {
      Case same = copyCase(3, f, f);
      same.sourceIsDest = true;
      same.srcX = intValue(2), same.srcY = intValue(1);
      same.dstX = intValue(2 + ox), same.dstY = intValue(1 + oy);
      same.width = intValue(5), same.height = intValue(2);
      Case separate = same;
      separate.sourceIsDest = false;
      EXPECT_EQ(simulate(same).dstWords, simulate(separate).dstWords) << ox << ", " << oy;
    }
  }
}

}  // namespace
}  // namespace bitbltmodel
