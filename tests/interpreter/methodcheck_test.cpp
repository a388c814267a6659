// The method verifier on hand-assembled methods: each bad method is refused
// and its send answered through cannotInterpret:, and every method of the
// kernel image passes.
#include <fstream>
#include <functional>
#include <iterator>

#include "interpreter/bytecodes.h"
#include "interpreter/methodcheck.h"
#include "interpreter/send.h"
#include "objectmemory/collector.h"
#include "tests/interpreter/enginefixture.h"

namespace {

using S = SpecialSend;

// A case is built in two stages: code assembles the bytecodes, then spoil, if set, overwrites
// fields of the finished method object. The literals field is only a count, and the test fills
// that many literals with the selector #bad, so with the default of 1 just literal index 0 exists.
struct BadMethod {
  const char *name;
  std::function<void(MethodAssembler &)> code;
  uint32_t literals = 1, args = 0, temps = 0;
  // Changes the built method; the code is then left as it is.
  std::function<void(EngineFixture &, oop method)> spoil = nullptr;
};

void PrintTo(const BadMethod &c, std::ostream *os) { *os << c.name; }

void answerNil(MethodAssembler &a) { a.returnNil(); }

// Entries are positional, so one with a spoil function has to spell out literals, args and temps
// before it.
const BadMethod badMethods[] = {
    {"bytecodesSmallInteger", answerNil, 1, 0, 0,
     [](EngineFixture &f, oop m) { f.k.heap.setField(m, MethodBytecodes, smallIntFor(219)); }},
    {"bytecodesArray", answerNil, 1, 0, 0,
     [](EngineFixture &f, oop m) { f.k.heap.setField(m, MethodBytecodes, f.k.array({smallIntFor(219)})); }},
    {"headerNotSmallInteger", answerNil, 1, 0, 0,
     [](EngineFixture &f, oop m) { f.k.heap.setField(m, MethodHeader, f.k.nil); }},
    {"noBytecodes", [](MethodAssembler &) {}},
    {"moreArgumentsThanTheSend", answerNil, 1, 2},
    {"operandPastTheEnd", [](MethodAssembler &a) { a.emit(Bytecode::PushInteger.first); }},
    {"fallsOffTheEnd",
     [](MethodAssembler &a) {
       // The push and pop balance, which leaves the missing return as the only reason to refuse.
       a.pushNil();
       a.pop();
     }},
    {"blockReturnLast",
     [](MethodAssembler &a) {
       a.pushNil();
       // Execution can go on after a block return, with the cannot-return answer on the stack, so
       // some bytecode has to follow it.
       a.blockReturn();
     }},
    {"jumpPastTheEnd",
     [](MethodAssembler &a) {
       a.jump(JumpKind::Always, 2);
       a.returnNil();
     }},
    {"jumpBeforeTheStart", [](MethodAssembler &a) { a.jump(JumpKind::Always, -3); }},
    {"jumpIntoAnOperand",
     [](MethodAssembler &a) {
       a.pushInteger(5);            // 191 5
       // The distance counts from the byte after the two-byte jump: 4 - 3 = 1, the operand of the
       // push at 0.
       a.jump(JumpKind::IfTrue, -3);  // onto the 5
       a.returnNil();
     }},
    {"literalPastTheLiterals",
     [](MethodAssembler &a) {
       a.pushLiteral(1);
       a.returnTop();
     }},
    {"sendOfALiteralPastTheLiterals",
     [](MethodAssembler &a) {
       a.pushNil();
       a.sendLiteral(3, 0);
       a.returnTop();
     }},
    {"popBelowTheFrame",
     [](MethodAssembler &a) {
       a.pop();
       a.returnNil();
     }},
    {"sendWithoutItsReceiver",
     [](MethodAssembler &a) {
       a.pushNil();
       // Add takes a receiver and an argument; the single nil covers only one of them.
       a.sendSpecial(S::Add);
       a.returnTop();
     }},
    {"pushBeyondTheReserve",
     [](MethodAssembler &a) {
       // The reserve is 16 words, so the 17th push is the first one too many.
       for (int i = 0; i < 17; i++) a.pushNil();
       a.returnTop();
     }},
    {"readBelowTheReceiver",
     [](MethodAssembler &a) {
       a.pushSlot(4);  // the receiver of an argument-free method is at depth 3
       a.returnTop();
     }},
    {"readAboveTheTop",
     [](MethodAssembler &a) {
       a.emit(Bytecode::PushSlotAt.first);
       a.emit(0);  // depth -1
       a.returnTop();
     }},
    {"storeIntoTheInfoWord",
     [](MethodAssembler &a) {
       a.pushNil();
       // In a frame without temporaries, the pushed nil is at depth 0, three frame words are at 1
       // to 3 and the receiver is at 4. Depth 2 is thus the middle frame word.
       a.popIntoSlot(2);  // fp + 4 - 2
       a.returnNil();
     }},
    {"holderIntoTheMethodWord",
     [](MethodAssembler &a) {
       a.pushNil();
       a.storeHolder(3);
       a.returnNil();
     }},
    {"closureTakesMoreThanPushed",
     [](MethodAssembler &a) {
       a.pushLiteral(0);
       a.makeClosure(1, false);
       a.returnTop();
     }},
    {"heightsDisagreeWhereTwoPathsMeet",
     [](MethodAssembler &a) {
       a.pushTrue();
       // The jump consumes the true and skips the pushNil, so returnReceiver is reached with
       // height 0 on one path and 1 on the other.
       a.jump(JumpKind::IfTrue, 1);
       a.pushNil();
       a.returnReceiver();
     }},
    {"superSendWithoutAClass",
     [](MethodAssembler &a) {
       a.pushNil();
       a.pushLiteral(0);
       // The stack is in order here; the refusal comes from spoil, which puts a SmallInteger in
       // the method's last field, where the super send looks for its class.
       a.superSend(0);
       a.returnTop();
     }, 1, 0, 0,
     [](EngineFixture &f, oop m) { f.k.heap.setField(m, f.k.heap.fieldCount(m) - 1, smallIntFor(1)); }},
};

class BadMethods : public ::testing::TestWithParam<BadMethod> {};

// Object>>cannotInterpret: aMessage  ^aMessage; UndefinedObject>>bad is the
// bad method, sent by main.
TEST_P(BadMethods, AreRefusedAndSentAsCannotInterpret) {
  const BadMethod &c = GetParam();
  EngineFixture f;
  MethodAssembler handler;
  // With one argument and no temporaries the receiver is at depth 4 and the argument at 3, so this
  // answers the message itself.
  handler.pushSlot(3);
  handler.returnTop();
  f.k.installMethods(f.k.classes.object, {{f.symbol("cannotInterpret:"), f.method(handler, {}, 1)}});
  MethodAssembler bad;
  c.code(bad);
  oop selector = f.symbol("bad");
  oop method = f.method(bad, std::vector<oop>(c.literals, selector), c.args, c.temps);
  f.k.installMethods(f.k.classes.undefinedObject, {{selector, method}});
  // Spoiling works on the heap under construction, so it has to come before start; from then on
  // f.at gives the loaded object.
  if (c.spoil) c.spoil(f, method);
  MethodAssembler a;
  a.pushNil();
  a.sendLiteral(0, 0);
  EngineFixture::storeResult(a, 1, 0);
  EngineFixture::spin(a);
  f.start(f.method(a, {selector}));
  // A method taking arguments is sound in itself; only the send is wrong.
  bool refused = c.args == 0;
  if (refused) {
    // Asked before run, so the verdict is the verifier's own and doesn't depend on the send.
    EXPECT_FALSE(isRunnableMethod(f.at(method)));
  }
  f.run();
  oop message = f.result(0);
  ASSERT_FALSE(isSmallInt(message));
  ASSERT_EQ(classOf(message), splObj(ClassMessage));
  EXPECT_EQ(fetchPointer(message, 0), f.at(selector));
  // A refused method must not be left in the send cache, where a later send could find it. Entries
  // are 8 words long, with the method in word 3; those with 0 in word 1 are skipped.
  for (uint32_t e = 0; refused && e < MethodCacheWords; e += 8) {
    if (sendCache[e + 1] != 0) {
      EXPECT_NE(sendCache[e + 3], f.at(method));
    }
  }
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(MethodCheck, BadMethods, ::testing::ValuesIn(badMethods),
                         [](const auto &info) { return std::string(info.param.name); });

// The edges of what passes: reads down to the receiver, stores into the
// temporaries, the whole reserve, loops, and a block return followed by the
// return of the cannot-return answer.
TEST(MethodCheck, AcceptsTheWholeFrame) {
  EngineFixture f;
  MethodAssembler a;
  a.pushSlot(3 + 1 + 2);  // with one temporary and two arguments: the receiver
  // The pushed receiver is at depth 0 now, which moves the temporary from depth 0 to 1.
  a.popIntoSlot(1);       // into the temporary
  for (int i = 0; i < 16; i++) a.pushNil();
  for (int i = 0; i < 16; i++) a.pop();
  size_t loop = a.position();
  a.pushTrue();
  // The jump consumes the true, so the height at loop is 0 both on entry and on the way back.
  a.jumpBack(JumpKind::IfFalse, loop);
  a.pushNil();
  a.blockReturn();
  a.returnTop();
  oop method = f.method(a, {}, 2, 1);
  MethodAssembler idle;
  EngineFixture::spin(idle);
  // The engine is started on an idle method just to load the heap; the method under test is
  // checked but not run.
  f.start(f.method(idle));
  EXPECT_TRUE(isRunnableMethod(f.at(method)));
}

// A closure whose method cannot run is not activated: value is sent to it.
TEST(MethodCheck, AClosureWithABadMethodIsSentValue) {
  EngineFixture f;
  MethodAssembler sent;
  sent.pushLiteral(0);
  sent.returnTop();
  oop marker = f.symbol("sent");
  // This ordinary value method answers the marker, which shows that the closure went through a
  // real send.
  f.k.installMethods(f.k.classes.blockClosure, {{f.symbol("value"), f.method(sent, {marker})}});
  MethodAssembler bad;
  // The frame has nothing pushed yet, so this pop makes the method unacceptable.
  bad.pop();
  bad.returnNil();
  f.runValueOf(f.method(bad));
  EXPECT_EQ(f.result(0), f.at(marker));
}

// The verified-method cache forgets what moves or is flushed.
TEST(MethodCheck, TheVerifiedCacheForgetsFlushedAndMovedMethods) {
  EngineFixture f;
  MethodAssembler good;
  good.returnNil();
  oop method = f.method(good);
  MethodAssembler idle;
  EngineFixture::spin(idle);
  f.start(f.method(idle));
  oop live = f.at(method);
  // A successful check enters the method in the cache, which the next line relies on.
  ASSERT_TRUE(isVerifiedMethod(live));
  EXPECT_EQ(verifiedMethods[verifiedEntryOf(live)], live);
  flushCache();
  EXPECT_NE(verifiedMethods[verifiedEntryOf(live)], live);
  // The flush emptied the entry, so it is filled again before invalidation by address range is
  // tried.
  ASSERT_TRUE(isVerifiedMethod(live));
  invalidateMethodCacheRegion(live, live + 4);
  EXPECT_NE(verifiedMethods[verifiedEntryOf(live)], live);
  // An entry matches when it holds the method asked for, so an empty one must hold a value that
  // maps to a different entry. Otherwise that value would pass as verified without a check.
  for (uint32_t i = 0; i < VerifiedMethodEntries; i++) EXPECT_NE(verifiedEntryOf(verifiedMethods[i]), i);
}

#ifdef PLOVEX_KERNEL_IMAGE
TEST(MethodCheck, EveryKernelMethodPasses) {
  std::ifstream in(PLOVEX_KERNEL_IMAGE, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable file gives an empty vector and stops here instead of at the loader.
  ASSERT_FALSE(bytes.empty());
  ImageLoadResult loaded = loadBytes(bytes);
  ASSERT_EQ(loaded.status, ImageLoaded) << (loaded.message ? loaded.message : "");
  uint32_t methods = 0;
  for (oop obj = firstObject(); obj != 0; obj = nextObject(obj)) {
    // Free chunks are passed over first, so classOf is asked only of real objects.
    if (headerTypeOf(obj) == HeaderFree || classOf(obj) != splObj(ClassCompiledMethod)) continue;
    methods++;
    EXPECT_TRUE(isRunnableMethod(obj)) << "method at " << obj;
  }
  // Without a minimum count, a walk that found no methods would pass too.
  EXPECT_GT(methods, 1000u);
}
#endif

}  // namespace
