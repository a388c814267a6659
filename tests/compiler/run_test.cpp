// Compiled methods run on the engine: each case is the body of
// `T class>>run` (plus helper methods) and the SmallInteger it answers.
#include "tests/compiler/compilerfixture.h"

namespace {

// One row of the table, run as its own test. The run source and the extra chunks are compiled in a
// new fixture and the SmallInteger answered is compared with expected. Questions about identity,
// nil or booleans are therefore turned into 1 or 0 in the Smalltalk source itself.
struct RunCase {
  // Becomes the last part of the GoogleTest name, so it must be unique in the table and use
  // letters, digits and underscores; GoogleTest stops at registration on a duplicate or a space.
  const char *name;
  const char *run;    // the method T class>>run
  // Appended after Accessors, so it must consist of complete chunks: a methodsFor: section with
  // its own header and its closing pair of exclamation marks, or a declaration of a global. An
  // empty string adds nothing.
  const char *extra;  // further chunks
  int32_t expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing row would appear as the raw bytes of the struct.
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

// Methods shared by the rows, filed in ahead of each row's own chunks. The helpers differ in where
// their ^ sits: detect: returns from inside an inlined loop, find:in: from a real block run by
// do:, and nested: from a block within a block. With nested: 3 the outer block gets x = 3, the
// inner one gets y = 6, and since 6 > 3 the inner ^y ends the whole method with 6.
const char *Accessors = R"(!T methodsFor: 'access'!
a ^a!
a: x a := x!
b ^b!
b: x b := x!
sum ^a + b!
describe ^1!
shared ^Shared!
shared: x Shared := x! !
!U methodsFor: 'access'!
describe ^super describe + 10!
c: x c := x!
total ^self sum + c! !
!T class methodsFor: 'helpers'!
find: x in: list
  list do: [:e | e = x ifTrue: [^#found]].
  ^#missing!
twice: aBlock ^aBlock value + aBlock value!
detect: n
  1 to: 10 do: [:i | i * i >= n ifTrue: [^i]].
  ^0!
through: aBlock ^aBlock value: 5!
nested: n
  ^[:x | [:y | y > n ifTrue: [^y]. 0] value: x * 2] value: n! !
)";

// Expected values follow Smalltalk rules, not those of C. Binary operators have equal rank and run
// left to right, so 3 + 4 * 2 - 1 is 13. Division rounds toward minus infinity, so 7 // -2 is -4.
// Folding digits shows order as well as count: 10 to: 1 by: -3 visits 10, 7, 4, 1 and builds 10,
// 107, 1074, 10741. In loopTemporaryFreshEachIteration the first block answers 2, the third 4, and
// the first again 3, which gives 200 + 40 + 3 = 243.
const RunCase runCases[] = {
    {"arithmetic", "run ^3 + 4 * 2 - 1", "", 13},
    {"precedence", "run ^2 + 3 * (4 - 1) // 2", "", 7},
    {"unaryBinaryKeyword", "run ^(3 max: 4 + 1) + 10 negated", "!Integer methodsFor: 'x'!\nnegated ^0 - self!\nmax: y ^self > y ifTrue: [self] ifFalse: [y]! !", -5},
    {"negativeLiteral", "run ^-7 \\\\ 2 + (7 // -2)", "", -3},
    {"largeSmallIntegerLiteral", "run ^1073741823 - 1073741822", "", 1},
    {"temporaries", "run | x y | x := 5. y := x * x. ^y - x", "", 20},
    {"chainedAssignment", "run | x y | x := y := 7. ^x + y", "", 14},
    {"cascade", "run | t | t := T basicNew. t a: 3; b: 4. ^t sum", "", 7},
    {"cascadeAnswersLast", "run ^T basicNew a: 3; b: 9; sum", "", 12},
    {"cascadeYourself", "run ^(T basicNew a: 2; yourself) a", "", 2},
    {"instanceVariables", "run ^(T basicNew a: 30; b: 12; yourself) sum", "", 42},
    {"superSend", "run ^U basicNew describe", "", 11},
    {"inheritedFields", "run ^(U basicNew a: 1; b: 2; c: 3; yourself) total", "", 6},
    {"classVariable", "run T basicNew shared: 17. ^T basicNew shared", "", 17},
    {"blockValue", "run ^[3 + 4] value", "", 7},
    {"blockArguments", "run ^[:x :y | x * y] value: 6 value: 7", "", 42},
    {"blockTemporaries", "run ^[:x | | t | t := x + 1. t * t] value: 4", "", 25},
    {"copiedValues", "run | n m | n := 10. m := 3. ^[:x | x * n + m] value: 4", "", 43},
    {"holderAssignedInBlock", "run | n | n := 1. [n := n + 41] value. ^n", "", 42},
    {"holderAssignedAfterCapture", "run | n b | n := 1. b := [n]. n := 9. ^b value", "", 9},
    {"holderSharedByTwoBlocks", "run | n inc get | n := 0. inc := [n := n + 1]. get := [n]. inc value. inc value. ^get value", "", 2},
    {"nestedBlocksCopy", "run | k | k := 5. ^[[k * 2] value] value", "", 10},
    {"nestedBlocksHolder", "run | k | k := 5. [[k := k * 3] value] value. ^k", "", 15},
    {"selfInBlock", "run ^[self twice: [4]] value", "", 8},
    {"instanceVariableInBlock", "run | t | t := T basicNew a: 5; yourself. ^[:x | t a + x] value: 2", "", 7},
    {"blockEmptyIsNil", "run ^[] value isNil ifTrue: [1] ifFalse: [2]", "!Object methodsFor: 'x'!\nisNil ^false! !\n!UndefinedObject methodsFor: 'x'!\nisNil ^true! !", 1},
    {"nonLocalReturn", "run ^self detect: 30", "", 6},
    {"nonLocalReturnThroughSend", "run ^(self find: 3 in: #(1 2 3 4)) == #found ifTrue: [1] ifFalse: [0]",
     "!Array methodsFor: 'x'!\ndo: aBlock 1 to: self size do: [:i | aBlock value: (self at: i)]! !", 1},
    {"nonLocalReturnNested", "run ^self nested: 3", "", 6},
    {"blockAsArgument", "run ^self through: [:x | x + 1]", "", 6},
    {"ifTrueIfFalse", "run ^3 > 2 ifTrue: [10] ifFalse: [20]", "", 10},
    {"ifFalseIfTrue", "run ^3 > 2 ifFalse: [10] ifTrue: [20]", "", 20},
    {"ifTrueAnswersNil", "run ^(1 > 2 ifTrue: [5]) == nil ifTrue: [1] ifFalse: [0]", "", 1},
    {"ifFalse", "run ^1 > 2 ifFalse: [7]", "", 7},
    {"andOr", "run ^((1 < 2 and: [2 < 3]) ifTrue: [1] ifFalse: [0]) + ((1 > 2 or: [3 > 2]) ifTrue: [10] ifFalse: [0]) + ((1 > 2 and: [1/0]) ifTrue: [100] ifFalse: [0])", "", 11},
    {"whileTrue", "run | i s | i := 0. s := 0. [i < 10] whileTrue: [i := i + 1. s := s + i]. ^s", "", 55},
    {"whileFalse", "run | i | i := 0. [i >= 5] whileFalse: [i := i + 1]. ^i", "", 5},
    {"whileTrueUnary", "run | i | i := 0. [i := i + 1. i < 8] whileTrue. ^i", "", 8},
    {"whileFalseUnary", "run | i | i := 0. [i := i + 2. i > 8] whileFalse. ^i", "", 10},
    {"toDo", "run | s | s := 0. 1 to: 10 do: [:i | s := s + i]. ^s", "", 55},
    {"toByDo", "run | s | s := 0. 10 to: 1 by: -3 do: [:i | s := s * 10 + i]. ^s", "", 10741},
    {"toDoExpressionLimit", "run | s n | s := 0. n := 4. 1 to: n * 2 do: [:i | s := s + 1]. ^s", "", 8},
    {"toDoEmpty", "run | s | s := 0. 5 to: 1 do: [:i | s := s + 1]. ^s", "", 0},
    {"toDoCapturesEachIndex", "run | blocks s | blocks := Array new: 3. 1 to: 3 do: [:i | blocks at: i put: [i * 10]]. s := 0. 1 to: 3 do: [:j | s := s + (blocks at: j) value]. ^s", "", 60},
    {"timesRepeat", "run | n | n := 0. 4 timesRepeat: [n := n + 3]. ^n", "", 12},
    {"ifNil", "run ^(nil ifNil: [3]) + (4 ifNil: [100])", "", 7},
    {"ifNotNil", "run ^(5 ifNotNil: [:x | x * 2]) + ((nil ifNotNil: [:x | 100]) ifNil: [1])", "", 11},
    {"ifNilIfNotNil", "run ^(nil ifNil: [1] ifNotNil: [:x | x]) + (7 ifNil: [1] ifNotNil: [:x | x * 10])", "", 71},
    {"ifNotNilIfNil", "run ^(3 ifNotNil: [:x | x + 1] ifNil: [0]) + (nil ifNotNil: [:x | 50] ifNil: [2])", "", 6},
    {"nonBlockArgumentIsSent", "run | b | b := [5]. ^true ifTrue: b ifFalse: [6]", "!True methodsFor: 'x'!\nifTrue: t ifFalse: f ^t value! !", 5},
    {"loopInBlock", "run ^[:n | | s | s := 0. 1 to: n do: [:i | s := s + i]. s] value: 4", "", 10},
    {"thisContextIsAnObject", "run ^thisContext == nil ifTrue: [0] ifFalse: [1]", "", 1},
    {"literalArray", "run | a | a := #(1 $a 'x' #sym (2 3) foo: #[7 8]). ^a size * 100 + ((a at: 5) at: 2) * 10 + ((a at: 7) at: 2)", "", 7038},
    {"literalArrayConstants", "run | a | a := #(true false nil foo). ^((a at: 1) == true and: [(a at: 2) == false and: [(a at: 3) == nil and: [(a at: 4) == #foo]]]) ifTrue: [1] ifFalse: [0]", "", 1},
    {"characters", "run ^($a == (#($a) at: 1)) ifTrue: [1] ifFalse: [0]", "", 1},
    {"symbolsInterned", "run ^(#foo:bar: == #(foo:bar:) first) ifTrue: [1] ifFalse: [0]", "!Array methodsFor: 'x'!\nfirst ^self at: 1! !", 1},
    {"stringSize", "run ^'it''s' size", "", 4},
    {"byteArray", "run ^#[1 2 255] at: 3", "", 255},
    {"manyLiterals", "run ^#l1 size + #l2 size + #l3 size + #l4 size + #l5 size + #l6 size + #l7 size + #l8 size + #l9 size + #l10 size + #l11 size + #l12 size + #l13 size + #l14 size + #l15 size + #l16 size + #l17 size + #l18 size + #l19 size + #l20 size + #l21 size + #l22 size + #l23 size + #l24 size + #l25 size + #l26 size + #l27 size + #l28 size + #l29 size + #l30 size + #l31 size + #l32 size + #l33 size + #l34 size + #l35 size", "", 2 * 9 + 3 * 26},
    {"manySelectors", "run ^self s1 + self s2 + self s3 + self s4 + self s5 + self s6 + self s7 + self s8 + self s9 + self s10 + self s11 + self s12 + self s13 + self s14 + self s15 + self s16 + self s17 + self s18 + self s19 + self s20 + self s21 + self s22 + self s23 + self s24 + self s25",
     "!T class methodsFor: 'many'!\ns1 ^1! s2 ^1! s3 ^1! s4 ^1! s5 ^1! s6 ^1! s7 ^1! s8 ^1! s9 ^1! s10 ^1! s11 ^1! s12 ^1! s13 ^1! s14 ^1! s15 ^1! s16 ^1! s17 ^1! s18 ^1! s19 ^1! s20 ^1! s21 ^1! s22 ^1! s23 ^1! s24 ^1! s25 ^100! !", 124},
    {"globalDeclared", "run Counter := 40. ^Counter + 2", "Smalltalk at: #Counter put: nil!", 42},
    {"globalInitialValue", "run ^Limit", "Smalltalk at: #Limit put: 99!", 99},
    {"classAsGlobal", "run ^T == T basicNew class ifTrue: [1] ifFalse: [0]", "", 1},
    {"primitiveFallback", "run ^((Array new: 2) at: 5) == #badIndex ifTrue: [1] ifFalse: [0]", "", 1},
    {"primitiveSucceeds", "run | a | a := Array new: 2. a at: 2 put: 33. ^a at: 2", "", 33},
    {"deepExpression", "run ^1 + (2 + (3 + (4 + (5 + (6 + (7 + (8 + (9 + (10 + (11 + 12))))))))))", "", 78},
    {"methodArguments", "run ^self add: 3 to: 4 times: 5", "!T class methodsFor: 'x'!\nadd: x to: y times: z ^x + y * z! !", 35},
    {"returnsReceiverByDefault", "run ^self noop == self ifTrue: [1] ifFalse: [0]", "!T class methodsFor: 'x'!\nnoop 3 + 4! !", 1},
    {"superInBlock", "run ^[:x | U basicNew describeTwice + x] value: 1", "!U methodsFor: 'x'!\ndescribeTwice ^[super describe] value + [self describe] value! !", 13},
    {"superCascade", "run ^U basicNew cascadeSuper", "!U methodsFor: 'x'!\ncascadeSuper ^super describe; describe! !", 1},
    {"cascadeInsideInlined", "run | t | t := T basicNew. 1 to: 3 do: [:i | t a: i; b: i * 2]. ^t sum", "", 9},
    {"thisContextInBlock", "run ^[thisContext] value == thisContext ifTrue: [0] ifFalse: [1]", "", 1},
    {"indexableClass", "run | g | g := Bag new: 3. g at: 3 put: 8; count: 2. ^g size * 100 + (g at: 3) * 10 + g count",
     "!Bag methodsFor: 'x'!\ncount ^count!\ncount: n count := n! !", 3082},
    {"blockReturnsLastValue", "run ^[:x | x + 1. x + 2] value: 10", "", 12},
    {"blockInLoopWithHolder", "run | sum blk | sum := 0. blk := [:x | sum := sum + x]. 1 to: 4 do: [:i | blk value: i]. ^sum", "", 10},
    {"deepBlockNesting", "run | a | a := 1. ^[:b | [:c | [:d | a + b + c + d] value: 4] value: 3] value: 2", "", 10},
    {"manyTemporaries", "run | t1 t2 t3 t4 t5 t6 t7 t8 t9 t10 t11 t12 t13 t14 t15 | t1 := 1. t15 := 15. t8 := t1 + t15. ^t8 + t1", "", 17},
    {"whileWithComplexCondition", "run | i | i := 0. [i := i + 1. i < 3 or: [i = 5]] whileTrue. ^i", "", 3},
    {"ifTrueOnNonBooleanSendsMustBeBoolean", "run ^nil ifTrue: [1] ifFalse: [2]", "!UndefinedObject methodsFor: 'x'!\nmustBeBoolean ^false! !", 2},
    {"loopTemporaryFreshEachIteration", "run | blocks | blocks := Array new: 3. 1 to: 3 do: [:i | | t | t := i. blocks at: i put: [t := t + 1]]. ^(blocks at: 1) value * 100 + ((blocks at: 3) value * 10) + (blocks at: 1) value", "", 243},
    {"loopTemporaryStartsNil", "run | n | n := 0. 1 to: 3 do: [:i | | t | t == nil ifTrue: [n := n + 1]. t := i]. ^n", "", 3},
    {"recursion", "run ^self fib: 15", "!T class methodsFor: 'x'!\nfib: n n < 2 ifTrue: [^n]. ^(self fib: n - 1) + (self fib: n - 2)! !", 610},
    {"braceArray", "run | x b | x := 4. b := {x. x * 2. {x + 1}}. ^b size * 100 + ((b at: 2) * 10) + ((b at: 3) at: 1)", "", 385},
    {"emptyBraceArray", "run ^{} size", "", 0},
    {"captureInLoopSeesLaterAssignments", "run | x b | x := 0. [x := x + 1. b == nil ifTrue: [b := [x]]. x < 5] whileTrue. ^b value", "", 5},
    {"notNilArgumentUnderLaterPushes", "run ^(7 ifNil: [1] ifNotNil: [:x | 100 + x + (x * 2)]) + (nil ifNotNil: [:y | y] ifNil: [5])", "", 126},
    {"statementsPop", "run | x | 3. 4. x := 5. 6. ^x", "", 5},
};

// Holds no state: the fixture is a local of the test body, so each row starts with its own classes
// and globals.
class CompiledRuns : public ::testing::TestWithParam<RunCase> {};

// The checks build on one another: the method must compile and run before there is an answer, and
// the answer must be a SmallInteger before it can be decoded. Both ASSERTs end the test at once,
// so a compile error is reported with the compiler's messages and not as a wrong number.
TEST_P(CompiledRuns, Answer) {
  const RunCase &c = GetParam();
  CompilerFixture f;
  std::string extra = std::string(Accessors) + c.extra;
  ASSERT_TRUE(f.runMethod(c.run, extra)) << f.errors();
  ASSERT_TRUE(isSmallInt(f.answer())) << "answered a " << f.answerClassName();
  EXPECT_EQ(smallIntValue(f.answer()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Compiler, CompiledRuns, ::testing::ValuesIn(runCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Arms longer than a short jump reaches take the long forms.
TEST(CompiledRunsLong, ArmsBeyondShortJumps) {
  // Sixty copies of x := x + 1, each needing at least two pushes, an add and a store, make an arm
  // of about 240 bytes. Since x counts the steps that really ran, a jump that lands inside the arm
  // shows up in the answer.
  std::string steps;
  for (int i = 0; i < 60; i++) steps += "x := x + 1. ";
  struct Case {
    // The row must own its text, which is spliced together from steps at run time; a const char *
    // would point into a temporary that dies with the initializer.
    std::string run;
    // The while loop makes 3 passes of 60 steps for 180, the counted loops 2 passes for 120, and
    // the nil row adds 1 to 60 for 61. The row that jumps over its long arm gives 7, with x never
    // incremented.
    int32_t expected;
  } cases[] = {
      {"run | x | x := 0. 1 < 2 ifTrue: [" + steps + "]. ^x", 60},
      {"run | x | x := 0. 1 > 2 ifTrue: [" + steps + "] ifFalse: [x := 7]. ^x", 7},
      {"run | x | x := 0. 1 < 2 ifFalse: [x := 7] ifTrue: [" + steps + "]. ^x", 60},
      {"run | x n | x := 0. n := 0. [n < 3] whileTrue: [n := n + 1. " + steps + "]. ^x", 180},
      {"run | x | x := 0. 1 to: 2 do: [:i | " + steps + "]. ^x", 120},
      {"run | x | x := 0. 2 timesRepeat: [" + steps + "]. ^x", 120},
      {"run | x | x := 0. ^(nil ifNil: [" + steps + "x] ifNotNil: [:v | v]) + 1", 61},
  };
  for (const Case &c : cases) {
    CompilerFixture f;
    ASSERT_TRUE(f.runMethod(c.run)) << f.errors();
    // Whole oops are compared, so an answer that is not a SmallInteger fails here without a
    // separate check. The message is cut to 60 characters because the repeated steps alone take up
    // 720.
    EXPECT_EQ(f.answer(), smallIntFor(c.expected)) << c.run.substr(0, 60);
  }
}

// Answers that are objects, checked by class, by bytes or by identity. The braces end the life of
// one fixture before the next is built, so no two exist at the same time.
TEST(CompiledObjects, FloatStringAndSymbolAnswers) {
  {
    CompilerFixture f;
    // 2.25e1 is 22.5, so the sum is 24.0. These values are exact in binary, and nothing has to be
    // rounded.
    ASSERT_TRUE(f.runMethod("run ^1.5 + 2.25e1")) << f.errors();
    EXPECT_EQ(f.answerClassName(), "Float");
    EXPECT_DOUBLE_EQ(f.answerFloat(), 24.0);
  }
  {
    CompilerFixture f;
    ASSERT_TRUE(f.runMethod("run ^-0.125")) << f.errors();
    EXPECT_DOUBLE_EQ(f.answerFloat(), -0.125);
  }
  {
    CompilerFixture f;
    // A doubled quote inside a Smalltalk string stands for one quote, so the five source
    // characters between the outer quotes give four bytes.
    ASSERT_TRUE(f.runMethod("run ^'it''s'")) << f.errors();
    EXPECT_EQ(f.answerClassName(), "String");
    EXPECT_EQ(CompilerFixture::bytesOf(f.answer()), "it's");
  }
  {
    CompilerFixture f;
    ASSERT_TRUE(f.runMethod("run ^#with:with:")) << f.errors();
    EXPECT_EQ(f.answerClassName(), "Symbol");
    // Identity is tested, not equal text: a symbol literal must be the one interned object, or ==
    // on symbols would fail.
    EXPECT_TRUE(f.answerIs(f.p.k.symbol("with:with:")));
  }
  {
    CompilerFixture f;
    // The magnitude is 1073741825, one more than the most negative SmallInteger has, so the
    // literal must become a large integer.
    ASSERT_TRUE(f.runMethod("run ^-16r40000001")) << f.errors();
    EXPECT_EQ(f.answerClassName(), "LargeNegativeInteger");
    // The length is passed because the bytes contain zeros, and a plain C string would end after
    // the first byte. They are the magnitude, lowest byte first; the sign is held by the class.
    EXPECT_EQ(CompilerFixture::bytesOf(f.answer()), std::string("\x01\x00\x00\x40", 4));
  }
  {
    CompilerFixture f;
    ASSERT_TRUE(f.runMethod("run ^$z")) << f.errors();
    EXPECT_TRUE(f.answerIs(f.p.k.character('z')));
  }
}

}  // namespace
