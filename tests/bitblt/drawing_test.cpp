// Line drawing, string display and warping, worked by hand on small Forms,
// and the exported copy functions other modules call.
#include "plugins/proxytable.h"
#include "tests/bitblt/bitbltfixture.h"

namespace {

// Checks line drawing (primitive 104), string display (called by name), warping (primitive 147)
// and the copy functions reached through the interpreter proxy. DrawingTest supplies the pen and
// the list of set pixels, and StringTest and WarpTest build on it with a hand-made font and a warp
// object. Results are compared with positions worked out by hand, or, for strings, with one
// ordinary copy per glyph. The line primitive moves the pen stored in its BitBlt object, so later
// steps of a test start where the last line ended, while string display leaves the stored position
// alone.
class DrawingTest : public BitBltFixture {
 protected:
  // A 1 x 1 pen of value 1 on a 1-bit Form, drawing with rule 3 from the
  // pen position.
  oop pen(oop dest, int32_t x, int32_t y) {
    // There is no source Form, so the halftone word of all ones supplies the pixel that is drawn.
    oop b = bitBlt(dest, 0, 3);
    storePointer(b, BbHalftone, wordObject({0xFFFFFFFF}));
    setRect(b, x, y, 1, 1);
    return b;
  }
  // Lists pixels from the top row down and left to right within a row, not in the order they were
  // drawn. Expected lists have to be written in the same order.
  std::vector<std::pair<int32_t, int32_t>> setPixels(oop f) {
    std::vector<std::pair<int32_t, int32_t>> on;
    for (int32_t y = 0; y < intField(f, 2); y++)
      for (int32_t x = 0; x < intField(f, 1); x++)
        if (pixel(f, x, y)) on.push_back({x, y});
    return on;
  }
};

using Points = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(DrawingTest, DrawLoopCopiesBetweenTheEnds) {
  oop dest = form(10, 10, 1);
  oop b = pen(dest, 2, 5);
  // The line runs from (2, 5) to (5, 5), and neither end is drawn: only columns 3 and 4 are set.
  // The pen is left at the far end, ready for the next line.
  ASSERT_TRUE(run(104, {b, smallIntFor(3), smallIntFor(0)}));
  EXPECT_EQ(result, b);
  EXPECT_EQ(setPixels(dest), (Points{{3, 5}, {4, 5}}));
  EXPECT_EQ(intField(b, BbDestX), 5);
  EXPECT_EQ(intField(b, BbDestY), 5);

  oop diagonal = form(10, 10, 1);
  oop d = pen(diagonal, 0, 0);
  // Steps that fall above the Form are clipped, but the pen still moves the full distance and ends
  // at row -2.
  ASSERT_TRUE(run(104, {d, smallIntFor(4), smallIntFor(-2)}));
  EXPECT_EQ(setPixels(diagonal), (Points{{1, 0}})) << "the rest is above the Form";
  EXPECT_EQ(intField(d, BbDestX), 4);
  EXPECT_EQ(intField(d, BbDestY), -2);
  // Puts the pen back on the Form at (4, 5). The next line goes to (0, 9) and sets the three
  // pixels between, while (1, 0) is still there from the first line.
  setInt(d, BbDestY, 5);
  ASSERT_TRUE(run(104, {d, smallIntFor(-4), smallIntFor(4)}));
  EXPECT_EQ(setPixels(diagonal), (Points{{1, 0}, {3, 6}, {2, 7}, {1, 8}}));
  EXPECT_EQ(intField(d, BbDestX), 0);
  EXPECT_EQ(intField(d, BbDestY), 9);
}

TEST_F(DrawingTest, DrawLoopOfNoLengthDrawsNothingAndBadArgumentsFail) {
  oop dest = form(10, 10, 1);
  oop b = pen(dest, 2, 5);
  ASSERT_TRUE(run(104, {b, smallIntFor(0), smallIntFor(0)}));
  EXPECT_EQ(setPixels(dest), Points{});
  // A nil in place of the second distance fails, and so does a missing argument.
  EXPECT_FALSE(run(104, {b, smallIntFor(1), nilOop}));
  EXPECT_FALSE(run(104, {b, smallIntFor(1)}));
  // The largest SmallInteger is 2^30 - 1, and adding 5 to this start gives 2^30 + 3. The primitive
  // has to fail without moving the pen, which the last line checks.
  setInt(b, BbDestX, (1 << 30) - 2);
  EXPECT_FALSE(run(104, {b, smallIntFor(5), smallIntFor(0)})) << "the end would not be a SmallInteger";
  EXPECT_EQ(intField(b, BbDestX), (1 << 30) - 2);
}

// A byte of text picks a glyph number from glyphMap, and glyph g occupies the strip columns from
// xTable[g] up to but not including xTable[g + 1]. The table therefore needs one more entry than
// there are glyphs. The members are bare oops, valid only while no collection moves the objects.
struct Font {
  oop strip, glyphMap, xTable;
};

class StringTest : public DrawingTest {
 protected:
  // Glyphs 0, 1, 2 are 2, 3 and 1 pixels wide; 'a', 'b', 'c' map to them and
  // 'z' to -1. The strip is 1-bit, every pixel set.
  Font font() {
    Font f;
    f.strip = form(6, 2, 1, 0xFFFFFFFF);
    f.glyphMap = allocate(splObj(ClassArray), 256);
    // Characters not set below draw glyph 0, so the map has a usable number for them.
    for (uint32_t i = 0; i < 256; i++) storePointer(f.glyphMap, i, smallIntFor(0));
    storePointer(f.glyphMap, 'a', smallIntFor(0));
    storePointer(f.glyphMap, 'b', smallIntFor(1));
    storePointer(f.glyphMap, 'c', smallIntFor(2));
    storePointer(f.glyphMap, 'z', smallIntFor(-1));
    storePointer(f.glyphMap, 'n', nilOop);
    // The differences between neighbours are the widths: 2 - 0, 5 - 2 and 6 - 5.
    f.xTable = arrayOf({smallIntFor(0), smallIntFor(2), smallIntFor(5), smallIntFor(6)});
    return f;
  }
  // start and stop count from 1 and are both included; kern is added after each glyph's width.
  bool display(oop b, const Font &f, const std::string &text, int32_t start, int32_t stop, int32_t kern) {
    return runNamed("primitiveDisplayString", {b, byteString(text), smallIntFor(start), smallIntFor(stop),
                                               f.glyphMap, f.xTable, smallIntFor(kern)});
  }
  // Which x positions of row 0 are set, as a string of 0 and 1.
  std::string row(oop dest) {
    std::string s;
    for (int32_t x = 0; x < intField(dest, 1); x++) s += pixel(dest, x, 0) ? '1' : '0';
    return s;
  }
};

TEST_F(StringTest, GlyphsArePlacedLeftToRightWithTheKern) {
  Font f = font();
  for (int32_t depth : {1, 32}) {
    oop dest = form(16, 2, depth);
    oop b = bitBlt(dest, f.strip, 3);
    // The width is 0 because each glyph brings its own; the height of 2 applies to the whole
    // string.
    setRect(b, 1, 0, 0, 2);
    if (depth == 32) storePointer(b, BbColorMap, wordObject({0, 0xFF00FF00}));
    // Starts at the second character, so the x is skipped. From column 1, b takes 1 to 3, a takes
    // 5 to 6, c takes 8 and the last b takes 10 to 12, with one empty column of kern after each.
    ASSERT_TRUE(display(b, f, "xbacb", 2, 5, 1)) << "depth " << depth;
    EXPECT_EQ(result, b);
    EXPECT_EQ(row(dest), "0111011010111000") << "depth " << depth << (depth == 32 ? " (quick mode)" : "");
    EXPECT_EQ(intField(b, BbDestX), 1) << "the object's dstX is left alone";
    if (depth == 32) {
      EXPECT_EQ(pixel(dest, 1, 1), 0xFF00FF00u);
    }
  }
}

TEST_F(StringTest, ABadGlyphStopsAfterTheEarlierOnes) {
  Font f = font();
  oop dest = form(16, 2, 1);
  oop b = bitBlt(dest, f.strip, 3);
  setRect(b, 0, 0, 0, 2);
  // The first b is already on the Form when z gives -1. The primitive fails without taking it
  // back, so a caller can find a partly drawn string after a failure.
  EXPECT_FALSE(display(b, f, "bzb", 1, 3, 0));
  EXPECT_EQ(row(dest), "1110000000000000");
  oop other = form(16, 2, 1);
  storePointer(b, BbDestForm, other);
  EXPECT_FALSE(display(b, f, "anb", 1, 3, 0)) << "a glyph index that is not a SmallInteger";
  EXPECT_EQ(row(other), "1100000000000000");
}

TEST_F(StringTest, BadArgumentsFailBeforeDrawing) {
  Font f = font();
  oop dest = form(16, 2, 1);
  oop b = bitBlt(dest, f.strip, 3);
  // Position 0 is before the first character, and in the next call position 3 is past the end of a
  // two-character string.
  EXPECT_FALSE(display(b, f, "ab", 0, 2, 0));
  EXPECT_FALSE(display(b, f, "ab", 1, 3, 0));
  // Copies just the three oops, so giving shortMap another map leaves f as it was.
  Font shortMap = f;
  shortMap.glyphMap = allocate(splObj(ClassArray), 255);
  EXPECT_FALSE(display(b, shortMap, "ab", 1, 2, 0));
  // The arguments are good this time; rule 30 by itself makes the call fail.
  setInt(b, BbRule, 30);
  EXPECT_FALSE(display(b, f, "ab", 1, 2, 0));
  EXPECT_EQ(row(dest), std::string(16, '0'));
}

// Quick mode chooses the pixel loop once for the string and runs it per
// glyph; it must leave what one whole copy per glyph leaves. Glyphs of 1 to
// 40 pixels out of a scribbled strip, clipped at both ends and at the
// bottom, kerned both ways, over the loops a string can take: a table of
// colours onto 32 bits, 32 onto 16 bits, the general loop onto 8 bits, and
// the word loop.
TEST_F(StringTest, QuickModeLeavesWhatOneCopyPerGlyphLeaves) {
  // The number of entries has to match glyphs below. The widths lie on both sides of 8 and 32
  // pixels, so glyphs start and end at many places within a word.
  const int32_t widths[] = {1, 3, 7, 8, 9, 31, 32, 33, 40, 2, 16, 5};
  const int32_t glyphs = 12;
  oop glyphMap = allocate(splObj(ClassArray), 256);
  for (uint32_t c = 0; c < 256; c++) storePointer(glyphMap, c, smallIntFor(static_cast<int32_t>(c % glyphs)));
  std::vector<oop> edges{smallIntFor(0)};
  int32_t stripWidth = 0;
  // Each entry is the running total, so the table begins 0, 1, 4, 11 and has 13 entries.
  // Afterwards stripWidth is 187, the width of the whole strip.
  for (int32_t w : widths) edges.push_back(smallIntFor(stripWidth += w));
  oop xTable = arrayOf(edges);
  std::string text;
  // 5 and 26 share no factor, so the 24 letters are all different, and between them they use all
  // twelve glyphs.
  for (int i = 0; i < 24; i++) text += static_cast<char>('A' + (i * 5) % 26);
  const int32_t depthPairs[][2] = {{1, 32},  {-1, 32},  {2, -32}, {4, 32},  {-8, 32},
                                   {32, 16}, {32, -16}, {1, 8},   {32, 32}};
  uint32_t seed = 1;
  for (const auto &pair : depthPairs) {
    for (int32_t rule : {3, 25, 6}) {
      for (int32_t kern : {0, 2, -1}) {
        SCOPED_TRACE("strip depth " + std::to_string(pair[0]) + " onto " + std::to_string(pair[1]) + ", rule " +
                     std::to_string(rule) + ", kern " + std::to_string(kern));
        oop strip = form(stripWidth, 5, pair[0]);
        scribble(strip, seed++);
        oop dest = form(300, 5, pair[1]), reference = form(300, 5, pair[1]);
        // Both Forms get the same seed, as it is advanced only after the second call. They must
        // start out equal, or pixels that nobody draws would differ.
        scribble(dest, seed), scribble(reference, seed++);
        oop b = bitBlt(dest, strip, rule);
        // Starting at -3 with the clip at 5 cuts the first glyphs on the left, and the string is
        // long enough to pass the right clip edge at 255. Five rows from row 1 on a Form five high
        // lose the last one.
        setRect(b, -3, 1, 0, 5);
        setInt(b, BbClipX, 5), setInt(b, BbClipWidth, 250);
        int32_t sourceBits = depthBits(pair[0]);
        // Strips of up to 8 bits get one colour per pixel value, 256 of them at 8 bits. The 32-bit
        // strips have no table.
        if (sourceBits <= 8) {
          std::vector<uint32_t> colours;
          for (uint32_t i = 0; i < (1u << sourceBits); i++) colours.push_back(0x9E3779B9u * (seed + i));
          storePointer(b, BbColorMap, wordObject(colours));
        }
        if (kern == 2) storePointer(b, BbHalftone, wordObject({0xF0F0FF0Fu, 0x7FFFFFFEu}));
        ASSERT_TRUE(display(b, Font{strip, glyphMap, xTable}, text, 1, static_cast<int32_t>(text.size()), kern));

        oop one = bitBlt(reference, strip, rule);
        // The reference has to use the same clip, colours and halftone; only its rectangle changes
        // from glyph to glyph.
        for (uint32_t field : {BbClipX, BbClipWidth, BbColorMap, BbHalftone})
          storePointer(one, field, fetchPointer(b, field));
        int32_t x = -3;
        for (char ch : text) {
          int32_t g = static_cast<uint8_t>(ch) % glyphs, left = smallIntValue(edges[g]);
          setRect(one, x, 1, widths[g], 5, left, 0);
          ASSERT_TRUE(copyBitsPrimitive(one));
          // Follows the primitive's spacing: with a kern of -1 a glyph begins on the last column
          // of the one before, so the drawing order matters.
          x += widths[g] + kern;
        }
        EXPECT_EQ(pixels(dest), pixels(reference));
      }
    }
  }
}

class WarpTest : public DrawingTest {
 protected:
  // A warp object whose corners are the pixels (x0, y0) to (x1, y1) of the
  // source, the last ones included.
  oop warp(oop dest, oop source, int32_t rule, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The corners go top left, bottom left, bottom right, top right, at three fields apiece from
    // field 15, with the third left nil. Coordinates carry 14 fraction bits, so column 3 is stored
    // as 3 * 16384 = 49152.
    oop b = bitBlt(dest, source, rule, BbWarpFieldCount);
    const int32_t corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    for (int32_t i = 0; i < 4; i++) {
      setInt(b, 15 + 3 * i, corners[i][0] * 16384);
      setInt(b, 16 + 3 * i, corners[i][1] * 16384);
    }
    return b;
  }
};

TEST_F(WarpTest, TheSourceRectangleItselfScalesTheSourceOntoTheDestination) {
  oop source = form(4, 4, 32);
  // The value holds the row in its second byte and the column in its first, so a pixel sampled
  // from the wrong place shows which one it was.
  for (int32_t y = 0; y < 4; y++)
    for (int32_t x = 0; x < 4; x++) setPixel(source, x, y, static_cast<uint32_t>(0x100 * y + x));
  oop same = form(4, 4, 32);
  ASSERT_TRUE(run(147, {warp(same, source, 3, 0, 0, 3, 3)}));
  EXPECT_EQ(pixels(same), pixels(source));
  oop doubled = form(8, 8, 32);
  ASSERT_TRUE(run(147, {warp(doubled, source, 3, 0, 0, 3, 3)}));
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x < 8; x++) EXPECT_EQ(pixel(doubled, x, y), pixel(source, x / 2, y / 2)) << x << "," << y;
}

TEST_F(WarpTest, SmoothingAUniformSourceKeepsItsColor) {
  oop source = form(8, 8, 32, 0xFF336699);
  oop one = form(4, 4, 32), two = form(4, 4, 32);
  // Both smoothing sizes have to give the source colour: averaging four equal samples must not
  // lose a low bit in any channel.
  ASSERT_TRUE(run(147, {warp(one, source, 3, 0, 0, 7, 7), smallIntFor(1), nilOop}));
  ASSERT_TRUE(run(147, {warp(two, source, 3, 0, 0, 7, 7), smallIntFor(2), nilOop}));
  EXPECT_EQ(pixels(one), std::vector<uint32_t>(16, 0xFF336699u));
  EXPECT_EQ(pixels(two), pixels(one));
}

TEST_F(WarpTest, SmoothingWithPaintLeavesMostlyTransparentPixelsTransparent) {
  oop source = form(8, 8, 32);
  setPixel(source, 0, 0, 0xFFFFFFFF);  // one of the four samples of destination pixel 0, 0
  for (int32_t x = 2; x < 4; x++)
    for (int32_t y = 0; y < 2; y++) setPixel(source, x, y, 0xFF0000FF);  // all four of pixel 1, 0
  oop dest = form(4, 4, 32, 0x12345678);
  // Destination pixel (0, 0) has one white sample in four. A plain average would be 0x3F3F3F3F,
  // but under rule 25 a pixel that is mostly transparent leaves the destination as it is.
  ASSERT_TRUE(run(147, {warp(dest, source, 25, 0, 0, 7, 7), smallIntFor(2), nilOop}));
  EXPECT_EQ(pixel(dest, 0, 0), 0x12345678u);
  EXPECT_EQ(pixel(dest, 1, 0), 0xFF0000FFu);
  EXPECT_EQ(pixel(dest, 2, 0), 0x12345678u);
}

TEST_F(WarpTest, BadArgumentsFail) {
  oop source8 = form(8, 8, 8), source32 = form(8, 8, 32), dest = form(4, 4, 32, 7);
  EXPECT_FALSE(run(147, {warp(dest, source8, 3, 0, 0, 7, 7), smallIntFor(2), nilOop})) << "8 bits need a map";
  // An 8-bit pixel can have 256 values, so a map of 255 entries is refused and one of 256 is
  // accepted.
  EXPECT_FALSE(run(147, {warp(dest, source8, 3, 0, 0, 7, 7), smallIntFor(2), bitmap(255)})) << "map too short";
  EXPECT_TRUE(run(147, {warp(dest, source8, 3, 0, 0, 7, 7), smallIntFor(2), bitmap(256)}));
  EXPECT_FALSE(run(147, {warp(dest, source32, 3, 0, 0, 7, 7), smallIntFor(0), nilOop}));
  EXPECT_FALSE(run(147, {warp(dest, source32, 3, 0, 0, 7, 7), smallIntFor(1 << 20), nilOop}));
  // The smoothing size and the map go together: none or both are accepted, one alone fails.
  EXPECT_FALSE(run(147, {warp(dest, source32, 3, 0, 0, 7, 7), smallIntFor(1)}));
  EXPECT_FALSE(run(147, {bitBlt(dest, source32, 3, 26)})) << "fewer than 27 fields";
  oop far = warp(dest, source32, 3, 0, 0, 7, 7);
  storePointer(far, 15, floatObject(1e12));
  EXPECT_FALSE(run(147, {far}));
  // Corners far outside, but in range, sample nothing: every pixel reads 0.
  oop outside = warp(form(4, 4, 32, 7), source32, 3, 0, 0, 7, 7);
  // Fields 15 and 18 are the x of the two left corners, 21 and 24 the x of the two right ones.
  // Taking the largest from the smallest SmallInteger gives -(2^31 - 1), which just fits in 32
  // bits. Only the success of the call is checked.
  setInt(outside, 15, (1 << 30) - 1), setInt(outside, 18, (1 << 30) - 1);
  setInt(outside, 21, -(1 << 30)), setInt(outside, 24, -(1 << 30));
  EXPECT_TRUE(run(147, {outside}));
}

// Other modules copy through the proxy's BitBlt slots: load once, then copy
// scan lines of a span buffer.
TEST_F(DrawingTest, ExportedFunctionsCopyScanLines) {
  const InterpreterProxy *proxy = interpreterProxy();
  oop source = form(8, 1, 32, 0xAA), dest = form(8, 4, 32);
  oop b = bitBlt(dest, source, 3);
  setRect(b, 0, 0, 8, 1);
  ASSERT_EQ(proxy->bitBltLoad(b), 1);
  // Copies columns 2 to 4 of row 3, the end 5 being excluded. The rectangle loaded above is on row
  // 0; the row given here takes its place.
  ASSERT_EQ(proxy->bitBltCopyRun(2, 5, 3), 1);
  for (int32_t y = 0; y < 4; y++)
    for (int32_t x = 0; x < 8; x++)
      EXPECT_EQ(pixel(dest, x, y), y == 3 && x >= 2 && x < 5 ? 0xAAu : 0u) << x << "," << y;
  // After a failed load the earlier one no longer counts, so the copy that follows has to report
  // 0. primOk is set back to 1 by hand so that each later step starts without a failure pending.
  EXPECT_EQ(proxy->bitBltLoad(nilOop), 0);
  primOk = 1;
  EXPECT_EQ(proxy->bitBltCopy(), 0) << "nothing loaded";
  primOk = 1;
}

}  // namespace
