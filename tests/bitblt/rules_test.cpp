// The combination rules on one whole destination word, worked by hand, and
// the counting rules' answers.
#include "tests/bitblt/bitbltfixture.h"

namespace {

class RulesTest : public BitBltFixture {
 protected:
  // One word of each Form, merged by the rule; answers the new word.
  uint32_t merged(int32_t rule, int32_t depth, uint32_t s, uint32_t d, std::vector<oop> args = {}) {
    // Each Form is one word wide, so the rule sees the whole word and no edge mask comes into
    // play.
    int32_t ppw = 32 / depthBits(depth);
    oop source = form(ppw, 1, depth, s), dest = form(ppw, 1, depth, d);
    EXPECT_TRUE(copyBitsPrimitive(bitBlt(dest, source, rule), args)) << "rule " << rule;
    return wordsOf(dest)[0];
  }
};

struct RuleCase {
  int32_t rule, depth;
  uint32_t s, d, expected;
};

TEST_F(RulesTest, WordRules) {
  // Rule 4 shows the bitwise ones: the inverted source 0x0F and 0x3C give 0x0C. Rules 18 and 19
  // work on the word as one number, so 0xFFFFFFFF + 2 wraps to 1. Rule 24 blends by the source's
  // alpha a as (s x a + d x (255 - a) + 254) / 255: with a = 128 the blue 255 becomes 127 and the
  // alpha byte 65, or 0x41. Rule 38 ignores the source and reverses the pixels, so at 32 bits
  // nothing changes, and a depth of -16 swaps the halves.
  const RuleCase cases[] = {
      {0, 32, 0x12345678, 0xFFFFFFFF, 0},
      {1, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0x30303030},
      {2, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0xC0C0C0C0},
      {4, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0x0C0C0C0C},
      {5, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0x3C3C3C3C},
      {6, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0xCCCCCCCC},
      {7, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0xFCFCFCFC},
      {8, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0x03030303},
      {9, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0x33333333},
      {10, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0xC3C3C3C3},
      {11, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0xF3F3F3F3},
      {12, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0x0F0F0F0F},
      {13, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0x3F3F3F3F},
      {14, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0xCFCFCFCF},
      {15, 8, 0xF0F0F0F0, 0x3C3C3C3C, 0x3C3C3C3C},
      {18, 32, 0xFFFFFFFF, 2, 1},
      {19, 32, 5, 7, 0xFFFFFFFE},
      {20, 16, 0x7C1F0421, 0x04210421, 0x7C3F0842},
      {20, 8, 0xFF108001, 0x01F08001, 0xFFFFFF02},
      {20, 1, 0xF0F0F0F0, 0x3C3C3C3C, 0xFCFCFCFC},
      {21, 32, 0xFF102030, 0x00302010, 0x00200020},
      {24, 32, 0x80FF0000, 0x000000FF, 0x4180007F},
      {24, 32, 0x00FF0000, 0x000000FF, 0x000000FF},
      {24, 32, 0xFFFF0000, 0x000000FF, 0xFFFF0000},
      {25, 8, 0x00FF0012, 0x11223344, 0x11FF3312},
      {25, 8, 0, 0x11223344, 0x11223344},
      {26, 4, 0x0F00F00F, 0xFFFFFFFF, 0xF0FF0FF0},
      {27, 16, 0x7C000001, 0x001F0002, 0x7C1F0002},
      {28, 16, 0x7C000001, 0x001F0002, 0x00000001},
      {29, 8, 0x00FF1080, 0x80808080, 0x8000807F},
      {37, 32, 0x00FF8000, 0x00FFFF00, 0x00FF8000},
      {37, 1, 0xFF00FF00, 0xF0F0F0F0, 0xF000F000},
      {38, 8, 0, 0x11223344, 0x44332211},
      {38, 4, 0, 0x12345678, 0x87654321},
      {38, 32, 0, 0x12345678, 0x12345678},
      {38, -16, 0, 0x12345678, 0x56781234},
  };
  for (const RuleCase &c : cases)
    EXPECT_EQ(merged(c.rule, c.depth, c.s, c.d), c.expected) << "rule " << c.rule << " depth " << c.depth;
}

TEST_F(RulesTest, ConstantAlphaBlends) {
  // At alpha 128 red gives (255 x 128 + 254) / 255 = 128 and blue, weighted by 127, gives 127; the
  // top byte comes out 0.
  EXPECT_EQ(merged(30, 32, 0x00FF0000, 0x000000FF, {smallIntFor(128)}), 0x0080007Fu);
  EXPECT_EQ(merged(30, 32, 0xFF00FF00, 0xFF000000, {smallIntFor(0)}), 0u) << "top byte cleared";
  EXPECT_EQ(merged(31, 16, 0x7FFF0000, 0x00000421, {smallIntFor(255)}), 0x7FFF0421u) << "zero source pixel kept";
  EXPECT_EQ(merged(31, 32, 0, 0xAABBCCDD, {smallIntFor(100)}), 0xAABBCCDDu);
  EXPECT_EQ(merged(30, 8, 0xFFFFFFFF, 0x01020304, {smallIntFor(200)}), 0x01020304u) << "shallow depths unchanged";
}

TEST_F(RulesTest, CountingAnswersTheCountAndKeepsTheDestination) {
  // The pixels 0x22 against 0xFF and 0x44 against 0x00 differ, the other two match, hence 2.
  oop source = form(4, 1, 8, 0x11223344), dest = form(4, 1, 8, 0x11FF3300);
  ASSERT_TRUE(copyBitsPrimitive(bitBlt(dest, source, 22)));
  EXPECT_EQ(result, smallIntFor(2));
  EXPECT_EQ(wordsOf(dest)[0], 0x11FF3300u);

  oop same = form(4, 3, 8, 0x12345678);
  ASSERT_TRUE(copyBitsPrimitive(bitBlt(form(4, 3, 8, 0x12345678), same, 22)));
  EXPECT_EQ(result, smallIntFor(0)) << "equal Forms";

  // Red and green differ by 16 each and blue by 32, 64 together; the 0xFF top byte would add 255.
  oop s32 = form(1, 1, 32, 0x00102030), d32 = form(1, 1, 32, 0xFF203010);
  ASSERT_TRUE(copyBitsPrimitive(bitBlt(d32, s32, 22)));
  EXPECT_EQ(result, smallIntFor(64)) << "summed channel differences, alpha left out";

  // Rule 22 counts every field of a word; rule 32 only those inside the edge.
  oop narrow = form(4, 1, 8, 0);
  // Both rules may share the destination because counting writes nothing to it. All four pixels of
  // the word differ, but the rectangle covers only two.
  for (int32_t rule : {22, 32}) {
    oop b = bitBlt(narrow, form(4, 1, 8, 0x11223344), rule);
    setRect(b, 0, 0, 2, 1);
    ASSERT_TRUE(copyBitsPrimitive(b));
    EXPECT_EQ(result, smallIntFor(rule == 22 ? 4 : 2)) << "rule " << rule;
  }
}

TEST_F(RulesTest, TallyCountsDestinationPixelsIntoTheTable) {
  // One counter for each 8-bit pixel value. The expected counts are absolute, so the table has to
  // start at zero.
  oop table = bitmap(256);
  oop source = form(4, 1, 8), dest = form(4, 1, 8, 0x01020202);
  oop b = bitBlt(dest, source, 23);
  storePointer(b, BbColorMap, table);
  ASSERT_TRUE(copyBitsPrimitive(b));
  // wordsOf takes a Form, so the table is wrapped in one of 256 x 1 at 32 bits; the next line
  // reads the same words through the object's bytes.
  EXPECT_EQ(wordsOf(formOn(table, 256, 1, 32))[1], 1u);
  EXPECT_EQ(reinterpret_cast<uint32_t *>(firstByteOf(table))[2], 3u);
  EXPECT_EQ(wordsOf(dest)[0], 0x01020202u);
}

}  // namespace
