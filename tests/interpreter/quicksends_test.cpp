// Quick-return methods and setters answered by the send path without a
// frame: each kind on receivers that have what it reads and on ones that do
// not (the method then runs as written), the first send through the full
// send path and the second through a cache hit; overriding in either
// direction; perform with the wrong argument count; a setter's store seen
// by the young collector.
#include "objectmemory/collector.h"
#include "objectmemory/floatobjects.h"
#include "tests/interpreter/enginefixture.h"

namespace {

struct QuickFixture : EngineFixture {
  oop asWritten = symbol("asWritten");
  oop probe = symbol("probe");

  // Answers asWritten when its bytecodes run.
  oop quickMethod(uint32_t primitive, uint32_t args = 0) {
    MethodAssembler m;
    m.pushLiteral(0);
    m.returnTop();
    return method(m, {asWritten}, args, 0, primitive);
  }
  // field := argument, then the receiver, as the compiler lays it out.
  oop setter(uint32_t field) {
    MethodAssembler m;
    m.pushSlot(3);
    m.pushSlot(5);
    m.popIntoField(field);
    m.returnReceiver();
    return method(m, {}, 1);
  }
  oop answering(int32_t value) {
    MethodAssembler m;
    m.pushInteger(value);
    m.returnTop();
    return method(m);
  }

  // Sends selector with no arguments to each literal receiver twice in a
  // row, the answers into consecutive result slots.
  void runSends(oop selector, const std::vector<oop> &receivers) {
    MethodAssembler a;
    std::vector<oop> literals{selector};
    uint32_t slot = 0;
    for (oop receiver : receivers) {
      literals.push_back(receiver);
      for (int twice = 0; twice < 2; twice++) {
        a.pushLiteral(static_cast<uint32_t>(literals.size() - 1));
        a.sendLiteral(0, 0);
        storeResult(a, 1, slot++);
      }
    }
    spin(a);
    start(method(a, literals));
    run();
  }
};

enum class Receiver { Array, Nil, SmallInteger, String, StackChunk };
enum class Answer { Receiver, True, False, Nil, Integer, AsWritten };

struct QuickCase {
  const char *name;
  uint32_t primitive;
  Receiver receiver;
  Answer answer;
  int32_t integer;  // Integer answers
};

void PrintTo(const QuickCase &c, std::ostream *os) { *os << c.name; }

// The Array holds 11, 22, 33.
const QuickCase quickCases[] = {
    {"self", 256, Receiver::Array, Answer::Receiver, 0},
    {"true", 257, Receiver::Array, Answer::True, 0},
    {"false", 258, Receiver::Array, Answer::False, 0},
    {"nil", 259, Receiver::Array, Answer::Nil, 0},
    {"minusOne", 260, Receiver::Array, Answer::Integer, -1},
    {"zero", 261, Receiver::Array, Answer::Integer, 0},
    {"two", 263, Receiver::Array, Answer::Integer, 2},
    {"firstField", 264, Receiver::Array, Answer::Integer, 11},
    {"lastField", 266, Receiver::Array, Answer::Integer, 33},
    {"fieldPastTheSize", 267, Receiver::Array, Answer::AsWritten, 0},
    {"lastQuickFieldPastTheSize", 519, Receiver::Array, Answer::AsWritten, 0},
    {"selfOfNil", 256, Receiver::Nil, Answer::Receiver, 0},
    {"fieldOfNil", 264, Receiver::Nil, Answer::AsWritten, 0},
    {"selfOfSmallInteger", 256, Receiver::SmallInteger, Answer::Receiver, 0},
    {"constantOfSmallInteger", 262, Receiver::SmallInteger, Answer::Integer, 1},
    {"fieldOfSmallInteger", 264, Receiver::SmallInteger, Answer::AsWritten, 0},
    {"fieldOfRawBytes", 264, Receiver::String, Answer::AsWritten, 0},
    {"fieldPastTheLivePartOfAStackChunk", 264 + 200, Receiver::StackChunk, Answer::AsWritten, 0},
};

class QuickReturns : public testing::TestWithParam<QuickCase> {};

TEST_P(QuickReturns, AnswerWhatTheMethodWould) {
  const QuickCase &c = GetParam();
  QuickFixture f;
  f.k.installMethods(f.k.classes.object, {{f.probe, f.quickMethod(c.primitive)}});
  oop receiver = 0;
  switch (c.receiver) {
    case Receiver::Array: receiver = f.k.array({smallIntFor(11), smallIntFor(22), smallIntFor(33)}); break;
    case Receiver::Nil: receiver = f.k.nil; break;
    case Receiver::SmallInteger: receiver = smallIntFor(7); break;
    case Receiver::String: receiver = f.k.string("abcdefgh"); break;
    case Receiver::StackChunk: receiver = f.k.activeChunk; break;
  }
  f.runSends(f.probe, {receiver});
  oop loaded = isSmallInt(receiver) ? receiver : f.at(receiver);
  oop expected = 0;
  switch (c.answer) {
    case Answer::Receiver: expected = loaded; break;
    case Answer::True: expected = trueOop; break;
    case Answer::False: expected = falseOop; break;
    case Answer::Nil: expected = nilOop; break;
    case Answer::Integer: expected = smallIntFor(c.integer); break;
    case Answer::AsWritten: expected = f.at(f.asWritten); break;
  }
  EXPECT_EQ(f.result(0), expected) << "through the full send path";
  EXPECT_EQ(f.result(1), expected) << "through a cache hit";
}

INSTANTIATE_TEST_SUITE_P(Engine, QuickReturns, testing::ValuesIn(quickCases),
                         [](const testing::TestParamInfo<QuickCase> &info) { return info.param.name; });

// The cache entry is per class: a quick method and its override in a
// subclass (or the other way round) answer for their own receivers at the
// same sends.
TEST(QuickReturnOverrides, EachClassGetsItsOwnMethod) {
  for (bool quickInSuperclass : {true, false}) {
    QuickFixture f;
    oop quickField = f.quickMethod(264), fortyTwo = f.answering(42);
    f.k.installMethods(f.k.classes.object, {{f.probe, quickInSuperclass ? quickField : fortyTwo}});
    f.k.installMethods(f.k.classes.array, {{f.probe, quickInSuperclass ? fortyTwo : quickField}});
    oop array = f.k.array({smallIntFor(5)});
    oop point = f.k.point(smallIntFor(6), smallIntFor(7));
    f.runSends(f.probe, {array, point, array});
    int32_t arrayAnswer = quickInSuperclass ? 42 : 5, pointAnswer = quickInSuperclass ? 6 : 42;
    for (uint32_t slot : {0u, 1u, 4u, 5u}) EXPECT_EQ(f.result(slot), smallIntFor(arrayAnswer)) << slot;
    for (uint32_t slot : {2u, 3u}) EXPECT_EQ(f.result(slot), smallIntFor(pointAnswer)) << slot;
  }
}

// A quick method that takes an argument drops it: the answer replaces the
// receiver and the stack below stays as it was.
TEST(QuickReturnOverrides, ArgumentsAreDropped) {
  for (uint32_t primitive : {256u, 264u}) {
    QuickFixture f;
    oop probeWith = f.symbol("probe:");
    f.k.installMethods(f.k.classes.object, {{probeWith, f.quickMethod(primitive, 1)}});
    oop array = f.k.array({smallIntFor(5)});
    MethodAssembler a;
    a.pushInteger(77);  // below the send
    for (uint32_t slot : {0u, 1u}) {
      a.pushLiteral(0);
      a.pushInteger(9);
      a.sendLiteral(1, 1);
      EngineFixture::storeResult(a, 2, slot);
    }
    EngineFixture::storeResult(a, 1, 2);
    EngineFixture::spin(a);
    f.start(f.method(a, {array, probeWith}));
    f.run();
    oop expected = primitive == 256 ? f.at(array) : smallIntFor(5);
    EXPECT_EQ(f.result(0), expected) << primitive;
    EXPECT_EQ(f.result(1), expected) << primitive;
    EXPECT_EQ(f.result(2), smallIntFor(77)) << primitive;
  }
}

// perform: of a quick method with arguments it does not take fails the
// perform primitive (whose bytecodes then answer asWritten); with the
// right count it answers the field.
TEST(QuickReturnOverrides, PerformChecksTheArgumentCount) {
  QuickFixture f;
  oop perform = f.symbol("perform:"), performWith = f.symbol("perform:with:");
  f.k.installMethods(f.k.classes.object, {{f.probe, f.quickMethod(264)},
                                          {perform, f.quickMethod(83, 1)},
                                          {performWith, f.quickMethod(83, 2)}});
  oop array = f.k.array({smallIntFor(5)});
  MethodAssembler a;
  a.pushLiteral(0);
  a.pushLiteral(1);
  a.sendLiteral(2, 1);  // array perform: #probe
  EngineFixture::storeResult(a, 1, 0);
  a.pushLiteral(0);
  a.pushLiteral(1);
  a.pushInteger(9);
  a.sendLiteral(3, 2);  // array perform: #probe with: 9
  EngineFixture::storeResult(a, 1, 1);
  a.pushInteger(1);
  EngineFixture::storeResult(a, 1, 2);  // the stack is whole again
  EngineFixture::spin(a);
  f.start(f.method(a, {array, f.probe, perform, performWith}));
  f.run();
  EXPECT_EQ(f.result(0), smallIntFor(5));
  EXPECT_EQ(f.result(1), f.at(f.asWritten));
  EXPECT_EQ(f.result(2), smallIntFor(1));
}

// Fields 0-15 have a one-byte store, later ones a two-byte store.
TEST(Setters, StoreTheArgumentAndAnswerTheReceiver) {
  for (uint32_t field : {0u, 1u, 15u, 16u, 20u}) {
    QuickFixture f;
    oop store = f.symbol("store:");
    f.k.installMethods(f.k.classes.object, {{store, f.setter(field)}});
    oop array = f.k.array(std::vector<oop>(21, smallIntFor(0)));
    MethodAssembler a;
    for (int32_t value : {5, 6}) {  // the second send hits the cache
      a.pushLiteral(0);
      a.pushInteger(value);
      a.sendLiteral(1, 1);
      EngineFixture::storeResult(a, 1, static_cast<uint32_t>(value - 5));
    }
    EngineFixture::spin(a);
    f.start(f.method(a, {array, store}));
    f.run();
    EXPECT_EQ(f.result(0), f.at(array)) << field;
    EXPECT_EQ(f.result(1), f.at(array)) << field;
    for (uint32_t i = 0; i < 21; i++)
      EXPECT_EQ(fetchPointer(f.at(array), i), smallIntFor(i == field ? 6 : 0)) << field << " " << i;
  }
}

// An old receiver given young Floats, with a young collection every few
// allocations: the store is remembered, so the last Float survives whole
// through the collections after it.
TEST(Setters, YoungArgumentOfAnOldReceiverSurvivesCollections) {
  QuickFixture f;
  oop store = f.symbol("store:");
  f.k.installMethods(f.k.classes.object, {{store, f.setter(0)}});
  oop array = f.k.array({f.k.nil});
  MethodAssembler a;
  a.pushLiteral(0);  // fills the cache through the full send path, no young value yet
  a.pushInteger(0);
  a.sendLiteral(1, 1);
  a.pop();
  for (int i = 0; i < 40; i++) {
    a.pushLiteral(0);
    a.pushLiteral(i == 39 ? 4 : 2);  // the last Float stored is the only 7.5
    a.pushLiteral(3);
    a.sendSpecial(SpecialSend::Multiply);
    a.sendLiteral(1, 1);
    a.pop();
    for (int garbage = 0; garbage < 6; garbage++) {  // other Floats where a lost one could be remade
      a.pushLiteral(2);
      a.pushLiteral(3);
      a.sendSpecial(SpecialSend::Add);
      a.pop();
    }
  }
  EngineFixture::spin(a);
  f.start(f.method(a, {array, store, f.k.floatObject(1.5), f.k.floatObject(2.5), f.k.floatObject(3.0)}));
  allocsPerYoungGC = 3;
  uint32_t collectionsBefore = youngGCCount;
  f.run();
  EXPECT_GT(youngGCCount - collectionsBefore, 10u);
  oop stored = fetchPointer(f.at(array), 0);
  ASSERT_FALSE(isSmallInt(stored));
  EXPECT_EQ(classOf(stored), splObj(ClassFloat));
  EXPECT_EQ(floatBitsOf(stored), 7.5);
}

}  // namespace
