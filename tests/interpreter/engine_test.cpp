// The bytecode engine on hand-assembled methods: special sends and their
// fast paths, fusion, jumps, sends and returns, chunk overflow, closures,
// non-local returns and the sends the engine makes on its own.
#include <unistd.h>

#include "interpreter/scheduler.h"
#include "interpreter/send.h"
#include "objectmemory/collector.h"
#include "primitives/primitives.h"
#include "tests/interpreter/enginefixture.h"

namespace {

using S = SpecialSend;

// ---- Special sends ---------------------------------------------------------

struct SpecialCase {
  const char *name;
  int32_t receiver, argument;
  SpecialSend op;
  int32_t expected;  // as a SmallInteger, unless sent
  bool sent;         // the fast path declines: the selector is sent
};

void PrintTo(const SpecialCase &c, std::ostream *os) { *os << c.name; }

const SpecialCase specialCases[] = {
    {"add", 3, 4, S::Add, 7, false},
    {"addOverflow", SmallIntegerMax, 1, S::Add, 0, true},
    {"subtract", 5, 9, S::Subtract, -4, false},
    {"subtractOverflow", SmallIntegerMin, 1, S::Subtract, 0, true},
    {"multiply", -3, 4, S::Multiply, -12, false},
    {"multiplyOverflow", 16384, 65536, S::Multiply, 0, true},
    {"divideExact", 6, 3, S::Divide, 2, false},
    {"divideInexact", 6, 4, S::Divide, 0, true},
    {"divideByZero", 6, 0, S::Divide, 0, true},
    {"floorDivide", 7, -2, S::IntegerDivide, -4, false},
    {"floorDivideNegative", -7, 2, S::IntegerDivide, -4, false},
    {"floorDivideOverflow", SmallIntegerMin, -1, S::IntegerDivide, 0, true},
    {"moduloNegativeDivisor", 7, -2, S::Modulo, -1, false},
    {"moduloNegativeDividend", -7, 2, S::Modulo, 1, false},
    {"moduloByZero", 7, 0, S::Modulo, 0, true},
    {"bitAnd", 12, 10, S::BitAnd, 8, false},
    {"bitAndNegativeReceiver", -1, 5, S::BitAnd, 0, true},
    {"bitOr", 12, 3, S::BitOr, 15, false},
    {"bitOrNegativeArgument", 5, -1, S::BitOr, 0, true},
    {"bitOrLargest", SmallIntegerMax, SmallIntegerMax - 1, S::BitOr, SmallIntegerMax, false},
    {"shiftLeft", 3, 4, S::BitShift, 48, false},
    {"shiftRight", 48, -4, S::BitShift, 3, false},
    {"shiftRightEverything", SmallIntegerMax, -31, S::BitShift, 0, false},
    {"shiftLeftBeyond31", 1, 32, S::BitShift, 0, true},
    {"shiftRightBeyond31", 1, -32, S::BitShift, 0, true},
    {"shiftLosingABit", SmallIntegerMax, 3, S::BitShift, 0, true},
    {"shiftNegativeReceiver", -4, 1, S::BitShift, 0, true},
};

class SpecialSends : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialSends, AnswerOrSend) {
  const SpecialCase &c = GetParam();
  EngineFixture f;
  // Every selector the case may send answers #sent.
  MethodAssembler fallback;
  fallback.pushLiteral(0);
  fallback.returnTop();
  oop sentMarker = f.symbol("sent");
  std::vector<std::pair<oop, oop>> fallbacks;
  for (const char *selector : {"+", "-", "*", "/", "//", "\\\\", "bitAnd:", "bitOr:", "bitShift:"})
    fallbacks.push_back({f.symbol(selector), f.method(fallback, {sentMarker}, 1)});
  f.k.installMethods(f.k.classes.smallInteger, fallbacks);

  f.runSpecialSend(smallIntFor(c.receiver), smallIntFor(c.argument), c.op);
  if (c.sent)
    EXPECT_EQ(f.result(0), f.at(sentMarker));
  else
    EXPECT_EQ(f.result(0), smallIntFor(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Engine, SpecialSends, ::testing::ValuesIn(specialCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A shift past the SmallIntegers answers a 32-bit large integer, as the
// routine makes it.
TEST(Engine, ShiftIntoALargeInteger) {
  EngineFixture f;
  f.runSpecialSend(smallIntFor(3), smallIntFor(30), S::BitShift);
  oop large = f.result(0);
  ASSERT_FALSE(isSmallInt(large));
  EXPECT_EQ(classOf(large), f.at(f.k.classes.largePositiveInteger));
  EXPECT_EQ(positive32BitValueOf(large), 0xC0000000u);
}

struct ComparisonCase {
  const char *name;
  int32_t receiver, argument;
  SpecialSend op;
  bool expected;
};

void PrintTo(const ComparisonCase &c, std::ostream *os) { *os << c.name; }

const ComparisonCase comparisonCases[] = {
    {"less", 3, 4, S::LessThan, true},         {"notLess", 4, 3, S::LessThan, false},
    {"greater", 4, 3, S::GreaterThan, true},   {"lessOrEqual", 3, 3, S::LessOrEqual, true},
    {"greaterOrEqual", 2, 3, S::GreaterOrEqual, false}, {"equal", 3, 3, S::Equal, true},
    {"notEqual", 3, 3, S::NotEqual, false},    {"identical", 5, 5, S::Identical, true},
};

class Comparisons : public ::testing::TestWithParam<ComparisonCase> {};

// Answered as a Boolean, and fused with a following conditional jump, which
// then pushes nothing.
TEST_P(Comparisons, AnswerAndBranch) {
  const ComparisonCase &c = GetParam();
  EngineFixture f;
  f.runComparison(smallIntFor(c.receiver), smallIntFor(c.argument), c.op);
  f.expectComparison(c.expected);
}

INSTANTIATE_TEST_SUITE_P(Engine, Comparisons, ::testing::ValuesIn(comparisonCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Field bytecodes ----------------------------------------------------------

struct FieldCase {
  const char *name;
  bool wordObject;  // else an Array of ResultSlots fields
  uint32_t index;
  bool fatal;
};

void PrintTo(const FieldCase &c, std::ostream *os) { *os << c.name; }

const FieldCase fieldCases[] = {
    {"lastField", false, ResultSlots - 1, false},
    {"pastTheLastField", false, ResultSlots, true},
    {"fieldOfAWordObject", true, 0, true},
};

class FieldReads : public ::testing::TestWithParam<FieldCase> {};

// A field read past an object, or of one without pointers, is the image's
// fault and ends the run with a message.
TEST_P(FieldReads, InsideTheObjectOrFatal) {
  const FieldCase &c = GetParam();
  auto program = [&c] {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    EngineFixture f;
    MethodAssembler a;
    a.pushLiteral(0);
    a.pushField(c.index);
    EngineFixture::storeResult(a, 1, 0);
    EngineFixture::spin(a);
    oop object = c.wordObject ? f.k.wordObject(f.k.classes.bitmap, {1, 2, 3}) : f.k.array(std::vector<oop>(ResultSlots, smallIntFor(4)));
    f.start(f.method(a, {object}));
    f.run();
    std::exit(f.result(0) == smallIntFor(4) ? 0 : 1);
  };
  if (c.fatal)
    EXPECT_EXIT(program(), ::testing::ExitedWithCode(255), "a bytecode accessed a field outside its object");
  else
    EXPECT_EXIT(program(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Engine, FieldReads, ::testing::ValuesIn(fieldCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Jumps and the must-be-Boolean send -------------------------------------

TEST(Engine, NonBooleanConditionSendsMustBeBoolean) {
  EngineFixture f;
  MethodAssembler answerTrue;
  answerTrue.returnTrue();
  f.k.installMethods(f.k.classes.undefinedObject, {{f.symbol("mustBeBoolean"), f.method(answerTrue)}});
  MethodAssembler a;
  a.pushNil();
  a.jump(JumpKind::IfTrue, 4);  // over two instructions of 2 bytes each
  a.pushInteger(11);
  a.jump(JumpKind::Always, 2);
  a.pushInteger(22);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a));
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(22));
}

TEST(Engine, JumpEncodings) {
  EngineFixture f;
  MethodAssembler a;
  a.jump(JumpKind::Always, 0);  // 204 128: to the next instruction
  a.pushInteger(5);
  size_t longJump = a.jumpForward(JumpKind::Always);  // three bytes
  a.pushInteger(6);
  a.land(longJump);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a));
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(5));
}

// ---- Sends, returns and quick primitives ------------------------------------

TEST(Engine, SendsReturnAndQuickPrimitives) {
  EngineFixture f;
  MethodAssembler answer42, answerBytecodes;
  answer42.pushInteger(42);
  answer42.returnTop();
  answerBytecodes.pushLiteral(0);
  answerBytecodes.returnTop();
  oop bytecodesMarker = f.symbol("bytecodes");
  f.k.installMethods(f.k.classes.undefinedObject, {{f.symbol("answer42"), f.method(answer42)}});
  f.k.installMethods(f.k.classes.array,
                     {{f.symbol("firstField"), f.method(answerBytecodes, {bytecodesMarker}, 0, 0, 264)},
                      {f.symbol("two"), f.method(answerBytecodes, {bytecodesMarker}, 0, 0, 263)},
                      {f.symbol("beyond"), f.method(answerBytecodes, {bytecodesMarker}, 0, 0, 701)}});
  MethodAssembler a;
  a.pushNil();
  a.sendLiteral(0, 0);
  EngineFixture::storeResult(a, 1, 0);
  for (uint32_t i = 0; i < 3; i++) {
    a.pushSlot(3);  // the receiver: the results Array
    a.sendLiteral(1 + i, 0);
    EngineFixture::storeResult(a, 1, 1 + i);
  }
  EngineFixture::spin(a);
  oop main = f.method(a, {f.symbol("answer42"), f.symbol("firstField"), f.symbol("two"), f.symbol("beyond")});
  f.start(main);
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(42));
  EXPECT_EQ(f.result(1), smallIntFor(42));  // field 0 of the results, stored just before
  EXPECT_EQ(f.result(2), smallIntFor(2));
  EXPECT_EQ(f.result(3), f.at(bytecodesMarker));
}

// Runs f, whose result(0) counts the frames it went down through, and
// checks that it came back to its first chunk and released the others.
void expectDepthInChunks(EngineFixture &f, int32_t depth) {
  oop firstChunk = vmStack;
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(depth));
  EXPECT_EQ(vmStack, firstChunk);
  EXPECT_NE(freeStackChunks, nilOop);  // the chunks were released to the free list
  oop bad;
  EXPECT_EQ(checkHeap(&bad), nullptr);
}

// down: deep enough to need several stack chunks.
TEST(Engine, DeepRecursionContinuesInNewChunks) {
  EngineFixture f;
  oop down = f.installDown();
  MethodAssembler a;
  a.pushNil();
  a.pushLiteral(1);
  a.sendLiteral(0, 1);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a, {down, smallIntFor(700)}));
  expectDepthInChunks(f, 700);
}

// A block evaluating itself, its receiver, deep enough that its frames fill
// several stack chunks: [:n | n = 0 ifTrue: [0] ifFalse: [(self value: n - 1) + 1]].
TEST(Engine, DeepBlockRecursionContinuesInNewChunks) {
  EngineFixture f;
  MethodAssembler block;
  block.pushSlot(3);  // n
  block.pushInteger(0);
  block.sendSpecial(S::Equal);
  size_t notZero = block.jumpForward(JumpKind::IfFalse);
  block.pushInteger(0);
  block.returnTop();
  block.land(notZero);
  block.pushSlot(4);  // the closure
  block.pushSlot(4);  // n
  block.pushInteger(1);
  block.sendSpecial(S::Subtract);
  block.sendSpecial(S::ValueWith);
  block.pushInteger(1);
  block.sendSpecial(S::Add);
  block.returnTop();
  MethodAssembler a;
  a.pushLiteral(0);
  a.makeClosure(0, false);
  a.pushLiteral(1);
  a.sendSpecial(S::ValueWith);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a, {f.method(block, {}, 1), smallIntFor(700)}));
  expectDepthInChunks(f, 700);
}

TEST(Engine, UnderstoodByNoClassSendsDoesNotUnderstand) {
  EngineFixture f;
  MethodAssembler handler;
  handler.pushSlot(3);  // the Message
  handler.returnTop();
  f.k.installMethods(f.k.classes.undefinedObject, {{f.symbol("doesNotUnderstand:"), f.method(handler, {}, 1)}});
  MethodAssembler a;
  a.pushNil();
  a.pushInteger(5);
  a.pushInteger(6);
  a.sendLiteral(0, 2);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  oop selector = f.symbol("foo:bar:");
  f.start(f.method(a, {selector}));
  f.run();
  oop message = f.result(0);
  ASSERT_FALSE(isSmallInt(message));
  EXPECT_EQ(classOf(message), splObj(ClassMessage));
  EXPECT_EQ(fetchPointer(message, 0), f.at(selector));
  oop arguments = fetchPointer(message, 1);
  ASSERT_EQ(fieldCountOf(arguments), 2u);
  EXPECT_EQ(fetchPointer(arguments, 0), smallIntFor(5));
  EXPECT_EQ(fetchPointer(arguments, 1), smallIntFor(6));
  EXPECT_EQ(fetchPointer(message, 2), f.at(f.k.classes.undefinedObject));
}

// ---- Closures ----------------------------------------------------------------

TEST(Engine, ClosuresWithCopiedValuesAndArguments) {
  EngineFixture f;
  MethodAssembler copiedBlock, argumentBlock;
  copiedBlock.pushSlot(3);  // the closure
  copiedBlock.pushField(ClosureFirstCopied);
  copiedBlock.returnTop();
  argumentBlock.pushSlot(3);  // the argument
  argumentBlock.pushInteger(1);
  argumentBlock.sendSpecial(S::Add);
  argumentBlock.returnTop();
  MethodAssembler a;
  a.pushLiteral(0);
  a.pushInteger(33);
  a.makeClosure(1, false);
  a.sendSpecial(S::Value);
  EngineFixture::storeResult(a, 1, 0);
  a.pushLiteral(1);
  a.makeClosure(0, false);
  a.pushInteger(41);
  a.sendSpecial(S::ValueWith);
  EngineFixture::storeResult(a, 1, 1);
  EngineFixture::spin(a);
  f.start(f.method(a, {f.method(copiedBlock), f.method(argumentBlock, {}, 1)}));
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(33));
  EXPECT_EQ(f.result(1), smallIntFor(42));
}

// value:value: is a plain send whose method has the closure primitive: a
// closure taking two arguments runs at once, the first time through the
// full send and then from the cache; one taking another count, or a
// receiver that is no closure, fails the primitive and runs the method.
TEST(Engine, ClosuresEvaluatedThroughAPlainSend) {
  EngineFixture f;
  oop valueValue = f.symbol("value:value:");
  oop asWritten = f.symbol("asWritten");
  MethodAssembler fallback;
  fallback.pushLiteral(0);
  fallback.returnTop();
  oop primitiveMethod = f.method(fallback, {asWritten}, 2, 0, ClosureValuePrimitive);
  f.k.installMethods(f.k.classes.blockClosure, {{valueValue, primitiveMethod}});
  f.k.installMethods(f.k.classes.array, {{valueValue, primitiveMethod}});
  MethodAssembler difference;  // [:a :b | a - b]
  difference.pushSlot(4);
  difference.pushSlot(4);
  difference.sendSpecial(S::Subtract);
  difference.returnTop();
  MethodAssembler oneArgument;
  oneArgument.pushSlot(3);
  oneArgument.returnTop();
  MethodAssembler a;
  uint32_t slot = 0;
  for (uint32_t block : {1u, 1u, 2u, 2u, 3u}) {  // literal 3: an Array
    a.pushLiteral(block);
    if (block != 3) a.makeClosure(0, false);
    a.pushInteger(50);
    a.pushInteger(8);
    a.sendLiteral(0, 2);
    EngineFixture::storeResult(a, 1, slot++);
  }
  EngineFixture::spin(a);
  f.start(f.method(a, {valueValue, f.method(difference, {}, 2), f.method(oneArgument, {}, 1), f.k.array({})}));
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(42));
  EXPECT_EQ(f.result(1), smallIntFor(42));
  for (uint32_t i : {2u, 3u, 4u}) EXPECT_EQ(f.result(i), f.at(asWritten)) << i;
}

// nlr  [^9] value. ^1
TEST(Engine, NonLocalReturnLeavesTheHomeMethod) {
  EngineFixture f;
  MethodAssembler block;
  block.pushInteger(9);
  block.blockReturn();
  block.returnTop();
  MethodAssembler nlr;
  nlr.pushContext();
  nlr.pushLiteral(0);
  nlr.makeClosure(0, true);
  nlr.sendSpecial(S::Value);
  nlr.pop();
  nlr.pushInteger(1);
  nlr.returnTop();
  oop selector = f.symbol("nlr");
  f.k.installMethods(f.k.classes.undefinedObject, {{selector, f.method(nlr, {f.method(block)})}});
  MethodAssembler a;
  a.pushNil();
  a.sendLiteral(0, 0);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a, {selector}));
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(9));
}

// ContextHandle>>cannotReturn: v  ^v + 100
void installCannotReturnAdding100(EngineFixture &f) {
  MethodAssembler handler;
  handler.pushSlot(3);
  handler.pushInteger(100);
  handler.sendSpecial(S::Add);
  handler.returnTop();
  f.k.installMethods(f.k.classes.contextHandle, {{f.symbol("cannotReturn:"), f.method(handler, {}, 1)}});
}

// A block without a home sends cannotReturn: to its context with the value;
// the block then goes on with the answer.
TEST(Engine, BlockWithoutHomeSendsCannotReturn) {
  EngineFixture f;
  installCannotReturnAdding100(f);
  MethodAssembler block;
  block.pushInteger(9);
  block.blockReturn();
  block.returnTop();
  f.runValueOf(f.method(block));
  EXPECT_EQ(f.result(0), smallIntFor(109));
}

TEST(Engine, HoldersBoxValuesForBlocks) {
  EngineFixture f;
  MethodAssembler a;
  a.pushInteger(7);
  a.storeHolder(0);  // the holder replaces the value
  a.pushField(0);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a));
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(7));
}

// ---- The method cache -----------------------------------------------------

TEST(MethodCache, ThreeProbesThenTheFirstIsReplaced) {
  EngineFixture f;
  MethodAssembler idle;
  EngineFixture::spin(idle);
  f.start(f.method(idle));
  flushCache();
  // Pairs with one selector XOR class share all three probe offsets.
  constexpr uint32_t Collision = 0x5A50;
  auto fill = [](uint32_t i) {
    sendSelector = 0x10000 + 8 * i;
    lookupClass = sendSelector ^ Collision;
    foundMethod = 0x100 + i;
    primIndex = 1;  // no activation tag, so the stand-in method is never read
    fillCache();
  };
  auto cachedMethods = [] {
    std::vector<uint32_t> found;
    for (uint32_t e = 0; e < MethodCacheWords; e += 8)
      if (sendCache[e + 1] != 0) found.push_back(sendCache[e + 3]);
    return found;
  };
  for (uint32_t i = 0; i < 3; i++) fill(i);
  EXPECT_EQ(cachedMethods().size(), 3u);
  fill(3);
  EXPECT_EQ(cachedMethods(), std::vector<uint32_t>{0x103});
}

}  // namespace

namespace {

// ---- Processes and unwinding ------------------------------------------------

TEST(Engine, ReturningFromTheLastFrameRunsTheNextProcess) {
  EngineFixture f;
  MethodAssembler ending, next;
  ending.pushInteger(1);
  ending.returnTop();
  next.pushInteger(77);
  EngineFixture::storeResult(next, 1, 0);
  EngineFixture::spin(next);
  oop waiting = f.k.runnableProcess(f.results, f.method(next), 2);
  oop ended = f.k.activeProcess;
  f.start(f.method(ending));
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(77));
  EXPECT_EQ(vmProcess, f.at(waiting));
  EXPECT_EQ(fetchPointer(f.at(ended), ProcessStackChunk), nilOop);
  EXPECT_EQ(fetchPointer(f.at(ended), ProcessList), nilOop);
}

// main stores its context, then sends a message that never answers; an
// unwind to that context makes the send answer the value.
TEST(Engine, UnwindToAContextAnswersItsPendingSend) {
  EngineFixture f;
  MethodAssembler forever;
  EngineFixture::spin(forever);
  oop spinSelector = f.symbol("spin");
  f.k.installMethods(f.k.classes.undefinedObject, {{spinSelector, f.method(forever)}});
  MethodAssembler a;
  a.pushContext();
  EngineFixture::storeResult(a, 1, 1);
  a.pushNil();
  a.sendLiteral(0, 0);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a, {spinSelector}));
  f.run(1000);
  oop context = f.result(1);
  EXPECT_EQ(f.result(0), nilOop);
  EXPECT_FALSE(unwindTo(nilOop, smallIntFor(55), context));  // not the active process
  EXPECT_FALSE(unwindTo(vmProcess, smallIntFor(55), smallIntFor(3)));
  ASSERT_TRUE(unwindTo(vmProcess, smallIntFor(55), context));
  f.run(1000);
  EXPECT_EQ(f.result(0), smallIntFor(55));
}

}  // namespace

namespace {

// ---- Non-local returns through unwind-marked frames and dead homes -----------

// results outer  ^self ensureLike: [^9]   (the block copies results)
// results ensureLike: aBlock  spins until slot 7 is set, then ^aBlock value
// The test marks ensureLike:'s frame while it spins; the block's return then
// stops there and sends aboutToReturn:through: to the marked frame's
// argument, whose answer becomes the answer of ensureLike:.
struct MarkedFrameProgram {
  EngineFixture f;
  oop outerContextMarker = 0;

  MarkedFrameProgram() {
    oop ensureLike = f.symbol("ensureLike:"), outer = f.symbol("outer");
    MethodAssembler block;
    block.pushInteger(9);
    block.blockReturn();
    block.returnTop();
    MethodAssembler outerCode;
    outerCode.pushSlot(3);  // results, the receiver of ensureLike:
    outerCode.pushContext();
    outerCode.pushLiteral(1);
    outerCode.pushSlot(6);  // results again, copied into the block
    outerCode.makeClosure(1, true);
    outerCode.sendLiteral(0, 1);
    outerCode.returnTop();
    MethodAssembler ensureCode;
    size_t loop = ensureCode.position();
    ensureCode.pushSlot(4);
    ensureCode.pushField(7);
    ensureCode.pushNil();
    ensureCode.sendSpecial(S::Identical);
    ensureCode.jumpBack(JumpKind::IfTrue, loop);
    ensureCode.pushSlot(3);
    ensureCode.sendSpecial(S::Value);
    ensureCode.returnTop();
    f.k.installMethods(f.k.classes.array, {{outer, f.method(outerCode, {ensureLike, f.method(block)})},
                                           {ensureLike, f.method(ensureCode, {}, 1)}});
    // aboutToReturn: value through: context  records both in results, answers 5.
    MethodAssembler told;
    told.pushSlot(4);  // the value
    told.pushSlot(6);  // the closure
    told.pushField(ClosureFirstCopied);
    told.popIntoField(5);
    told.pushSlot(3);  // the context
    told.pushSlot(6);
    told.pushField(ClosureFirstCopied);
    told.popIntoField(6);
    told.pushInteger(5);
    told.returnTop();
    f.k.installMethods(f.k.classes.blockClosure, {{f.symbol("aboutToReturn:through:"), f.method(told, {}, 2)}});
    MethodAssembler main;
    main.pushSlot(3);
    main.sendLiteral(0, 0);
    EngineFixture::storeResult(main, 1, 0);
    EngineFixture::spin(main);
    f.start(f.method(main, {outer}));
  }
};

TEST(Engine, NonLocalReturnStopsAtAnUnwindMarkedFrame) {
  MarkedFrameProgram p;
  p.f.run(2000);  // ensureLike: is spinning
  longAtPut(frameInfoAddress(vmFP), frameInfo(vmFP) | (UnwindMarked << 1));
  storePointer(p.f.at(p.f.results), 7, trueOop);
  p.f.run(2000);
  EXPECT_EQ(p.f.result(0), smallIntFor(5));
  EXPECT_EQ(p.f.result(5), smallIntFor(9));
  ASSERT_FALSE(isSmallInt(p.f.result(6)));
  EXPECT_EQ(classOf(p.f.result(6)), splObj(ClassContextHandle));
}

TEST(Engine, NonLocalReturnWithoutMarksReachesTheHome) {
  MarkedFrameProgram p;
  p.f.run(2000);
  storePointer(p.f.at(p.f.results), 7, trueOop);
  p.f.run(2000);
  EXPECT_EQ(p.f.result(0), smallIntFor(9));
  EXPECT_EQ(p.f.result(5), nilOop);
}

// make  ^[^9] (a block whose home returns at once); main evaluates it later:
// its home is gone, so the block hears cannotReturn: as one without a home.
TEST(Engine, NonLocalReturnToAHomeThatIsGoneSendsCannotReturn) {
  EngineFixture f;
  installCannotReturnAdding100(f);
  MethodAssembler block;
  block.pushInteger(9);
  block.blockReturn();
  block.returnTop();
  MethodAssembler make;
  make.pushContext();
  make.pushLiteral(0);
  make.makeClosure(0, true);
  make.returnTop();
  oop selector = f.symbol("make");
  f.k.installMethods(f.k.classes.undefinedObject, {{selector, f.method(make, {f.method(block)})}});
  MethodAssembler a;
  a.pushNil();
  a.sendLiteral(0, 0);
  a.sendSpecial(S::Value);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a, {selector}));
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(109));
}

}  // namespace

namespace {

// The loaded image's chunk is old and written without store checks: it must
// be a young root, or a young collection that moves what only its slots
// refer to leaves them stale.
TEST(Engine, TheLoadedRunningChunkIsAYoungRoot) {
  EngineFixture f;
  MethodAssembler a;
  a.pushInteger(7);
  a.storeHolder(0);  // a young holder that only the stack refers to
  a.pushField(0);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a));
  EXPECT_NE(baseHeader(vmStack) & RootBit, 0u);
  for (int i = 0; i < 100; i++) allocate(splObj(ClassArray), 8);  // garbage below the holder
  f.run(2);
  oop holder = longAt(vmSP);
  collectYoung();
  EXPECT_LT(longAt(vmSP), holder);  // it moved down over the garbage
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(7));
  oop bad;
  EXPECT_EQ(checkHeap(&bad), nullptr);
}

}  // namespace

namespace {

// ---- The frame info word and long methods ------------------------------------

// The instruction offset has bits 3-15; bits 16-17, which the image may
// write through a stack chunk, are not part of it.
TEST(FrameInfo, OffsetsReadBackAsWritten) {
  const uint32_t offsets[] = {1, 2, 0x1000, MaxMethodBytecodes, MaxMethodBytecodes + 1};
  for (uint32_t offset : offsets) {
    oop info = infoWithOffsets(infoForActivation(0x7F) | (UnwindMarked << 1), offset, 0x7F);
    EXPECT_EQ(infoInstructionOffset(info), offset);
    EXPECT_EQ(infoStackOffset(info), 0x7Fu);
    EXPECT_EQ(infoCallerLink(info), 0x7Fu);
    EXPECT_EQ(infoFlags(info), UnwindMarked);
    EXPECT_EQ(infoInstructionOffset(info | 0x30000), offset) << offset;
  }
}

// long  (nil pushed and popped to the longest length) ^nil answer42
// Its send ends on the last byte but one: the frame resumes at the largest
// offset a method can need.
TEST(Engine, TheLongestMethodResumesAfterItsLastSend) {
  EngineFixture f;
  MethodAssembler answer42;
  answer42.pushInteger(42);
  answer42.returnTop();
  oop answer = f.symbol("answer42"), longest = f.symbol("long");
  MethodAssembler m;
  while (m.position() + 2 + 3 <= MaxMethodBytecodes) {
    m.pushNil();
    m.pop();
  }
  while (m.position() + 3 < MaxMethodBytecodes) m.pushNil();
  m.pushNil();
  m.sendLiteral(0, 0);
  m.returnTop();
  ASSERT_EQ(m.position(), MaxMethodBytecodes);
  f.k.installMethods(f.k.classes.undefinedObject, {{answer, f.method(answer42)}, {longest, f.method(m, {answer})}});
  MethodAssembler a;
  a.pushNil();
  a.sendLiteral(0, 0);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a, {longest}));
  f.run(3 * MaxMethodBytecodes);
  EXPECT_EQ(f.result(0), smallIntFor(42));
}

// ---- Loops and the interrupt check ---------------------------------------------

// Loops that send nothing and hold the count in result slot 1 until they
// end: a test at the top and a jump back, or the test at the bottom fused
// with the conditional jump back.
void loopWithTestAtTheTop(MethodAssembler &a) {
  // [x < 1000000] whileTrue: [x := x + 1]
  a.pushInteger(0);
  size_t loop = a.position();
  a.pushSlot(0);
  a.pushLiteral(0);
  a.sendSpecial(S::LessThan);
  size_t exit = a.jumpForward(JumpKind::IfFalse);
  a.pushInteger(1);
  a.sendSpecial(S::Add);
  a.jumpBack(JumpKind::Always, loop);
  a.land(exit);
}
void loopWithTestAtTheBottom(MethodAssembler &a) {
  // [x := x + 1. x < 1000000] whileTrue
  a.pushInteger(0);
  size_t loop = a.position();
  a.pushInteger(1);
  a.sendSpecial(S::Add);
  a.pushSlot(0);
  a.pushLiteral(0);
  a.sendSpecial(S::LessThan);
  a.jumpBack(JumpKind::IfTrue, loop);
}

class SendFreeLoops : public ::testing::TestWithParam<void (*)(MethodAssembler &)> {};

// A process of priority 6 waits on the timer semaphore and then records 77;
// the active process spins in a loop without sends. The due timer is
// signalled by the check the loop's backward jumps count towards.
TEST_P(SendFreeLoops, LetADueTimerIn) {
  EngineFixture f;
  MethodAssembler waiter;
  waiter.pushInteger(77);
  EngineFixture::storeResult(waiter, 1, 0);
  EngineFixture::spin(waiter);
  oop process = f.k.runnableProcess(f.results, f.method(waiter), 6);
  oop runQueue = f.k.heap.field(f.k.processLists, 5), timer = f.k.heap.field(f.k.specialObjectsArray, TheTimerSemaphore);
  f.k.heap.setField(runQueue, ListFirstLink, f.k.nil);
  f.k.heap.setField(runQueue, ListLastLink, f.k.nil);
  f.k.heap.setField(timer, ListFirstLink, process);
  f.k.heap.setField(timer, ListLastLink, process);
  f.k.heap.setField(process, ProcessList, timer);
  MethodAssembler a;
  GetParam()(a);
  EngineFixture::storeResult(a, 1, 1);
  EngineFixture::spin(a);
  f.start(f.method(a, {smallIntFor(1000000)}));
  checkCountdown = checkReload;
  timerDueMs = 1;
  f.run(50000);
  EXPECT_EQ(vmProcess, f.at(process));
  EXPECT_EQ(f.result(0), smallIntFor(77));
  EXPECT_EQ(f.result(1), nilOop);  // the loop had not ended
}

INSTANTIATE_TEST_SUITE_P(Engine, SendFreeLoops, ::testing::Values(loopWithTestAtTheTop, loopWithTestAtTheBottom),
                         [](const auto &info) { return info.index == 0 ? "TestAtTheTop" : "TestAtTheBottom"; });

}  // namespace
