// Control primitives run by the engine from hand-assembled methods: perform
// in its three forms, closure evaluation, try primitive, semaphores, no
// operation and the cache flushes.
#include "interpreter/send.h"
#include "objectmemory/collector.h"
#include "primitives/primitives.h"
#include "tests/interpreter/enginefixture.h"

namespace {

using S = SpecialSend;

// A method that runs primitive n and, when it fails, answers #failed.
struct Primitives {
  EngineFixture &f;
  oop failed;
  explicit Primitives(EngineFixture &fixture) : f(fixture), failed(fixture.symbol("failed")) {}
  // The header names the primitive, and the bytecodes push and return #failed. The engine reaches
  // the bytecodes only when the primitive fails, so this one answer tells failure from success in
  // the tests below.
  oop method(uint32_t primitive, uint32_t args) {
    MethodAssembler fallback;
    fallback.pushLiteral(0);
    fallback.returnTop();
    return f.method(fallback, {failed}, args, 0, primitive);
  }
};

struct ControlProgram : EngineFixture {
  // Initialized after the EngineFixture base, so it can already make symbols through that base.
  Primitives prims{*this};
  // The methods are installed while the image is still being built, before start. The counts
  // include the selector argument, so perform:with: takes 2, and primitive 83 serves both lengths
  // of perform.
  ControlProgram() {
    k.installMethods(k.classes.smallInteger, {{symbol("+"), prims.method(1, 1)}});
    k.installMethods(k.classes.object, {{symbol("perform:"), prims.method(83, 1)},
                                        {symbol("perform:with:"), prims.method(83, 2)},
                                        {symbol("perform:withArguments:"), prims.method(84, 2)},
                                        {symbol("perform:withArguments:inSuperclass:"), prims.method(100, 3)},
                                        {symbol("tryPrimitive:withArgs:"), prims.method(118, 2)},
                                        {symbol("yourself:"), prims.method(122, 1)},
                                        {symbol("signal"), prims.method(85, 0)},
                                        {symbol("wait"), prims.method(86, 0)}});
    k.installMethods(k.classes.blockClosure,
                     {{symbol("value"), prims.method(81, 0)}, {symbol("valueWithArguments:"), prims.method(82, 1)}});
  }
  // at() turns an oop from building time into the one in the started program, so this is called
  // after start.
  oop failedMarker() const { return at(prims.failed); }
};

// Each case pushes a receiver and arguments (literals) and sends one selector;
// the answer lands in result slot 0.
struct SendCase {
  const char *name;
  const char *selector;
  uint32_t args;
  // A function and not a list, because symbols and arrays must be made in the program of the case
  // being run. It must give the receiver and then exactly args arguments.
  std::function<std::vector<oop>(ControlProgram &)> operands;  // receiver first
  std::function<oop(ControlProgram &)> expected;
};

void PrintTo(const SendCase &c, std::ostream *os) { *os << c.name; }

oop integer(int32_t v) { return smallIntFor(v); }

// The failing rows reach #failed in different ways: + needs one argument where perform: passes
// none, 4 is not an argument array, and String is not among the superclasses of the class of 3.
// tryPrimitive:withArgs: runs the numbered primitive on the receiver: 9 with 3 and 4 gives 12,
// while 1 with nil fails and makes the outer primitive fail too. The no-operation row drops its
// argument 9 and leaves 6.
const SendCase sendCases[] = {
    {"perform", "perform:with:", 2, [](ControlProgram &p) { return std::vector<oop>{integer(3), p.symbol("+"), integer(4)}; },
     [](ControlProgram &) { return integer(7); }},
    {"performWrongArgumentCount", "perform:", 1,
     [](ControlProgram &p) { return std::vector<oop>{integer(3), p.symbol("+")}; },
     [](ControlProgram &p) { return p.failedMarker(); }},
    {"performWithArguments", "perform:withArguments:", 2,
     [](ControlProgram &p) { return std::vector<oop>{integer(3), p.symbol("+"), p.k.array({integer(4)})}; },
     [](ControlProgram &) { return integer(7); }},
    {"performWithArgumentsNotAnArray", "perform:withArguments:", 2,
     [](ControlProgram &p) { return std::vector<oop>{integer(3), p.symbol("+"), integer(4)}; },
     [](ControlProgram &p) { return p.failedMarker(); }},
    {"performInSuperclass", "perform:withArguments:inSuperclass:", 3,
     [](ControlProgram &p) {
       return std::vector<oop>{integer(3), p.symbol("+"), p.k.array({integer(5)}), p.k.classes.smallInteger};
     },
     [](ControlProgram &) { return integer(8); }},
    {"performInAClassNotInherited", "perform:withArguments:inSuperclass:", 3,
     [](ControlProgram &p) { return std::vector<oop>{integer(3), p.symbol("+"), p.k.array({integer(5)}), p.k.classes.string}; },
     [](ControlProgram &p) { return p.failedMarker(); }},
    {"tryPrimitive", "tryPrimitive:withArgs:", 2,
     [](ControlProgram &p) { return std::vector<oop>{integer(3), integer(9), p.k.array({integer(4)})}; },
     [](ControlProgram &) { return integer(12); }},
    {"tryPrimitiveThatFails", "tryPrimitive:withArgs:", 2,
     [](ControlProgram &p) { return std::vector<oop>{integer(3), integer(1), p.k.array({p.k.nil})}; },
     [](ControlProgram &p) { return p.failedMarker(); }},
    {"noOperation", "yourself:", 1, [](ControlProgram &) { return std::vector<oop>{integer(6), integer(9)}; },
     [](ControlProgram &) { return integer(6); }},
};

class ControlSends : public ::testing::TestWithParam<SendCase> {};

TEST_P(ControlSends, AnswerOrFallBack) {
  const SendCase &c = GetParam();
  ControlProgram p;
  std::vector<oop> operands = c.operands(p);
  std::vector<oop> literals = {p.symbol(c.selector)};
  MethodAssembler a;
  for (oop operand : operands) {
    // Literal 0 is the selector. The size read before push_back is the index this operand is about
    // to get: 1 for the receiver, 2 for the first argument.
    a.pushLiteral(static_cast<uint32_t>(literals.size()));
    literals.push_back(operand);
  }
  a.sendLiteral(0, c.args);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  oop expected = 0;
  p.start(p.method(a, literals));
  expected = c.expected(p);
  p.run();
  EXPECT_EQ(p.result(0), isSmallInt(expected) ? expected : expected);
}

INSTANTIATE_TEST_SUITE_P(Control, ControlSends, ::testing::ValuesIn(sendCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Control, ClosuresRunThroughTheValuePrimitives) {
  ControlProgram p;
  MethodAssembler plain, plusOne;
  plain.pushInteger(5);
  plain.returnTop();
  // Slot 3 holds the argument of the block, so 41 comes back as 42.
  plusOne.pushSlot(3);
  plusOne.pushInteger(1);
  plusOne.sendSpecial(S::Add);
  plusOne.returnTop();
  MethodAssembler a;
  a.pushLiteral(2);
  a.makeClosure(0, false);
  a.sendLiteral(0, 0);  // value
  EngineFixture::storeResult(a, 1, 0);
  a.pushLiteral(3);
  a.makeClosure(0, false);
  a.pushLiteral(4);
  a.sendLiteral(1, 1);  // valueWithArguments:
  EngineFixture::storeResult(a, 1, 1);
  a.pushLiteral(3);
  a.makeClosure(0, false);
  a.pushLiteral(5);  // two arguments for a one-argument block
  a.sendLiteral(1, 1);
  EngineFixture::storeResult(a, 1, 2);
  EngineFixture::spin(a);
  // The order must match the indexes used above: 0 and 1 are the selectors, 2 and 3 the blocks, 4
  // and 5 the argument arrays.
  p.start(p.method(a, {p.symbol("value"), p.symbol("valueWithArguments:"), p.method(plain), p.method(plusOne, {}, 1),
                       p.k.array({smallIntFor(41)}), p.k.array({smallIntFor(1), smallIntFor(2)})}));
  p.run();
  EXPECT_EQ(p.result(0), smallIntFor(5));
  EXPECT_EQ(p.result(1), smallIntFor(42));
  EXPECT_EQ(p.result(2), p.failedMarker());
}

TEST(Control, SignalThenWaitReturnsAtOnce) {
  ControlProgram p;
  oop semaphore = p.k.instance(p.k.classes.semaphore);
  // The count is given a number before signal adds to it. It goes from 0 to 1 with the signal and
  // back to 0 with the wait.
  p.k.heap.setField(semaphore, SemaphoreExcessSignals, smallIntFor(0));
  MethodAssembler a;
  a.pushLiteral(2);
  a.sendLiteral(0, 0);  // signal
  // signal leaves the semaphore on the stack as its answer, and this replaces it with the value of
  // the field.
  a.pushField(SemaphoreExcessSignals);
  EngineFixture::storeResult(a, 1, 0);
  a.pushLiteral(2);
  // With no excess signal, wait would suspend the process and the second result would not be
  // stored.
  a.sendLiteral(1, 0);  // wait: an excess signal is waiting
  a.pushField(SemaphoreExcessSignals);
  EngineFixture::storeResult(a, 1, 1);
  a.pushInteger(1);
  a.sendLiteral(0, 0);  // a SmallInteger is no Semaphore
  EngineFixture::storeResult(a, 1, 2);
  EngineFixture::spin(a);
  p.start(p.method(a, {p.symbol("signal"), p.symbol("wait"), semaphore}));
  p.run();
  EXPECT_EQ(p.result(0), smallIntFor(1));
  EXPECT_EQ(p.result(1), smallIntFor(0));
  EXPECT_EQ(p.result(2), p.failedMarker());
}

// ---- Cache flushes and external bindings, through the dispatcher ----------

struct Flush {
  EngineFixture f;
  // A started program gives push and popStack a context to work on, and the flush lets entries()
  // count from zero.
  Flush() {
    MethodAssembler idle;
    EngineFixture::spin(idle);
    f.start(f.method(idle));
    flushCache();
  }
  // Adds one cache entry by setting the globals that fillCache reads. The addresses are plain
  // numbers that have no objects behind them.
  void fill(oop selector, oop cls, oop method) {
    sendSelector = selector;
    lookupClass = cls;
    foundMethod = method;
    primIndex = 1;  // no activation tag, so the stand-in method is never read
    fillCache();
  }
  size_t entries() const {
    size_t n = 0;
    // An entry takes 8 words, and its word 1 is 0 while it is free.
    for (uint32_t e = 0; e < MethodCacheWords; e += 8) n += sendCache[e + 1] != 0;
    return n;
  }
  void run(int32_t primitive, oop receiver) {
    push(receiver);
    sendArgCount = 0;
    primIndex = primitive;
    // A failed ASSERT leaves only this helper, and the calling test goes on. On success the
    // receiver is on top of the stack as the answer, and popping it restores the stack for the
    // next call.
    ASSERT_TRUE(dispatchPrimitive());
    EXPECT_EQ(popStack(), receiver);
  }
};

// Two of the three entries share method 0x30000, so flushing by method leaves one. That one has
// selector 0x10008, and flushing by selector removes it. Primitive 89 clears everything, including
// the index cache, where a mark is planted to show it.
TEST(Control, CacheFlushesByMethodBySelectorAndWhole) {
  Flush t;
  t.fill(0x10000, 0x20000, 0x30000);
  t.fill(0x10008, 0x20000, 0x30008);
  t.fill(0x10010, 0x20000, 0x30000);
  ASSERT_EQ(t.entries(), 3u);
  t.run(116, 0x30000);  // by method
  EXPECT_EQ(t.entries(), 1u);
  t.run(119, 0x10008);  // by selector
  EXPECT_EQ(t.entries(), 0u);
  t.fill(0x10000, 0x20000, 0x30000);
  indexCache[0][0] = 0x1234;
  t.run(89, nilOop);
  EXPECT_EQ(t.entries(), 0u);
  EXPECT_EQ(indexCache[0][0], 0u);
}

TEST(Control, FlushExternalPrimitivesForgetsBindings) {
  EngineFixture f;
  oop record = f.k.array({f.k.string("Module"), f.k.string("function"), smallIntFor(5), smallIntFor(9)});
  MethodParts named;
  named.primitive = 117;
  named.literals = {record};
  named.bytecodes = {0};
  // This method is not run, so its single bytecode does not matter. It puts into the heap a method
  // with primitive 117 whose first literal is the record.
  f.k.compiledMethod(named);
  MethodAssembler idle;
  EngineFixture::spin(idle);
  f.start(f.method(idle));
  oop loaded = f.at(record);
  // Both slots are written again after start, so the zeros checked at the end must come from
  // primitive 570 and not from loading the image.
  storePointerUnchecked(loaded, 2, smallIntFor(5));
  storePointerUnchecked(loaded, 3, smallIntFor(9));
  push(nilOop);
  sendArgCount = 0;
  primIndex = 570;
  ASSERT_TRUE(dispatchPrimitive());
  EXPECT_EQ(fetchPointer(loaded, 2), smallIntFor(0));
  EXPECT_EQ(fetchPointer(loaded, 3), smallIntFor(0));
}

}  // namespace
