// The engine's Float special sends: results made inline keep IEEE answers
// (NaN, infinities, signed zeros) and the Float header, what is not exactly
// a Float is sent, and young collections between the steps of an expression
// keep every value.
#include <cmath>
#include <cstring>
#include <limits>

#include "objectmemory/collector.h"
#include "objectmemory/floatobjects.h"
#include "tests/interpreter/enginefixture.h"

namespace {

using S = SpecialSend;

constexpr double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::nan("");

uint64_t bitsOf(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// A Float or a SmallInteger literal.
struct Operand {
  bool isFloat;
  double value;
};
Operand F(double v) { return {true, v}; }
Operand I(int32_t v) { return {false, double(v)}; }

struct FloatFixture : EngineFixture {
  oop sentMarker = symbol("sent");

  oop literal(const Operand &o) { return o.isFloat ? k.floatObject(o.value) : smallIntFor(int32_t(o.value)); }

  // Every binary selector of classOop answers #sent.
  void sendsAnswerSent(oop classOop) {
    MethodAssembler fallback;
    fallback.pushLiteral(0);
    fallback.returnTop();
    std::vector<std::pair<oop, oop>> methods;
    for (const char *selector : {"+", "-", "*", "/", "<", ">", "<=", ">=", "=", "~="})
      methods.push_back({symbol(selector), method(fallback, {sentMarker}, 1)});
    k.installMethods(classOop, methods);
  }

  bool sent() const { return result(0) == at(sentMarker); }
};

// A fresh Float with its class's header and exactly these bits (any NaN
// for a NaN: the machine picks its sign).
void expectFloat(oop value, double expected) {
  ASSERT_FALSE(isSmallInt(value));
  EXPECT_EQ(classOf(value), splObj(ClassFloat));
  ASSERT_TRUE(floatShapeCurrent());
  EXPECT_TRUE(hasFloatShape(value));
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(floatBitsOf(value)));
  else
    EXPECT_EQ(bitsOf(floatBitsOf(value)), bitsOf(expected));
}

struct ArithmeticCase {
  const char *name;
  Operand receiver, argument;
  SpecialSend op;
  double expected;
  bool sent;  // the fast path declines
};

void PrintTo(const ArithmeticCase &c, std::ostream *os) { *os << c.name; }

const ArithmeticCase arithmeticCases[] = {
    {"add", F(1.5), F(2.25), S::Add, 3.75, false},
    {"addSmallInteger", F(1.5), I(2), S::Add, 3.5, false},
    {"smallIntegerAddFloat", I(2), F(0.5), S::Add, 2.5, false},
    {"subtractToNegativeZero", F(-0.0), F(0.0), S::Subtract, -0.0, false},
    {"addNegativeZeros", F(-0.0), F(-0.0), S::Add, -0.0, false},
    {"multiplyToInfinity", F(1e308), I(10), S::Multiply, Inf, false},
    {"multiplyNegativeZero", F(-0.0), I(3), S::Multiply, -0.0, false},
    {"infinityMinusInfinityIsNaN", F(Inf), F(Inf), S::Subtract, NaN, false},
    {"divide", F(1.0), I(4), S::Divide, 0.25, false},
    {"divideByInfinity", F(-1.0), F(Inf), S::Divide, -0.0, false},
    {"divideByNaN", F(1.0), F(NaN), S::Divide, NaN, false},
    {"divideByZeroIsSent", F(1.0), F(0.0), S::Divide, 0, true},
    {"divideByNegativeZeroIsSent", F(1.0), F(-0.0), S::Divide, 0, true},
    {"divideBySmallIntegerZeroIsSent", F(1.0), I(0), S::Divide, 0, true},
    {"smallIntegersOverflowAreSent", I(SmallIntegerMax), I(1), S::Add, 0, true},
};

class FloatArithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(FloatArithmetic, AnswersTheIEEEResultOrSends) {
  const ArithmeticCase &c = GetParam();
  FloatFixture f;
  f.sendsAnswerSent(f.k.classes.floatClass);
  f.sendsAnswerSent(f.k.classes.smallInteger);
  f.runSpecialSend(f.literal(c.receiver), f.literal(c.argument), c.op);
  if (c.sent)
    EXPECT_TRUE(f.sent());
  else
    expectFloat(f.result(0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Engine, FloatArithmetic, ::testing::ValuesIn(arithmeticCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct FloatComparisonCase {
  const char *name;
  Operand receiver, argument;
  SpecialSend op;
  bool expected;
};

void PrintTo(const FloatComparisonCase &c, std::ostream *os) { *os << c.name; }

// <=, >= and ~= are the negations of >, < and =, so a NaN satisfies them.
const FloatComparisonCase floatComparisonCases[] = {
    {"less", F(1.0), F(1.5), S::LessThan, true},
    {"lessSmallInteger", F(1.5), I(2), S::LessThan, true},
    {"smallIntegerGreater", I(2), F(1.5), S::GreaterThan, true},
    {"zerosEqual", F(-0.0), F(0.0), S::Equal, true},
    {"zerosNotUnequal", F(0.0), F(-0.0), S::NotEqual, false},
    {"lessOrEqual", F(2.0), I(2), S::LessOrEqual, true},
    {"greaterOrEqualFalse", F(1.0), F(1.5), S::GreaterOrEqual, false},
    {"infinityGreater", F(Inf), F(1e308), S::GreaterThan, true},
    {"nanNotLess", F(NaN), F(1.0), S::LessThan, false},
    {"nanNotGreater", F(1.0), F(NaN), S::GreaterThan, false},
    {"nanNotEqual", F(NaN), F(NaN), S::Equal, false},
    {"nanUnequal", F(NaN), F(NaN), S::NotEqual, true},
    {"nanLessOrEqual", F(NaN), F(1.0), S::LessOrEqual, true},
    {"nanGreaterOrEqual", F(1.0), F(NaN), S::GreaterOrEqual, true},
};

class FloatComparisons : public ::testing::TestWithParam<FloatComparisonCase> {};

// Answered as a Boolean, and fused with a following conditional jump.
TEST_P(FloatComparisons, AnswerAndBranch) {
  const FloatComparisonCase &c = GetParam();
  FloatFixture f;
  f.sendsAnswerSent(f.k.classes.floatClass);
  f.runComparison(f.literal(c.receiver), f.literal(c.argument), c.op);
  f.expectComparison(c.expected);
}

INSTANTIATE_TEST_SUITE_P(Engine, FloatComparisons, ::testing::ValuesIn(floatComparisonCases),
                         [](const auto &info) { return std::string(info.param.name); });

// An instance of a subclass of Float, shaped as a Float, is no Float to the
// fast paths: its class's methods run, as receiver and as argument.
TEST(FloatSends, AFloatSubclassIsSent) {
  for (bool asReceiver : {true, false}) {
    FloatFixture f;
    oop subclass = f.k.makeClass("ScaledFloat", f.k.classes.floatClass, FormatWords, 0);
    f.sendsAnswerSent(subclass);
    f.sendsAnswerSent(f.k.classes.floatClass);
    uint64_t bits = bitsOf(2.0);
    oop odd = f.k.wordObject(subclass, {uint32_t(bits >> 32), uint32_t(bits)});
    oop plain = f.k.floatObject(1.0);
    f.runSpecialSend(asReceiver ? odd : plain, asReceiver ? plain : odd, S::Add);
    EXPECT_TRUE(f.sent()) << (asReceiver ? "receiver" : "argument");
  }
}

// A receiver of another class takes no Float path whatever its argument.
TEST(FloatSends, AnotherReceiverIsSentItsOwnPlus) {
  FloatFixture f;
  oop other = f.k.makeClass("Money", f.k.classes.object, FormatFixed, 1);
  f.sendsAnswerSent(other);
  f.runSpecialSend(f.k.instance(other), f.k.floatObject(1.0), S::Add);
  EXPECT_TRUE(f.sent());
}

// A Float class without a compact index: Floats carry a class word, and
// those made inline are still Floats to the next send.
TEST(FloatSends, FloatsWithAClassWord) {
  FloatFixture f;
  f.k.heap.setField(f.k.classes.floatClass, ClassLayout, layoutWordFor(0, FormatWords, 0));
  MethodAssembler a;
  a.pushLiteral(0);
  a.pushLiteral(1);
  a.sendSpecial(S::Add);
  a.pushLiteral(1);
  a.sendSpecial(S::Multiply);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a, {f.k.floatObject(0.5), f.k.floatObject(3.0)}));
  f.run();
  oop answer = f.result(0);
  EXPECT_EQ(headerTypeOf(answer), HeaderClass);
  expectFloat(answer, 10.5);
}

// The kept shape follows a reshaped Float class, and refuses one whose
// instances would not be two words of bits.
TEST(FloatSends, TheShapeFollowsTheFloatClass) {
  FloatFixture f;
  f.runSpecialSend(f.k.floatObject(1.0), f.k.floatObject(2.0), S::Add);
  ASSERT_TRUE(floatShapeCurrent());
  EXPECT_EQ(floatShape.classWords, 0u);
  oop floatClass = splObj(ClassFloat);
  storePointerUnchecked(floatClass, ClassLayout, layoutWordFor(0, FormatWords, 0));
  ASSERT_TRUE(floatShapeCurrent());
  EXPECT_EQ(floatShape.classWords, 1u);
  oop made = newFloatInline(0.5);
  ASSERT_NE(made, 0u);
  expectFloat(made, 0.5);
  storePointerUnchecked(floatClass, ClassLayout, layoutWordFor(2, FormatFixed, 0));
  EXPECT_FALSE(floatShapeCurrent());
}

// A Float that would break into the low-space reserve is left to the
// general allocator, which grows the heap or signals low space.
TEST(FloatSends, TheLowSpaceReserveIsKept) {
  FloatFixture f;
  MethodAssembler a;
  EngineFixture::sendToLiterals(a, S::Add);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a, {f.k.floatObject(0.5), f.k.floatObject(0.25)}));
  lowSpaceReserve = freeBytes() - 8;
  f.run();
  expectFloat(f.result(0), 0.75);
  EXPECT_TRUE(lowSpacePending != 0 || freeBytes() >= lowSpaceReserve);
}

// x := x * 1.25 - 0.75, a hundred times, with a young collection at almost
// every allocation: a collection may fall between any two steps (the fused
// engine makes one Float a step, the other two).
TEST(FloatSends, YoungCollectionsInsideAnExpression) {
  FloatFixture f;
  MethodAssembler a;
  a.pushLiteral(0);  // x, slot 0 above the context
  for (int i = 0; i < 100; i++) {
    a.pushSlot(0);
    a.pushLiteral(1);
    a.sendSpecial(S::Multiply);
    a.pushLiteral(2);
    a.sendSpecial(S::Subtract);
    a.popIntoSlot(1);  // over the result: into x
  }
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a, {f.k.floatObject(3.5), f.k.floatObject(1.25), f.k.floatObject(0.75)}));
  allocsPerYoungGC = 1;
  uint32_t collectionsBefore = youngGCCount;
  f.run();
  double expected = 3.5;
  for (int i = 0; i < 100; i++) expected = expected * 1.25 - 0.75;
  expectFloat(f.result(0), expected);
  EXPECT_GT(youngGCCount - collectionsBefore, 50u);
}

// Expressions whose Float results run on into the next send: as its
// argument, as its receiver after a push of a literal or of a slot below or
// after two pushes and the send combining them, on into a comparison that
// answers or branches. Where the next send's other
// operand is not a Float or SmallInteger, or it divides by zero, or the push
// is of the result itself, the result is made and the send runs as before.
struct ChainStep {
  enum Kind { Literal, Slot, Send } kind;
  uint32_t n;  // the literal or the slot's depth
  SpecialSend op;
};
ChainStep L(uint32_t n) { return {ChainStep::Literal, n, S::Add}; }
ChainStep Slot(uint32_t depth) { return {ChainStep::Slot, depth, S::Add}; }
ChainStep Op(SpecialSend op) { return {ChainStep::Send, 0, op}; }

enum class Outcome { Float, True, False, Sent };

struct ChainCase {
  const char *name;
  std::vector<Operand> literals;  // a NaN literal as F(NaN); a non-number as I(0) with nonNumber set
  std::vector<ChainStep> steps;
  uint32_t height;  // values left on the stack
  Outcome outcome;
  double expected;
  bool nonNumberLast = false;  // the last literal is a Symbol
};

void PrintTo(const ChainCase &c, std::ostream *os) { *os << c.name; }

const ChainCase chainCases[] = {
    {"resultAsArgument", {F(2), F(3), F(4)}, {L(0), L(1), L(2), Op(S::Multiply), Op(S::Add)}, 1, Outcome::Float, 14},
    {"resultAsReceiverOfASlot", {F(10), F(3), F(0.5)}, {L(0), L(1), L(2), Op(S::Multiply), Slot(1), Op(S::Subtract)},
     2, Outcome::Float, -8.5},
    {"resultAsReceiverOfASmallInteger", {F(1.5), F(2), I(3)}, {L(0), L(1), Op(S::Multiply), L(2), Op(S::Add)}, 1,
     Outcome::Float, 6},
    {"smallIntegerReceiverOfTheResult", {I(2), F(1.5), F(3)}, {L(0), L(1), L(2), Op(S::Multiply), Op(S::Subtract)}, 1,
     Outcome::Float, -2.5},
    {"longChain", {F(1.5), F(2), F(4), F(2)},
     {L(0), L(1), Op(S::Multiply), L(2), Op(S::Multiply), L(3), Op(S::Subtract), L(0), Op(S::Divide)}, 1,
     Outcome::Float, 10 / 1.5},
    {"comparisonAnswers", {F(1.5), F(2), F(4)}, {L(0), L(1), Op(S::Multiply), L(2), Op(S::LessThan)}, 1,
     Outcome::True, 0},
    {"resultAsArgumentOfAComparison", {F(1.5), F(2), F(4)}, {L(2), L(0), L(1), Op(S::Multiply), Op(S::LessOrEqual)}, 1,
     Outcome::False, 0},
    {"nanIsUnequal", {F(NaN), F(2)}, {L(0), L(1), Op(S::Multiply), L(1), Op(S::NotEqual)}, 1, Outcome::True, 0},
    {"nanIsNotGreater", {F(NaN), F(2)}, {L(0), L(1), Op(S::Multiply), L(1), Op(S::GreaterThan)}, 1, Outcome::False, 0},
    {"theResultPushedAgain", {F(1.5), F(3)}, {L(0), L(1), Op(S::Multiply), Slot(0), Op(S::Add)}, 1, Outcome::Float, 9},
    {"divisionByZeroIsSent", {F(1.5), F(3), F(0)}, {L(0), L(1), Op(S::Multiply), L(2), Op(S::Divide)}, 1,
     Outcome::Sent, 0},
    {"aNonNumberIsSent", {F(1.5), F(3), I(0)}, {L(0), L(1), Op(S::Multiply), L(2), Op(S::Add)}, 1, Outcome::Sent, 0,
     true},
    {"resultAsReceiverOfAProduct", {F(1.5), F(2), F(3)},
     {L(0), L(1), Op(S::Multiply), L(2), L(2), Op(S::Multiply), Op(S::Add)}, 1, Outcome::Float, 12},
    {"productOfAPushAndTheResult", {F(1.5), F(2), F(4)},
     {L(0), L(1), Op(S::Multiply), L(2), Slot(1), Op(S::Multiply), Op(S::Add)}, 1, Outcome::Float, 15},
    {"productOfAPushWithItself", {F(1.5), F(2), F(4)},
     {L(0), L(1), Op(S::Multiply), L(2), Slot(0), Op(S::Multiply), Op(S::Subtract)}, 1, Outcome::Float, -13},
    {"productComparedAtOnce", {F(1.5), F(2), F(4)},
     {L(0), L(1), Op(S::Multiply), L(2), L(2), Op(S::Multiply), Op(S::GreaterThan)}, 1, Outcome::False, 0},
    {"smallIntegerOperandsOverflowAsIntegers", {F(1.5), F(2), I(SmallIntegerMax), I(1)},
     {L(0), L(1), Op(S::Multiply), L(2), L(3), Op(S::Add), Op(S::Add)}, 1, Outcome::Sent, 0},
    {"operandDividedByZero", {F(1.5), F(2), F(3), F(0)},
     {L(0), L(1), Op(S::Multiply), L(2), L(3), Op(S::Divide), Op(S::Add)}, 1, Outcome::Sent, 0},
};

class FloatChains : public ::testing::TestWithParam<ChainCase> {};

TEST_P(FloatChains, AnswerAsStepByStep) {
  const ChainCase &c = GetParam();
  bool comparison = c.outcome == Outcome::True || c.outcome == Outcome::False;
  for (int branch = 0; branch < (comparison ? 2 : 1); branch++) {  // answered, then feeding a jump
    FloatFixture f;
    f.sendsAnswerSent(f.k.classes.floatClass);
    f.sendsAnswerSent(f.k.classes.smallInteger);
    std::vector<oop> literals;
    for (const Operand &o : c.literals) literals.push_back(f.literal(o));
    if (c.nonNumberLast) literals.back() = f.symbol("notANumber");
    MethodAssembler a;
    for (const ChainStep &step : c.steps) {
      if (step.kind == ChainStep::Literal) a.pushLiteral(step.n);
      if (step.kind == ChainStep::Slot) a.pushSlot(step.n);
      if (step.kind == ChainStep::Send) a.sendSpecial(step.op);
    }
    if (branch) {
      a.jump(JumpKind::IfFalse, 4);  // over the next two instructions of 2 bytes each
      a.pushInteger(11);
      a.jump(JumpKind::Always, 2);
      a.pushInteger(22);
    }
    EngineFixture::storeResult(a, c.height, 0);
    EngineFixture::spin(a);
    f.start(f.method(a, literals));
    f.run();
    if (c.outcome == Outcome::Float) {
      expectFloat(f.result(0), c.expected);
    } else if (c.outcome == Outcome::Sent) {
      EXPECT_TRUE(f.sent());
    } else if (branch) {
      EXPECT_EQ(f.result(0), smallIntFor(c.outcome == Outcome::True ? 11 : 22));
    } else {
      EXPECT_EQ(f.result(0), c.outcome == Outcome::True ? trueOop : falseOop);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, FloatChains, ::testing::ValuesIn(chainCases),
                         [](const ::testing::TestParamInfo<ChainCase> &info) { return std::string(info.param.name); });

}  // namespace
