/*
 * Builds a list of small transfers whose results were worked out by hand: whether the primitive
 * succeeds, the destination's words afterwards and, for the counting rules, the count or table.
 * Small builders take a Case by value and return it changed, so that calls nest into one
 * expression. Where a block adds several cases it goes on altering the same Case, so their order
 * matters and each step must undo what the one before had spoilt. Refused cases expect the
 * destination's words unchanged.
 */
#include "tests/bitbltmodel/handcases.h"

#include <cmath>

namespace bitbltmodel {

// The sign of depthField gives the pixel order: 8 is msb first, -8 lsb first. The words are taken
// as they are, with no check against the extent, so that cases can hold bits of a wrong size.
Form makeForm(int32_t width, int32_t height, int32_t depthField, std::vector<uint32_t> words) {
  Form f;
  f.width = width;
  f.height = height;
  f.depth = depthField < 0 ? -depthField : depthField;
  f.msbFirst = depthField > 0;
  f.words = std::move(words);
  return f;
}

Case copyCase(int32_t rule, Form dst, Form src) {
  Case c;
  c.rule = rule;
  c.dst = std::move(dst);
  c.hasSource = true;
  c.src = std::move(src);
  return c;
}

namespace {

Case withArea(Case c, int64_t dstX, int64_t dstY, int64_t w, int64_t h, int64_t srcX, int64_t srcY) {
  c.dstX = intValue(dstX), c.dstY = intValue(dstY), c.width = intValue(w), c.height = intValue(h);
  c.srcX = intValue(srcX), c.srcY = intValue(srcY);
  return c;
}

Case ontoItself(int32_t rule, Form f) {
  Case c;
  c.rule = rule;
  c.dst = std::move(f);
  c.hasSource = true;
  c.sourceIsDest = true;
  return c;
}

Case withTable(Case c, std::vector<uint32_t> table) {
  c.map.kind = ColourMap::Table;
  c.map.hasTable = true;
  c.map.table = std::move(table);
  return c;
}

}  // namespace

std::vector<HandCase> handCases() {
  std::vector<HandCase> cases;
  // A count of -1 and an empty table mean that none is expected; 0 would not do, as it is a real
  // answer of rule 22. c is taken by value, so a block can go on changing its own copy for the
  // next case.
  auto add = [&](const char *name, Case c, bool ok, std::vector<uint32_t> words, int64_t count = -1,
                 std::vector<uint32_t> table = {}) {
    cases.push_back(HandCase{name, std::move(c), ok, std::move(words), count, std::move(table)});
  };
  const Form row8 = makeForm(4, 1, 8, {0x01020304});

  {
    // The clip covers columns 0 and 1 and the area starts at column 2. Nothing is left to draw,
    // yet the primitive succeeds.
    Case c = withArea(copyCase(3, makeForm(4, 1, 8, {0xAAAAAAAA}), row8), 2, 0, 2, 1, 0, 0);
    c.clipX = intValue(0), c.clipY = intValue(0), c.clipW = intValue(2), c.clipH = intValue(1);
    add("outside the clip rectangle draws nothing", c, true, {0xAAAAAAAA});
  }
  add("onto itself one row down copies as if through a copy",
      withArea(ontoItself(3, makeForm(2, 3, 32, {1, 2, 3, 4, 5, 6})), 0, 1, 2, 2, 0, 0), true, {1, 2, 1, 2, 3, 4});
  add("onto itself to the right within a word",
      withArea(ontoItself(3, makeForm(4, 1, 8, {0x01020304})), 1, 0, 3, 1, 0, 0), true, {0x01010203});
  add("onto itself to the right across words",
      withArea(ontoItself(3, makeForm(8, 1, 8, {0x01020304, 0x05060708})), 3, 0, 5, 1, 0, 0), true,
      {0x01020301, 0x02030405});
  add("onto itself to the right, pixels lsb first",
      withArea(ontoItself(3, makeForm(4, 1, -8, {0x04030201})), 1, 0, 3, 1, 0, 0), true, {0x03020101});
  add("onto itself to the left", withArea(ontoItself(3, makeForm(8, 1, 4, {0x12345678})), 0, 0, 6, 1, 2, 0), true,
      {0x34567878});
  add("1 to 32 bits through a 2-entry table",
      withTable(copyCase(3, makeForm(4, 1, 32, {0, 0, 0, 0}), makeForm(4, 1, 1, {0xA0000000})),
                {0xFF000000, 0xFFFFFFFF}),
      true, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000});
  // Red 0xFF, green 0x80 and blue 0x40 shifted right by 3 are 31, 16 and 8, packed as 0x7E08.
  // 0x00000007 would shift to 0, but a source that is not 0 then comes out as 1.
  add("32 to 16 bits keeps the top five bits of each channel; black stays visible",
      copyCase(3, makeForm(2, 1, 16, {0}), makeForm(2, 1, 32, {0x00FF8040, 0x00000007})), true, {0x7E080001});
  add("16 to 32 bits puts five bits at the top of each channel",
      copyCase(3, makeForm(2, 1, 32, {0, 0}), makeForm(2, 1, 16, {0x7E088001})), true, {0x00F88040, 0x00000008});
  add("8 bits msb first to lsb first keeps the pixel order", copyCase(3, makeForm(4, 1, -8, {0}), row8), true,
      {0x04030201});
  add("rule 22 on equal Forms answers 0",
      copyCase(22, makeForm(4, 1, 8, {0x11223344}), makeForm(4, 1, 8, {0x11223344})), true, {0x11223344}, 0);
  add("rule 22 at 32 bits sums the channel differences",
      copyCase(22, makeForm(1, 1, 32, {0x00152A30}), makeForm(1, 1, 32, {0x77102030})), true, {0x00152A30}, 15);
  add("rule 22 counts every pixel of the word, edge masks ignored",
      withArea(copyCase(22, makeForm(4, 1, 8, {0x01020304}), makeForm(4, 1, 8, {0x09FFFF09})), 1, 0, 2, 1, 1, 0), true,
      {0x01020304}, 4);
  add("rule 32 counts the pixels inside the transfer only",
      withArea(copyCase(32, makeForm(4, 1, 8, {0x01020304}), makeForm(4, 1, 8, {0x09FFFF09})), 1, 0, 2, 1, 1, 0), true,
      {0x01020304}, 2);
  add("rule 25 with a zero source leaves the destination",
      copyCase(25, makeForm(4, 1, 8, {0x11223344}), makeForm(4, 1, 8, {0})), true, {0x11223344});
  add("rule 25 paints the non-zero source pixels",
      copyCase(25, makeForm(4, 1, 8, {0x11223344}), makeForm(4, 1, 8, {0x00FF0000})), true, {0x11FF3344});
  add("rule 26 erases where the source is set",
      copyCase(26, makeForm(4, 1, 8, {0x11223344}), makeForm(4, 1, 8, {0x00FF0001})), true, {0x11003300});
  {
    Case c = copyCase(3, makeForm(4, 1, 8, {0}), makeForm(1, 1, 8, {0x7F000000}));
    c.dstX = realValue(2.7), c.width = intValue(1);
    add("a Float dstX of 2.7 is read as 2", c, true, {0x00007F00});
  }
  add("rule 16 is refused", copyCase(16, makeForm(4, 1, 8, {5}), row8), false, {5});
  add("rule 17 is refused", copyCase(17, makeForm(4, 1, 8, {5}), row8), false, {5});
  add("rule 39 is refused", copyCase(39, makeForm(4, 1, 8, {5}), row8), false, {5});
  add("bits of the wrong size are refused", copyCase(3, makeForm(5, 1, 8, {5}), row8), false, {5});
  {
    Case c = withTable(copyCase(3, makeForm(4, 1, 8, {5}), row8), {1, 2, 3});
    add("a colour table whose size is not a power of two is refused", c, false, {5});
    // A fresh map drops the bad table, so only the shifts, one word short, can cause the refusal.
    c.map = ColourMap{};
    c.map.kind = ColourMap::Object;
    c.map.hasShifts = c.map.hasMasks = true;
    c.map.shifts = {0, 0, 0};
    c.map.masks = {0xFF0000, 0xFF00, 0xFF, 0};
    add("shifts of three words are refused", c, false, {5});
  }
  {
    Case c = copyCase(3, makeForm(4, 1, 8, {5}), row8);
    c.dst.depth = 3;  // 10 pixels per word: the 4-pixel row still takes one word
    add("depth 3 is refused", c, false, {5});
    c = copyCase(3, makeForm(4, 1, 8, {5}), row8);
    c.dstX = realValue(4294967296.0);
    add("a Float outside 32 bits is refused", c, false, {5});
  }
  {
    Case c = withArea(ontoItself(3, makeForm(2, 3, 32, {1, 2, 3, 4, 5, 6})), 0, 1, 2, 2, 0, 0);
    // The Forms are now separate objects, so the overlap can be seen only from their common bits.
    c.sourceIsDest = false, c.sharesBits = true;
    add("two Forms on one bitmap copy as if through a copy", c, true, {1, 2, 1, 2, 3, 4});
  }
  {
    Case c = copyCase(3, makeForm(4, 1, 8, {5}), row8);
    c.dst.depth = 0;
    add("depth 0 is refused", c, false, {5});
    c.dst = makeForm(4, 1, 8, {5});
    c.dstX = realValue(std::nan(""));
    add("a NaN coordinate is refused", c, false, {5});
    // 65536 words a row times 65536 rows is 2^32, which wraps to 0 in 32 bits and would then match
    // the empty bits.
    c.dst = makeForm(65536, 65536, 32, {});
    c.dstX = intValue(0);
    add("a Form whose pitch times height overflows 32 bits is refused", c, false, {});
  }
  {
    // Sums past 2^31: nothing is drawn, nothing outside is touched.
    Case c = copyCase(3, makeForm(4, 1, 8, {5}), row8);
    // Origin plus width is 2^32 - 2, which as a signed 32-bit sum would be -2.
    c.dstX = realValue(2147483647.0), c.width = realValue(2147483647.0);
    add("a huge origin and width clip to nothing", c, true, {5});
    c.dstX = intValue(0), c.width = intValue(4), c.srcX = realValue(-2147483648.0);
    add("a huge negative source origin clips to nothing", c, true, {5});
    // The clip ends at -2^31 + 2^31 - 1 = -1, left of column 0.
    c.srcX = intValue(0), c.clipX = realValue(-2147483648.0), c.clipW = realValue(2147483647.0);
    add("a huge negative clip origin clips to nothing", c, true, {5});
  }
  add("rule 30 without its alpha argument fails", copyCase(30, makeForm(1, 1, 32, {5}), makeForm(1, 1, 32, {7})), false,
      {5});
  {
    Case c = copyCase(30, makeForm(1, 1, 32, {5}), makeForm(1, 1, 32, {7}));
    c.passAlpha = true, c.alpha = 256;
    add("rule 30 with alpha 256 fails", c, false, {5});
    c.alpha = 51;  // per channel (d x 204 + s x 51 + 254) / 255
    // Red and green give (0 x 204 + 255 x 51 + 254) / 255 = 51 or 0x33, blue (255 x 204 + 254) /
    // 255 = 204 or 0xCC; the top byte 0xFF is cleared.
    c.dst.words = {0xFF0000FF};
    c.src.words = {0x00FFFF00};
    add("rule 30 blends three channels with the constant alpha", c, true, {0x003333CC});
  }
  add("rule 18 carries from one pixel into the next",
      copyCase(18, makeForm(4, 1, 8, {0x00000001}), makeForm(4, 1, 8, {0x000000FF})), true, {0x00000100});
  add("rule 19 borrows across pixels", copyCase(19, makeForm(4, 1, 8, {0x00000001}), makeForm(4, 1, 8, {0x00000100})),
      true, {0x000000FF});
  add("rule 38 reverses the pixels of the word", copyCase(38, makeForm(4, 1, 8, {0x01020304}), row8), true,
      {0x04030201});
  add("rule 20 saturates each channel",
      copyCase(20, makeForm(1, 1, 32, {0x00203040}), makeForm(1, 1, 32, {0xFFF01020})), true, {0x00FF4060});
  add("rule 21 takes channel differences at 16 bits",
      copyCase(21, makeForm(2, 1, 16, {0x7FFF0421}), makeForm(2, 1, 16, {0x00010C63})), true, {0x7FFE0842});
  // 0x80 by 0x80 gives (129 x 129 - 1) >> 8 = 65 or 0x41; the added ones make 0xFF times 0xFF stay
  // 0xFF.
  add("rule 37 multiplies 8-bit pixels", copyCase(37, makeForm(4, 1, 8, {0x80FF0000}), makeForm(4, 1, 8, {0x80FF00FF})),
      true, {0x41FF0000});
  add("rule 24 blends a 32-bit pixel by its alpha",
      copyCase(24, makeForm(1, 1, 32, {0x000000FF}), makeForm(1, 1, 32, {0x80FF0000})), true, {0x4180007F});
  // With alpha 128 the destination is weighted by 127: blue is 255 x 127 >> 8 = 126 and alpha 128
  // + 126 = 254. The second pixel's colour is not added, since its alpha is 0.
  add("rule 34 from 32 bits: partial alpha blends, alpha 0 leaves the destination",
      copyCase(34, makeForm(2, 1, 32, {0xFF0000FF, 0x11223344}), makeForm(2, 1, 32, {0x80400000, 0x00123456})), true,
      {0xFE40007E, 0x11223344});
  // Colours above their alpha saturate each byte on its own: blue's 271
  // gives 255 without touching red (59 + (148 x 133 >> 8) = 135).
  add("rule 34 saturates each byte separately",
      copyCase(34, makeForm(1, 1, 32, {0xFF9454D0}), makeForm(1, 1, 32, {0x7A3B12A3})), true, {0xFE873DFF});
  // The source is pixel 0 with alpha 0x2D, so the destination is weighted by 210. Red gives 99 +
  // (34 x 210 >> 8) = 126; green reaches 206 + 159 = 365 and stops at 255.
  add("rule 34 onto itself saturates each byte separately",
      withArea(ontoItself(34, makeForm(2, 1, 32, {0x2D63CEFD, 0x9122C257})), 1, 0, 1, 1, 0, 0), true,
      {0x2D63CEFD, 0xA37EFFFF});
  // The plain rule has no exception for alpha 0: blue becomes 255 x 255 >> 8 = 254, where a
  // separate source would leave 255.
  add("rule 34 onto itself takes the plain rule, alpha 0 included",
      withArea(ontoItself(34, makeForm(2, 1, 32, {0x00000000, 0x000000FF})), 1, 0, 1, 1, 0, 0), true,
      {0x00000000, 0x000000FE});
  {
    // Pixel 0 of the 16-bit row: alpha 255 white, dither t = M[0][0] = 0:
    // each channel 255 gives q[31] + (0 < r[7]) = 31. Pixel 1: alpha 0.
    add("rule 34 onto 16 bits dithers opaque colours",
        copyCase(34, makeForm(2, 1, 16, {0x12341234}), makeForm(2, 1, 32, {0xFFFFFFFF, 0x00FFFFFF})), true,
        {0x7FFF1234});
  }
  {
    Case c;
    c.rule = 3;
    c.dst = makeForm(32, 2, 1, {0, 0});
    c.halftone.kind = Halftone::Words;
    c.halftone.words = {0xF0F0F0F0, 0x0F0F0F0F};
    c.halftone.rows = 2;
    add("no source: the halftone row pattern is the source", c, true, {0xF0F0F0F0, 0x0F0F0F0F});
    // words still holds two entries, but a height of one row makes both destination rows use the
    // first.
    c.halftone.kind = Halftone::FormObject;
    c.halftone.rows = 1;
    add("a halftone Form uses as many rows as its height", c, true, {0xF0F0F0F0, 0xF0F0F0F0});
  }
  {
    Case c = copyCase(3, makeForm(8, 1, 4, {0x11111111}), makeForm(8, 1, 4, {0xABCDEF01}));
    c.halftone.kind = Halftone::Words;
    c.halftone.words = {0xFF00FF00};
    c.halftone.rows = 1;
    c = withArea(c, 2, 0, 4, 1, 0, 0);  // pixels 2-5 get source 0-3 (A B C D); the halftone clears A and B
    // The halftone lines up with the destination: its 0 digits fall on columns 2 and 3, so A and B
    // vanish while C and D pass under F.
    add("the halftone ANDs into the shifted source", c, true, {0x1100CD11});
  }
  {
    Case c =
        withTable(copyCase(33, makeForm(4, 1, 8, {0x01010203}), makeForm(4, 1, 8, {0})), std::vector<uint32_t>(256, 0));
    c = withArea(c, 1, 0, 3, 1, 0, 0);
    std::vector<uint32_t> table(256, 0);
    // Column 0 lies outside the transfer; counting it would make entry 1 a 2.
    table[1] = 1, table[2] = 1, table[3] = 1;
    add("rule 33 tallies the destination pixels inside the transfer", c, true, {0x01010203}, -1, table);
  }
  {
    Case c = copyCase(3, makeForm(4, 1, 8, {0}), makeForm(4, 1, 16, {0x7C00001F, 0x03E00000}));
    c.map.kind = ColourMap::Object;
    c.map.hasShifts = c.map.hasMasks = true;
    // Negative shifts go right: 0x7C00 >> 10 = 0x1F for red and 0x03E0 >> 4 = 0x3E for green. The
    // fourth shift and mask are 0 and add nothing.
    c.map.shifts = {static_cast<uint32_t>(-10), static_cast<uint32_t>(-4), 0, 0};
    c.map.masks = {0x7C00, 0x03E0, 0x001F, 0};
    // Red lands in bits 0-4, green in 1-5, blue in 0-4.
    add("explicit shifts and masks convert each pixel", c, true, {0x1F1F3E00});
  }
  {
    Case c = withArea(copyCase(3, makeForm(4, 2, 8, {0, 0}), makeForm(2, 2, 8, {0x11220000, 0x33440000})), -1, 1, 3, 3,
                      0, 0);
    // Area (-1, 1) 3 x 3 from (0, 0): the destination keeps row 1, the
    // source (2 wide) column 1 only, which lands in column 0.
    add("clipping moves the source origin with the destination", c, true, {0, 0x22000000});
  }
  return cases;
}

}  // namespace bitbltmodel
