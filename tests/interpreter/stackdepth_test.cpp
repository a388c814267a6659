// The stack limit: a process that grows past it is sent stackOverflow in
// place of the send that needed a chunk, and its answer stands for that
// send's; without a limit the recursion runs to its end.
#include "interpreter/stackdepth.h"
#include "objectmemory/collector.h"
#include "tests/interpreter/enginefixture.h"

namespace {

using S = SpecialSend;

constexpr int32_t OverflowAnswer = 100000;

// down: 700 (about 13 chunks) run from main, its answer in result(0); the
// process's stackOverflow answers OverflowAnswer and counts its calls in
// result(1).
struct DepthFixture : EngineFixture {
  oop firstChunk = 0;

  explicit DepthFixture(uint32_t limit) {
    stackChunkLimit = limit;
    oop down = installDown();
    MethodAssembler told;
    told.pushLiteral(0);  // the results
    told.pushField(1);
    told.pushInteger(1);
    told.sendSpecial(S::Add);
    told.pushLiteral(0);
    told.popIntoField(1);  // results[1] += 1
    told.pushLiteral(1);
    told.returnTop();
    k.installMethods(k.classes.process, {{symbol("stackOverflow"), method(told, {results, smallIntFor(OverflowAnswer)})}});
    MethodAssembler a;
    a.pushNil();
    a.pushLiteral(1);
    a.sendLiteral(0, 1);
    storeResult(a, 1, 0);
    spin(a);
    start(method(a, {down, smallIntFor(700)}));
    firstChunk = vmStack;
    storePointer(at(results), 1, smallIntFor(0));
    run(400000);
  }
  ~DepthFixture() { stackChunkLimit = DefaultStackChunkLimit; }

  void expectUnwoundAndSound() {
    EXPECT_EQ(vmStack, firstChunk);
    oop bad;
    EXPECT_EQ(checkHeap(&bad), nullptr);
  }
};

TEST(StackLimit, WithoutALimitTheRecursionRunsToItsEnd) {
  DepthFixture f(0);
  EXPECT_EQ(f.result(0), smallIntFor(700));
  EXPECT_EQ(f.result(1), smallIntFor(0));
  f.expectUnwoundAndSound();
}

TEST(StackLimit, PastTheLimitTheProcessIsToldOnceAndItsAnswerReturns) {
  DepthFixture f(4);
  ASSERT_TRUE(isSmallInt(f.result(0)));
  int32_t answer = smallIntValue(f.result(0));
  // The frames below the overflow each added one to its answer.
  EXPECT_GT(answer, OverflowAnswer + 100);
  EXPECT_LT(answer, OverflowAnswer + 700);
  EXPECT_EQ(f.result(1), smallIntFor(1));
  f.expectUnwoundAndSound();
}

int32_t answerWithLimit(uint32_t limit) {
  DepthFixture f(limit);
  return isSmallInt(f.result(0)) ? smallIntValue(f.result(0)) : 0;
}

TEST(StackLimit, AHigherLimitIsMetDeeper) {
  // More frames lie below the overflow, each adding one.
  EXPECT_GT(answerWithLimit(6), answerWithLimit(3));
}

}  // namespace
