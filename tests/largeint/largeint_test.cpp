// The large-integer primitives on small, exact cases: the answers' classes
// and lengths, and the operands that must fail.
#include <functional>

#include "tests/largeint/largeintfixture.h"

namespace {

class LargeIntTest : public LargeIntFixture {};

// One call and what it must answer. The operands come from a function so that their objects are
// made just before the call, after the previous case's reclaim, and not while the table is being
// built.
struct Case {
  const char *what;
  const char *function;
  std::function<std::vector<oop>()> operands;  // receiver first
  std::function<bool(oop)> expected;           // null: the primitive fails
};

bool isSmall(oop value, int32_t v) { return isSmallInt(value) && smallIntValue(value) == v; }
std::function<bool(oop)> smallIs(int32_t v) {
  return [v](oop r) { return isSmall(r, v); };
}
// Captures by value, because the digits are a parameter that is gone by the time the check runs.
// The digits must match exactly, leading zeros included, so {7, 0, 0} and {7} are different
// answers here.
std::function<bool(oop)> largeIs(bool negative, std::vector<uint8_t> digits) {
  return [=](oop r) { return LargeIntFixture::isLargeOf(r, negative, digits); };
}
// Checks an Array of exactly two elements, quotient first. The class and size are tested before
// either element is fetched, so an answer of another shape fails the check without being read as a
// pair.
std::function<bool(oop)> pairIs(std::function<bool(oop)> q, std::function<bool(oop)> r) {
  return [=](oop a) {
    return !isSmallInt(a) && classOf(a) == splObj(ClassArray) && fieldCountOf(a) == 2 && q(fetchPointer(a, 0)) &&
           r(fetchPointer(a, 1));
  };
}

using F = LargeIntFixture;
// Marks a receiver that the primitive does not use. The loop below swaps every operand equal to 0
// for nilOop, so a case cannot pass an oop whose bits are all 0.
const oop Nil = 0;  // replaced by nil when run

// Digits are written lowest first, so {0, 0, 0, 0x40} is 0x40 x 2^24 = 2^30, one past the largest
// SmallInteger. Its negative is the smallest SmallInteger, so the same digits stay large in one
// class and become small in the other. Functions given Nil take their operands as arguments; the
// rest take the first operand as receiver.
TEST_F(LargeIntTest, ExactAnswers) {
  // The order of the operands matters to the reader of a failure as well as to the call: for
  // division they are dividend, divisor and the quotient's sign flag, and for shifts the number
  // and then a signed count, positive to the left. Shifting {0, 0, 0, 0, 0x80, 0}, which is 2^39,
  // by -8 gives 2^31, or {0, 0, 0, 0x80}, with the leading zero gone.
  const Case cases[] = {
      {"normalize 2^30 stays large", "primNormalizePositive", [] { return std::vector<oop>{F::positive({0, 0, 0, 0x40})}; },
       largeIs(false, {0, 0, 0, 0x40})},
      {"normalize 2^30-1 is small", "primNormalizePositive",
       [] { return std::vector<oop>{F::positive({0xFF, 0xFF, 0xFF, 0x3F})}; }, smallIs((1 << 30) - 1)},
      {"normalize -2^30 is small", "primNormalizeNegative", [] { return std::vector<oop>{F::negative({0, 0, 0, 0x40})}; },
       smallIs(-(1 << 30))},
      {"normalize -(2^30+1) stays large", "primNormalizeNegative",
       [] { return std::vector<oop>{F::negative({1, 0, 0, 0x40})}; }, largeIs(true, {1, 0, 0, 0x40})},
      {"normalize drops leading zeros", "primNormalize",
       [] { return std::vector<oop>{Nil, F::negative({1, 2, 3, 4, 5, 0, 0})}; }, largeIs(true, {1, 2, 3, 4, 5})},
      {"normalize of a SmallInteger", "primNormalize", [] { return std::vector<oop>{Nil, F::small(-7)}; }, smallIs(-7)},
      {"normalize positive of a negative fails", "primNormalizePositive",
       [] { return std::vector<oop>{F::negative({0, 0, 0, 0x40})}; }, nullptr},
      {"255 + 1 carries into a second digit", "primDigitAdd", [] { return std::vector<oop>{F::positive({255}), F::small(1)}; },
       largeIs(false, {0, 1})},
      {"add keeps a's class and length", "primDigitAddWith",
       [] { return std::vector<oop>{Nil, F::small(-3), F::positive({4, 0, 0})}; }, largeIs(true, {7, 0, 0})},
      {"5 - 7 is -2", "primDigitSubtract", [] { return std::vector<oop>{F::positive({5}), F::positive({7})}; }, smallIs(-2)},
      {"a's sign turns when b is larger", "primDigitSubtractWith",
       [] { return std::vector<oop>{Nil, F::small(-5), F::small(7)}; }, smallIs(2)},
      {"equal values subtract to 0", "primDigitSubtract",
       [] { return std::vector<oop>{F::positive({1, 2, 3, 4, 5}), F::negative({1, 2, 3, 4, 5, 0})}; }, smallIs(0)},
      {"product by neg", "primDigitMultiplyNegative",
       [] { return std::vector<oop>{F::positive({0, 0, 0, 1}), F::small(256), trueOop}; }, largeIs(true, {0, 0, 0, 0, 1})},
      {"neg must be a Boolean", "primDigitMultiplyNegative",
       [] { return std::vector<oop>{F::small(3), F::small(4), nilOop}; }, nullptr},
      {"10 / 3", "primDigitDivNegative", [] { return std::vector<oop>{F::positive({10}), F::positive({3}), falseOop}; },
       pairIs(largeIs(false, {3}), largeIs(false, {1}))},
      {"2^40 / 2^16", "primDigitDivNegative",
       [] { return std::vector<oop>{F::positive({0, 0, 0, 0, 0, 1}), F::positive({0, 0, 1}), falseOop}; },
       pairIs(largeIs(false, {0, 0, 0, 1}), largeIs(false, {0, 0, 0}))},
      {"an empty dividend divided by a longer divisor", "primDigitDivNegative",
       [] { return std::vector<oop>{F::positive({}), F::positive({0, 0, 0, 0, 1}), falseOop}; },
       pairIs(smallIs(0), largeIs(false, {0}))},
      {"a one-digit divisor", "primDigitDivWithNegative",
       [] { return std::vector<oop>{Nil, F::negative({0xE8, 0x03, 0, 0, 0, 0x10}), F::small(7), trueOop}; },
       // 0x1000000003E8 = 17592186045416 = 7 x 2513169435059 + 3
       pairIs(largeIs(true, {0xB3, 0x49, 0x92, 0x24, 0x49, 0x02}), largeIs(true, {3}))},
      {"a divisor longer than the dividend", "primDigitDivNegative",
       [] { return std::vector<oop>{F::small(5), F::positive({0, 0, 0, 0, 1}), falseOop}; },
       pairIs(smallIs(0), largeIs(false, {5}))},
      {"a divisor with leading zeros counts its digits", "primDigitDivNegative",
       [] { return std::vector<oop>{F::positive({0, 0, 1}), F::positive({1, 0, 0, 0}), falseOop}; },
       pairIs(largeIs(false, {0, 0, 1}), largeIs(false, {0}))},
      {"a zero SmallInteger divisor fails", "primDigitDivNegative",
       [] { return std::vector<oop>{F::small(5), F::small(0), falseOop}; }, nullptr},
      {"a zero large divisor fails", "primDigitDivNegative",
       [] { return std::vector<oop>{F::positive({1, 2, 3, 4, 5}), F::positive({0, 0}), falseOop}; }, nullptr},
      {"and with a negative fails", "primDigitBitAnd", [] { return std::vector<oop>{F::small(3), F::small(-5)}; }, nullptr},
      {"and with a LargeNegativeInteger fails", "primDigitBitOr",
       [] { return std::vector<oop>{F::small(3), F::negative({0, 0, 0, 0, 1})}; }, nullptr},
      {"xor normalizes", "primDigitBitXor",
       [] { return std::vector<oop>{F::positive({1, 2, 3, 4, 5}), F::positive({1, 2, 3, 4, 5})}; }, smallIs(0)},
      {"op 3 fails", "primDigitBitLogicWithOp", [] { return std::vector<oop>{Nil, F::small(3), F::small(5), F::small(3)}; },
       nullptr},
      {"op 1 is or", "primDigitBitLogicWithOp", [] { return std::vector<oop>{Nil, F::small(3), F::small(5), F::small(1)}; },
       smallIs(7)},
      {"compare 3 with -5 is signed", "primDigitCompare", [] { return std::vector<oop>{F::small(3), F::small(-5)}; },
       smallIs(1)},
      {"a large integer is above a SmallInteger", "primDigitCompare",
       [] { return std::vector<oop>{F::positive({1, 2, 3, 4, 5}), F::small(7)}; }, smallIs(1)},
      {"leading zeros do not make a larger magnitude", "primDigitCompareWith",
       [] { return std::vector<oop>{Nil, F::positive({5, 0, 0, 0, 0, 0}), F::positive({0, 0, 0, 1})}; }, smallIs(-1)},
      {"bit 9 of 256", "primAnyBitFromTo", [] { return std::vector<oop>{F::small(256), F::small(9), F::small(9)}; },
       [](oop r) { return r == trueOop; }},
      {"bits 1-8 of 256", "primAnyBitFromTo", [] { return std::vector<oop>{F::small(256), F::small(1), F::small(8)}; },
       [](oop r) { return r == falseOop; }},
      {"bits past the top", "primAnyBitFromTo",
       [] { return std::vector<oop>{F::positive({0, 1, 0, 0, 0}), F::small(10), F::small(1000)}; },
       [](oop r) { return r == falseOop; }},
      {"bit 0 fails", "primAnyBitFromTo", [] { return std::vector<oop>{F::small(256), F::small(0), F::small(9)}; }, nullptr},
      {"shift left keeps the class", "primDigitBitShift", [] { return std::vector<oop>{F::small(-3), F::small(14)}; },
       largeIs(true, {0, 0xC0})},
      {"shift left of 0", "_primDigitBitShift", [] { return std::vector<oop>{Nil, F::positive({0, 0}), F::small(99)}; },
       smallIs(0)},
      {"shift right normalizes", "primDigitBitShiftMagnitude",
       [] { return std::vector<oop>{F::negative({0, 0, 0, 0, 0x80, 0}), F::small(-8)}; }, largeIs(true, {0, 0, 0, 0x80})},
      {"shift right past every digit is 0", "primDigitBitShift",
       [] { return std::vector<oop>{F::positive({1, 2, 3, 4, 5}), F::small(-41)}; }, smallIs(0)},
      {"shift by a non-integer fails", "primDigitBitShift", [] { return std::vector<oop>{F::small(1), nilOop}; }, nullptr},
      {"a SmallInteger as a large integer", "primAsLargeInteger", [] { return std::vector<oop>{Nil, F::small(-70000)}; },
       largeIs(true, {0x70, 0x11, 0x01})},
      {"module exists", "primCheckIfCModuleExists", [] { return std::vector<oop>{Nil}; },
       [](oop r) { return r == trueOop; }},
      {"module name", "primGetModuleName", [] { return std::vector<oop>{Nil}; },
       [](oop r) {
         std::string name = "RidurIdaravid v1.2 22 January 2002 (i)";
         // The size is compared before the bytes, so memcmp stays inside the answer when it is
         // shorter than the name.
         return !isSmallInt(r) && classOf(r) == splObj(ClassString) && byteCountOf(r) == name.size() &&
                std::memcmp(firstByteOf(r), name.data(), name.size()) == 0;
       }},
  };
  for (const Case &c : cases) {
    std::vector<oop> args = c.operands();
    // The loop variable is a reference so that the swap changes args itself, which is what
    // runNamed is given.
    for (oop &a : args)
      if (a == Nil) a = nilOop;
    bool ok = runNamed(c.function, args);
    // An EXPECT lets the remaining cases run after a mismatch.
    EXPECT_EQ(ok, c.expected != nullptr) << c.what;
    // Both parts are needed: result holds this case's answer only if the call succeeded, and
    // calling an empty std::function throws, which would happen when a primitive that should fail
    // succeeds.
    if (ok && c.expected) {
      EXPECT_TRUE(c.expected(result)) << c.what;
    }
    reclaim();
  }
}

// Only the digits an object has make its value: the padding after a short
// byte object is not part of it.
TEST_F(LargeIntTest, ShortObjectsIgnoreTheirPadding) {
  // Lengths 1 to 3 leave part of a four-byte word unused; at length 4 there would be no padding to
  // spoil.
  for (uint32_t length = 1; length <= 3; length++) {
    std::vector<uint8_t> digits(length, 0);
    digits[0] = 7;
    oop a = positive(digits);
    // Fills the rest of the word with ones. Read as a whole word, the one-digit object would be
    // 0xFFFFFF07 and the three-digit one 0xFF000007, so any use of the padding shows as an answer
    // other than 7.
    for (uint32_t i = length; i < 4; i++) firstByteOf(a)[i] = 0xFF;
    ASSERT_TRUE(runNamed("primNormalizePositive", {a})) << length;
    EXPECT_TRUE(isSmall(result, 7)) << length;
  }
}

// Operands are trusted by their exact class and format: a class that only
// inherits from the large-integer classes, and objects of other classes,
// fail every primitive that reads digits.
TEST_F(LargeIntTest, OnlyTheTwoLargeClassesAreOperands) {
  // Builds a class that is like LargePositiveInteger in every field but two: its superclass is
  // LargePositiveInteger itself, and its layout uses the given format.
  auto subclass = [](uint32_t format) {
    oop cls = allocate(classOf(splObj(ClassLargePositiveInteger)), 0);
    for (uint32_t i = 0; i < fieldCountOf(cls); i++) storePointer(cls, i, fetchPointer(splObj(ClassLargePositiveInteger), i));
    // These two stores must follow the copying loop, which would otherwise put the original
    // superclass and layout back.
    storePointer(cls, ClassSuperclass, splObj(ClassLargePositiveInteger));
    storePointer(cls, ClassLayout, layoutWordFor(0, format, 0));
    return cls;
  };
  // Functions, not objects, so that each call below gets a fresh operand. The FormatBytes entry is
  // the closest to a real large integer: it holds bytes and inherits from the right class, so only
  // a test of the exact class turns it away.
  const std::function<oop()> bad[] = {
      [&] { return allocate(subclass(FormatIndexable), 6); },
      [&] { return allocate(subclass(FormatBytes), 6); },
      [] { return byteString("abcdef"); },
      [] { return floatObject(3.0); },
      [] { return nilOop; },
  };
  // Each of these is tried with the bad operand as receiver and then as argument, because a check
  // on one side says nothing about the other.
  const char *twoOperandFunctions[] = {"primDigitAdd", "primDigitSubtract", "primDigitCompare", "primDigitBitAnd"};
  for (size_t i = 0; i < std::size(bad); i++) {
    for (const char *f : twoOperandFunctions) {
      EXPECT_FALSE(runNamed(f, {bad[i](), small(1)})) << f << " receiver " << i;
      EXPECT_FALSE(runNamed(f, {small(1), bad[i]()})) << f << " argument " << i;
    }
    // The other operands from here on are ones the primitive accepts, such as a divisor or
    // dividend of 3 and the bit range 1 to 2, so a failure can come only from the bad operand.
    EXPECT_FALSE(runNamed("primDigitMultiplyNegative", {bad[i](), small(3), falseOop})) << i;
    EXPECT_FALSE(runNamed("primDigitDivNegative", {small(3), bad[i](), falseOop})) << i;
    EXPECT_FALSE(runNamed("primDigitBitShift", {bad[i](), small(3)})) << i;
    EXPECT_FALSE(runNamed("primNormalize", {nilOop, bad[i]()})) << i;
    EXPECT_FALSE(runNamed("primNormalizePositive", {bad[i]()})) << i;
    EXPECT_FALSE(runNamed("primAnyBitFromTo", {bad[i](), small(1), small(2)})) << i;
  }
}

// A call with the wrong number of arguments reads nothing past its own.
TEST_F(LargeIntTest, WrongArgumentCountsFail) {
  // primDigitAdd takes a receiver and one argument, so this call is one short and the next has one
  // too many. The operands are all good ones, which leaves the count as the only reason to fail.
  EXPECT_FALSE(runNamed("primDigitAdd", {small(1)}));
  EXPECT_FALSE(runNamed("primDigitAdd", {small(1), small(2), small(3)}));
  EXPECT_FALSE(runNamed("primDigitMultiplyNegative", {small(1), small(2)}));
  // The receiver alone would be a complete call here, so the extra argument must be noticed, not
  // ignored.
  EXPECT_FALSE(runNamed("primNormalizePositive", {positive({1, 2, 3, 4, 5}), small(1)}));
}

// A shift the heap cannot hold fails the primitive; one it can hold is
// exact. Either way the program goes on.
TEST_F(LargeIntTest, HugeShiftsAnswerOrFail) {
  // Shifting 1 left by 2^30 - 1 gives a number of 2^30 bits, which is 2^27 digits with only the
  // highest bit set, so the top digit is 0x80. Failing is also accepted, so nothing is expected in
  // that case.
  if (runNamed("primDigitBitShift", {small(1), small((1 << 30) - 1)})) {
    // An ASSERT, because the next line indexes the last of those digits and must not run on a
    // shorter answer.
    ASSERT_EQ(byteCountOf(result), 1u << 27);
    EXPECT_EQ(firstByteOf(result)[(1u << 27) - 1], 0x80);
  }
  // The large answer is not used again, so the heap can be collected before the next call.
  collectAll();
  // -2^30 is the smallest SmallInteger and so the longest right shift that can be asked for. Its
  // opposite, 2^30, is no SmallInteger, yet the shift must succeed and answer 0.
  EXPECT_TRUE(runNamed("primDigitBitShift", {small(1), small(-(1 << 30))}));
  EXPECT_TRUE(isSmall(result, 0));
}

}  // namespace
