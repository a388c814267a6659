// Bad BitBlt objects fail the primitive and draw nothing: each case breaks
// one thing of a valid transfer, which itself succeeds.
#include <cmath>
#include <functional>
#include <string>

#include "tests/bitblt/bitbltfixture.h"

namespace {

// One way to spoil a transfer. tryCase hands spoil the finished BitBlt and both Forms just before
// the primitive runs; a null spoil leaves them valid.
struct BadCase {
  const char *what;
  std::function<void(oop bitBlt, oop dest, oop source)> spoil;
};

class LoaderTest : public BitBltFixture {
 protected:
  // An 8 x 4 copy between two 8-bit Forms, spoilt by the case.
  bool tryCase(const BadCase &c, uint32_t fields = BbFieldCount) {
    // 8 pixels of 8 bits take two words a row, so 4 rows make the 8 words that a valid bits object
    // must hold and that the check below reads. The two fill words differ, so a copied pixel
    // shows.
    oop dest = form(8, 4, 8, 0x11111111), source = form(8, 4, 8, 0x22222222);
    oop b = bitBlt(dest, source, 3, fields);
    setRect(b, 0, 0, 8, 4);
    // Taken before spoil runs, because a case may put another object into the destination's bits
    // field; the check still reads the words that were there at first.
    const uint32_t *bits = wordsOf(dest);
    if (c.spoil) c.spoil(b, dest, source);
    bool ok = copyBitsPrimitive(b);
    if (!ok) {
      for (uint32_t w = 0; w < 8; w++) EXPECT_EQ(bits[w], 0x11111111u) << c.what << ": drew before failing";
    }
    return ok;
  }
};

TEST_F(LoaderTest, ValidTransferSucceeds) {
  EXPECT_TRUE(tryCase({"valid", nullptr}));
  // The SmallInteger test comes first since fieldCountOf needs an object. The receiver's oop stays
  // inside tryCase, so its field count stands in for its identity.
  EXPECT_TRUE(isSmallInt(result) == false && fieldCountOf(result) == BbFieldCount) << "answers the receiver";
}

TEST_F(LoaderTest, BadObjectsFail) {
  auto floatField = [](uint32_t field, double v) {
    return [field, v](oop b, oop, oop) { storePointer(b, field, floatObject(v)); };
  };
  // Form fields are 0 bits, 1 width, 2 height and 3 depth. Unlike floatField, the value is made
  // while the table is built, so its oop must stay good until its case runs.
  auto formField = [](bool ofSource, uint32_t field, oop value) {
    return [=](oop, oop d, oop s) { storePointer(ofSource ? s : d, field, value); };
  };
  // Sizes are measured against the 8-word Form: 7 and 9 words miss by one, and a width of 9 needs
  // 3 words a row, 12 in all. 2^31 is the first whole number above the signed 32-bit range. A
  // SmallInteger in the bits field is a surface handle, so the last case names handle 0 with
  // nothing registered under it.
  const BadCase cases[] = {
      {"rule 16", [](oop b, oop, oop) { setInt(b, BbRule, 16); }},
      {"rule 17", [](oop b, oop, oop) { setInt(b, BbRule, 17); }},
      {"rule 39", [](oop b, oop, oop) { setInt(b, BbRule, 39); }},
      {"rule -1", [](oop b, oop, oop) { setInt(b, BbRule, -1); }},
      {"rule nil", [](oop b, oop, oop) { storePointer(b, BbRule, nilOop); }},
      {"dest nil", [](oop b, oop, oop) { storePointer(b, BbDestForm, nilOop); }},
      {"dest of 3 fields", [](oop b, oop, oop) { storePointer(b, BbDestForm, allocate(splObj(ClassArray), 3)); }},
      {"source a SmallInteger", [](oop b, oop, oop) { setInt(b, BbSourceForm, 7); }},
      {"depth 0", formField(false, 3, smallIntFor(0))},
      {"depth 3", formField(false, 3, smallIntFor(3))},
      {"depth 64", formField(false, 3, smallIntFor(64))},
      {"source depth -24", formField(true, 3, smallIntFor(-24))},
      {"negative width", formField(false, 1, smallIntFor(-8))},
      {"width nil", formField(false, 1, nilOop)},
      {"bits one word short", formField(false, 0, bitmap(7))},
      {"bits one word long", formField(true, 0, bitmap(9))},
      {"bits an Array", formField(false, 0, allocate(splObj(ClassArray), 8))},
      {"width larger than the bits", formField(false, 1, smallIntFor(9))},
      {"huge height", formField(false, 2, smallIntFor((1 << 30) - 1))},
      {"dstX NaN", floatField(BbDestX, std::nan(""))},
      {"dstX 2^31", floatField(BbDestX, 2147483648.0)},
      {"dstY -inf", floatField(BbDestY, -INFINITY)},
      {"width 1e300", floatField(BbWidth, 1e300)},
      {"srcX a String", [](oop b, oop, oop) { storePointer(b, BbSourceX, byteString("1")); }},
      {"clipX true", [](oop b, oop, oop) { storePointer(b, BbClipX, trueOop); }},
      {"empty halftone", [](oop b, oop, oop) { storePointer(b, BbHalftone, bitmap(0)); }},
      {"halftone Form with more rows than words",
       [](oop b, oop, oop) { storePointer(b, BbHalftone, formOn(bitmap(2), 32, 3, 1)); }},
      {"halftone Form of 0 rows", [](oop b, oop, oop) { storePointer(b, BbHalftone, formOn(bitmap(2), 32, 0, 1)); }},
      {"halftone a String", [](oop b, oop, oop) { storePointer(b, BbHalftone, byteString("abcd")); }},
      {"color table of 3 words", [](oop b, oop, oop) { storePointer(b, BbColorMap, bitmap(3)); }},
      {"color map of 2 fields", [](oop b, oop, oop) { storePointer(b, BbColorMap, allocate(splObj(ClassArray), 2)); }},
      {"color map a String", [](oop b, oop, oop) { storePointer(b, BbColorMap, byteString("abcd")); }},
      {"shifts of 3 words",
       [](oop b, oop, oop) {
         // Field 0 holds the shifts and field 1 the masks, four words each; the masks are right
         // here so that only the shifts can be refused.
         oop map = allocate(splObj(ClassArray), 3);
         storePointer(map, 0, bitmap(3));
         storePointer(map, 1, bitmap(4));
         storePointer(b, BbColorMap, map);
       }},
      {"masks an Array",
       [](oop b, oop, oop) {
         // Four elements is the right count, so the refusal has to come from the kind of object.
         oop map = allocate(splObj(ClassArray), 3);
         storePointer(map, 1, allocate(splObj(ClassArray), 4));
         storePointer(b, BbColorMap, map);
       }},
      {"map table of 6 words",
       [](oop b, oop, oop) {
         // Field 2 is the lookup table, whose size must be a power of two; 6 is not.
         oop map = allocate(splObj(ClassArray), 3);
         storePointer(map, 2, bitmap(6));
         storePointer(b, BbColorMap, map);
       }},
      {"rule 30 without its alpha", [](oop b, oop, oop) { setInt(b, BbRule, 30); }},
      {"surface handle without a registered surface", formField(false, 0, smallIntFor(0))},
  };
  for (const BadCase &c : cases) EXPECT_FALSE(tryCase(c)) << c.what;
}

TEST_F(LoaderTest, TheReceiverMustHoldEveryField) {
  // With no spoil, the receiver's size is the only thing wrong: the missing last field is the one
  // that holds the color map.
  EXPECT_FALSE(tryCase({"14 fields", nullptr}, BbFieldCount - 1));
  EXPECT_TRUE(tryCase({"15 fields", nullptr}, BbFieldCount));
}

TEST_F(LoaderTest, ConstantAlphaIsTheOneArgumentBelow256) {
  oop dest = form(4, 1, 32, 0), source = form(4, 1, 32, 0x00FFFFFF);
  oop b = bitBlt(dest, source, 30);
  EXPECT_FALSE(copyBitsPrimitive(b, {smallIntFor(256)}));
  EXPECT_FALSE(copyBitsPrimitive(b, {smallIntFor(-1)}));
  EXPECT_FALSE(copyBitsPrimitive(b, {nilOop}));
  EXPECT_FALSE(copyBitsPrimitive(b, {smallIntFor(1), smallIntFor(1)}));
  EXPECT_EQ(wordsOf(dest)[0], 0u);
  // Alpha 255 gives the source whole: per channel (0 x 0 + 255 x 255 + 254) / 255 = 255 in integer
  // division.
  ASSERT_TRUE(copyBitsPrimitive(b, {smallIntFor(255)}));
  EXPECT_EQ(result, b);
  EXPECT_EQ(wordsOf(dest)[0], 0x00FFFFFFu);
}

// Nil reads as 0 or the destination's extent; a Float is truncated.
TEST_F(LoaderTest, CoordinatesReadNilAndFloats) {
  oop dest = form(8, 2, 8, 0), source = form(8, 2, 8, 0xABABABAB);
  oop b = bitBlt(dest, source, 3);
  // 2.7 becomes 2 and 3.9 becomes 3, so columns 2 to 4 are drawn; rounding would give columns 3 to
  // 6.
  storePointer(b, BbDestX, floatObject(2.7));
  storePointer(b, BbWidth, floatObject(3.9));
  ASSERT_TRUE(copyBitsPrimitive(b));
  std::vector<uint32_t> expected = {0, 0, 0xAB, 0xAB, 0xAB, 0, 0, 0};
  for (int32_t y = 0; y < 2; y++)
    for (int32_t x = 0; x < 8; x++) EXPECT_EQ(pixel(dest, x, y), expected[x]) << x << "," << y;
}

}  // namespace
