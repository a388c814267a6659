// Clocks against the host, the timer semaphore and giving up the processor.
#include "interpreter/interpreter.h"
#include "interpreter/scheduler.h"
#include "tests/system/systemfixture.h"

namespace {

using TimeTest = SystemFixture;

// The clock may tick between the reads: the answer lies between them.
TEST_F(TimeTest, MillisecondClockIsTheHostsClockIn29Bits) {
  uint32_t before = hostMillisecondClock() & 0x1FFFFFFF;
  ASSERT_TRUE(run(135, {nilOop}));
  uint32_t after = hostMillisecondClock() & 0x1FFFFFFF;
  ASSERT_TRUE(isSmallInt(result));
  uint32_t value = static_cast<uint32_t>(smallIntValue(result));
  if (before <= after) {
    EXPECT_GE(value, before);
    EXPECT_LE(value, after);
  }
}

// Today is well past 2^30 seconds after 1901: a LargePositiveInteger.
TEST_F(TimeTest, SecondsClockIsAPositive32BitInteger) {
  uint32_t before = hostLocalSeconds();
  ASSERT_TRUE(run(137, {nilOop}));
  uint32_t after = hostLocalSeconds();
  uint64_t value = 0;
  ASSERT_TRUE(unsignedValueOf(result, &value));
  EXPECT_FALSE(isSmallInt(result));
  EXPECT_GE(value, before);
  EXPECT_LE(value, after);
}

// timerDueMs is cleared before each run, so that the dispatcher's check of a
// timer that fell due cannot fire it while the test looks.
TEST_F(TimeTest, SignalAtMillisecondsSetsOrClearsTheTimer) {
  oop s = semaphore();
  oop receiver = smallIntFor(6);
  struct Row {
    oop semaphore;
    int32_t time;
    uint32_t due;
  };
  for (const Row &row : std::vector<Row>{
           {s, 12345, 12345},
           {s, 0, 1},    // 0 would read as no timer
           {s, -20, 1},  // would never come
           {nilOop, 12345, 0},
           {smallIntFor(1), 12345, 0},
       }) {
    SCOPED_TRACE(row.time);
    timerDueMs = 0;
    ASSERT_TRUE(run(136, {receiver, row.semaphore, smallIntFor(row.time)}));
    EXPECT_EQ(result, receiver);
    EXPECT_EQ(splObj(TheTimerSemaphore), row.due ? s : nilOop);
    EXPECT_EQ(timerDueMs, row.due);
  }
  timerDueMs = 0;
}

TEST_F(TimeTest, RelinquishAndBeepAnswerTheReceiver) {
  oop receiver = smallIntFor(8);
  ASSERT_TRUE(run(230, {receiver, smallIntFor(0)}));
  EXPECT_EQ(result, receiver);
  ASSERT_TRUE(run(140, {receiver}));
  EXPECT_EQ(result, receiver);
}

// Measured against a countdown grown by busy code, an idle loop of waits
// would otherwise see the timer and other threads' signals seconds late.
TEST_F(TimeTest, RelinquishMakesTheNextCheckPointCheck) {
  checkCountdown = 100000;
  ASSERT_TRUE(run(230, {nilOop, smallIntFor(0)}));
  EXPECT_LE(checkCountdown - 1, 0) << "the next backward jump checks for interrupts";
}

}  // namespace
