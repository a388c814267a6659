// The string primitives: collated comparison, hashing, translation and the
// three searches, on tables of cases and against plain loops on random
// strings, and the bad operands that must fail them with nothing changed.
#include <random>

#include "tests/strings/stringsfixture.h"

namespace {

// Calls the string primitives by name with tables of operands and expected answers, then by number
// to show that both routes lead to the same code. Positions are one-based throughout, which leaves
// 0 free to mean not found. Byte tables of 256 entries steer comparison, translation and
// searching, so the same strings are tried under identity and case-folding tables. Where a fixed
// table of cases is not enough, a simple loop in the test computes the expected answer.
class StringPrimitivesTest : public StringsFixture {};

// The answer is 1 for less, 2 for equal and 3 for greater, judged on the bytes after mapping
// through the order table. When one string is a prefix of the other, the shorter is less. Folded,
// "abcX" against "ABCy" is decided by x before y and gives 1. The row with 0xff above 0x01
// requires unsigned bytes.
TEST_F(StringPrimitivesTest, CompareAnswersOneTwoOrThreeUnderTheOrder) {
  struct Case {
    const char *a, *b;
    bool folded;
    int32_t answer;
  } cases[] = {
      {"abc", "abd", false, 1},     {"abc", "abc", false, 2},    {"abcd", "abc", false, 3},
      {"", "", false, 2},           {"", "a", false, 1},         {"a", "", false, 3},
      {"ABC", "abc", false, 1},     {"ABC", "abc", true, 2},     {"abcX", "ABCy", true, 1},
      {"abcdefghiZ", "ABCDEFGHIa", true, 3},                     {"same prefix longer", "same prefix", false, 3},
      // Raw bytes differ where the folded ones do not, past an 8-byte step.
      {"abcdefghijklmnoP", "abcdefghijklmnop", true, 2},         {"\xff", "\x01", false, 3},
  };
  for (const Case &c : cases)
    EXPECT_EQ(answerOf("primitiveCompareString", {str(c.a), str(c.b), bytes(c.folded ? caseFoldTable() : identityTable())}),
              c.answer)
        << c.a << " / " << c.b;
}

// The table maps 'a', 97, to 158 and 'b', 98, to 157, so "a" sorts after "b" and the answer is 3.
TEST_F(StringPrimitivesTest, CompareFollowsTheTableNotTheBytes) {
  Bytes reversed(256);
  for (int i = 0; i < 256; i++) reversed[i] = static_cast<uint8_t>(255 - i);
  EXPECT_EQ(answerOf("primitiveCompareString", {str("a"), str("b"), bytes(reversed)}), 3);
}

TEST_F(StringPrimitivesTest, HashFoldsEachByteIntoTwentyEightBits) {
  // The same hash in plain form: add the byte, multiply, keep the low 28 bits. The 64-bit variable
  // holds the product of a 28-bit value and the multiplier without overflow, and unsigned char
  // keeps bytes above 127 from being subtracted.
  auto reference = [](const std::string &s, uint32_t species) {
    uint64_t h = species & 0x0FFFFFFF;
    for (unsigned char c : s) h = (h + c) * 1664525 % (1u << 28);
    return static_cast<int32_t>(h);
  };
  // An empty string answers the starting value itself, cut to 28 bits.
  EXPECT_EQ(answerOf("primitiveStringHash", {str(""), integer(0x3FFFFFFF)}), 0x0FFFFFFF);
  // One step from 0: 97 * 1664525 = 161458925, still below 2^28, so nothing is cut off.
  EXPECT_EQ(answerOf("primitiveStringHash", {str("a"), integer(0)}), 161458925);
  for (const char *s : {"", "a", "hello world", "\xff\xff\xff\xff", "a much longer string than eight bytes"})
    for (int32_t species : {0, 1, 12345, 0x3FFFFFFF, -1})
      EXPECT_EQ(answerOf("primitiveStringHash", {str(s), integer(species)}), reference(s, uint32_t(species))) << s;
}

// Start and stop are inclusive: 2 to 4 turns "hello" into "hELLo". A stop one below the start is
// an empty range, which succeeds and changes nothing.
TEST_F(StringPrimitivesTest, TranslateMapsOnlyTheRangeInPlace) {
  struct Case {
    int32_t start, stop;
    const char *after;
  } cases[] = {{1, 5, "HELLO"}, {2, 4, "hELLo"}, {5, 5, "hellO"}, {3, 2, "hello"}, {1, 0, "hello"}};
  for (const Case &c : cases) {
    // Translation rewrites its operand, so each case needs a fresh string.
    oop s = str("hello");
    ASSERT_TRUE(call("primitiveTranslateStringWithTable", {s, integer(c.start), integer(c.stop), bytes(upperTable())}));
    EXPECT_EQ(result, nilOop);
    EXPECT_EQ(textOf(s), c.after) << c.start << ".." << c.stop;
  }
}

// A nonzero entry in the map includes that byte value. From 3 in "banana" the search meets n first
// and answers 4; a start past the end answers 0 and is no failure.
TEST_F(StringPrimitivesTest, FindFirstAnswersTheFirstIncludedAtOrAfterStart) {
  Bytes vowels(256, 0);
  for (char c : std::string("aeiou")) vowels[static_cast<uint8_t>(c)] = 1;
  struct Case {
    const char *s;
    int32_t start, answer;
  } cases[] = {{"xyzzy", 1, 0}, {"bcda", 1, 4}, {"banana", 3, 4}, {"banana", 6, 6}, {"banana", 7, 0},
               {"", 1, 0},      {"abc", 99, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(answerOf("primitiveFindFirstInString", {str(c.s), bytes(vowels), integer(c.start)}), c.answer) << c.s;
  // A map of any other size includes nothing.
  Bytes longMap(257, 1), shortMap(255, 1);
  // Even with each entry set to 1, a map of the wrong size yields 0. It does not fail, unlike the
  // short tables given to comparison and translation.
  EXPECT_EQ(answerOf("primitiveFindFirstInString", {str("abc"), bytes(longMap), integer(1)}), 0);
  EXPECT_EQ(answerOf("primitiveFindFirstInString", {str("abc"), bytes(shortMap), integer(1)}), 0);
}

// The value is compared as a full integer. Narrowed to a byte, 'a' + 256 would match 'a' and -1
// would match 0xff; both must answer 0, while 255 does find 0xff.
TEST_F(StringPrimitivesTest, IndexOfAsciiFindsTheByteAtOrAfterStart) {
  struct Case {
    int32_t value;
    const char *s;
    int32_t start, answer;
  } cases[] = {{'a', "banana", 1, 2}, {'a', "banana", 3, 4}, {'a', "banana", 6, 6}, {'a', "banana", 7, 0},
               {'z', "banana", 1, 0}, {'a', "", 1, 0},       {'a' + 256, "banana", 1, 0}, {-1, "\xff", 1, 0},
               {255, "ab\xff", 1, 3}};
  for (const Case &c : cases)
    EXPECT_EQ(answerOf("primitiveIndexOfAsciiInString", {integer(c.value), str(c.s), integer(c.start)}), c.answer)
        << c.s << " " << c.value;
}

// An empty key is not found, and neither is one longer than the body. "aab" in "aaaaab" gives 4,
// which a search that skips too far after a partial match would miss. The folding table applies to
// key and body alike.
TEST_F(StringPrimitivesTest, FindSubstringAnswersTheFirstMatchAtOrAfterStart) {
  struct Case {
    const char *key, *body;
    int32_t start;
    bool folded;
    int32_t answer;
  } cases[] = {
      {"", "abc", 1, false, 0},          {"abcd", "abc", 1, false, 0},     {"abc", "abc", 1, false, 1},
      {"c", "abc", 1, false, 3},         {"bc", "abc", 1, false, 2},       {"bc", "abc", 3, false, 0},
      {"aab", "aaaaab", 1, false, 4},    {"ab", "abab", 2, false, 3},      {"ab", "abab", 4, false, 0},
      {"x", "abc", 1, false, 0},         {"ab", "abab", 99, false, 0},     {"NEEDLE", "hay needle", 1, true, 5},
      {"NEEDLE", "hay needle", 1, false, 0},                               {"aXa", "aaxaxa", 1, true, 2},
  };
  for (const Case &c : cases)
    EXPECT_EQ(answerOf("primitiveFindSubstring",
                       {str(c.key), str(c.body), integer(c.start), bytes(c.folded ? caseFoldTable() : identityTable())}),
              c.answer)
        << c.key << " in " << c.body << " from " << c.start;
}

// The key has 71 bytes and its b must meet the one at position 201 of the body, so the match
// starts at 201 - 70 = 131. Starting at 132 leaves no match, and an extra a at the end still fits.
TEST_F(StringPrimitivesTest, FindSubstringWithKeysLongerThanAWord) {
  std::string key = std::string(70, 'a') + "b", body = std::string(200, 'a') + "b" + std::string(10, 'a');
  EXPECT_EQ(answerOf("primitiveFindSubstring", {str(key), str(body), integer(1), bytes(identityTable())}), 131);
  EXPECT_EQ(answerOf("primitiveFindSubstring", {str(key), str(body), integer(132), bytes(identityTable())}), 0);
  EXPECT_EQ(answerOf("primitiveFindSubstring", {str(key + "a"), str(body), integer(1), bytes(identityTable())}), 131);
}

// A plain scan that tries every position, against the module's shifting one
// over small alphabets where near-matches and overlaps are common.
TEST_F(StringPrimitivesTest, FindSubstringAgreesWithAScanOfEveryPosition) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(22);
  Bytes folded = caseFoldTable();
  for (int round = 0; round < 400; round++) {
    // Odd rounds draw from four letters, even ones from a and b alone, where partial matches are
    // frequent.
    auto randomText = [&](size_t size) {
      std::string s;
      for (size_t i = 0; i < size; i++) s += "abAB"[rng() % (round % 2 ? 4 : 2)];
      return s;
    };
    std::string body = randomText(rng() % 40), key = randomText(1 + rng() % 6);
    // Starts run from 1 to the body size plus 2, so searches that begin past the end are covered,
    // as are empty bodies.
    int32_t start = 1 + static_cast<int32_t>(rng() % (body.size() + 2));
    bool fold = round % 3 == 0;
    int32_t expected = 0;
    // The sum on the left of the size test avoids a subtraction that would wrap for keys longer
    // than the body. The loop ends at the first hit, because expected is then at least 1.
    for (size_t p = static_cast<size_t>(start) - 1; !expected && p + key.size() <= body.size(); p++) {
      bool all = true;
      for (size_t k = 0; k < key.size(); k++)
        all = all && (fold ? folded[uint8_t(body[p + k])] == folded[uint8_t(key[k])] : body[p + k] == key[k]);
      if (all) expected = static_cast<int32_t>(p + 1);
    }
    ASSERT_EQ(answerOf("primitiveFindSubstring",
                       {str(key), str(body), integer(start), bytes(fold ? folded : identityTable())}),
              expected)
        << key << " in " << body << " from " << start;
    if (round % 50 == 0) collectAll();
  }
}

// A sample becomes the high byte of a 16-bit half, and the low half of a word is filled first.
// 0x01 and 0x80 therefore make 0x80000100.
TEST_F(StringPrimitivesTest, Convert8BitSignedWidensIntoHalvesOfWords) {
  // Two words hold four halves, one more than there are samples, and the distinct fill shows that
  // the last half is not written.
  oop buffer = words({0xAAAAAAAAu, 0xBBBBBBBBu});
  ASSERT_TRUE(call("primitiveConvert8BitSigned", {bytes({0x01, 0x80, 0xFF}), buffer}));
  // Samples 0x0100, 0x8000 (negative), 0xFF00; the fourth half is kept.
  EXPECT_EQ(wordsOf(buffer), (Words{0x80000100u, 0xBBBBFF00u}));
}

// Bad operands: each fails with the stack as it was and the objects unchanged.
TEST_F(StringPrimitivesTest, BadOperandsFailAndChangeNothing) {
  Bytes table = identityTable(), shortTable = identityTable(255);
  struct Case {
    const char *what, *function;
    std::vector<oop> arguments;
  };
  // One string serves the rows that could modify or search it; checking its text after each call
  // exposes a write made before the failure.
  oop target = str("hello");
  // Most rows spoil a single operand and keep the others usable. Words(64) has the 256 bytes of a
  // proper table but the wrong format, and three sound samples need 6 bytes where one word offers
  // 4. A negative stop is refused even though the range from 7 to -1 would be empty.
  std::vector<Case> cases = {
      {"order too short", "primitiveCompareString", {str("a"), str("b"), bytes(shortTable)}},
      {"order not bytes", "primitiveCompareString", {str("a"), str("b"), words(Words(64))}},
      {"string not bytes", "primitiveCompareString", {integer(3), str("b"), bytes(table)}},
      {"array of chars", "primitiveCompareString", {arrayOf({}), str("b"), bytes(table)}},
      {"missing argument", "primitiveCompareString", {str("a"), str("b")}},
      {"hash species not integer", "primitiveStringHash", {str("a"), str("b")}},
      {"hash of words", "primitiveStringHash", {words({1}), integer(0)}},
      {"translate start 0", "primitiveTranslateStringWithTable", {target, integer(0), integer(3), bytes(table)}},
      {"translate stop past end", "primitiveTranslateStringWithTable", {target, integer(1), integer(6), bytes(table)}},
      {"translate stop negative", "primitiveTranslateStringWithTable", {target, integer(7), integer(-1), bytes(table)}},
      {"translate short table", "primitiveTranslateStringWithTable",
       {target, integer(1), integer(5), bytes(shortTable)}},
      {"find first start 0", "primitiveFindFirstInString", {target, bytes(table), integer(0)}},
      {"index of start 0", "primitiveIndexOfAsciiInString", {integer('h'), target, integer(0)}},
      {"index of start negative", "primitiveIndexOfAsciiInString", {integer('h'), target, integer(-5)}},
      {"index of a character", "primitiveIndexOfAsciiInString", {str("h"), target, integer(1)}},
      {"substring start 0", "primitiveFindSubstring", {str("l"), target, integer(0), bytes(table)}},
      {"substring short table", "primitiveFindSubstring", {str("l"), target, integer(1), bytes(shortTable)}},
      {"substring key not bytes", "primitiveFindSubstring", {integer(1), target, integer(1), bytes(table)}},
      {"sound buffer short", "primitiveConvert8BitSigned", {bytes({1, 2, 3}), words({0x12345678u})}},
      {"sound buffer of bytes", "primitiveConvert8BitSigned", {bytes({1, 2}), bytes({0, 0, 0, 0})}},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(call(c.function, c.arguments)) << c.what;
    EXPECT_EQ(textOf(target), "hello") << c.what;
  }
}

// A method's bytes hold its literals' header too: it is no string to rewrite.
TEST_F(StringPrimitivesTest, MethodsAreNotByteStrings) {
  // The class is put together by hand with format 12, the one the test needs for a method.
  oop methodClass = allocate(classOf(splObj(ClassArray)), 0);
  storePointer(methodClass, ClassSuperclass, nilOop);
  storePointer(methodClass, ClassLayout, layoutWordFor(0, 12, 0));
  oop method = allocate(methodClass, 16);
  // Sixteen bytes fill whole words, so no unused-byte count is mixed into the format bits.
  ASSERT_EQ(formatBitsOf(method), 12u);
  // The range 1 to 8 and the table are valid, which leaves the method itself as the reason to
  // fail.
  EXPECT_FALSE(call("primitiveTranslateStringWithTable", {method, integer(1), integer(8), bytes(identityTable())}));
  EXPECT_FALSE(call("primitiveStringHash", {method, integer(0)}));
}

// The numbered primitives reach the module by the forwarding rows.
TEST_F(StringPrimitivesTest, NumberedPrimitivesForwardToTheModule) {
  // The numbered forms take a receiver first, nil here, ahead of the module function's arguments.
  // Searching "banana" for "na" from 4 skips the match at 3 and answers 5.
  ASSERT_TRUE(run(235, {nilOop, str("abc"), str("abd"), bytes(identityTable())}));
  EXPECT_EQ(result, smallIntFor(1));
  ASSERT_TRUE(run(246, {nilOop, str("na"), str("banana"), integer(4), bytes(identityTable())}));
  EXPECT_EQ(result, smallIntFor(5));
  ASSERT_TRUE(run(245, {nilOop, integer('n'), str("banana"), integer(1)}));
  EXPECT_EQ(result, smallIntFor(3));
}

}  // namespace
