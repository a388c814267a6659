// The interrupt check: start values, the adaptive period, the clock wrap and
// the semaphores it signals.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "interpreter/scheduler.h"
#include "interpreter/vm.h"
#include "objectmemory/collector.h"
#include "tests/scheduler/schedulerfixture.h"

namespace {

// Drives the interrupt check by setting its global times and pending flags, calling it, and
// reading back the globals and the semaphores' excess counts. Each test gets its own fixture and
// so a freshly loaded kernel, which also resets the check's variables and leaves no signals
// behind. With nobody waiting, a signal shows up as an excess count of 1; with a waiter it may
// switch processes.
struct InterruptCheckTest : ::testing::Test {
  SchedulerKernel k = loadSchedulerKernel();
  oop excessOf(uint32_t specialIndex) const {
    return fetchPointer(splObj(specialIndex), SemaphoreExcessSignals);
  }
};

TEST_F(InterruptCheckTest, LoadingSetsTheStartValues) {
  // Values that differ from the start values, so the second load has something to reset.
  checkReload = 7;
  timerDueMs = userInterruptPending = 9;
  k = loadSchedulerKernel();
  EXPECT_EQ(checkCountdown, 0);
  EXPECT_EQ(checkReload, 1000);
  EXPECT_EQ(checkIntervalMs, 5u);
  EXPECT_EQ(lastCheckMs, 0u);
  EXPECT_EQ(nextEventPollMs, 0u);
  EXPECT_EQ(timerDueMs, 0u);
  EXPECT_EQ(userInterruptPending, 0u);
  EXPECT_EQ(userInterruptKey, 2094u);
  EXPECT_FALSE(interruptCheckRequested());
}

TEST_F(InterruptCheckTest, ThePeriodGrowsWhenChecksComeTooOftenAndShrinksToTheFloor) {
  constexpr uint32_t Never = 0xFFFFFFFF, Always = 0;  // intervals no elapsed time reaches / every one does
  struct Case {
    int32_t reload;
    uint32_t interval;
    int32_t expected;
  };
  // A check that comes too soon adds 10 to the period, a late one takes off 12, as 1100 to 1088
  // shows. The result never drops below 1000, so 1005 gives 1000 and not 993, and at
  // SmallIntegerMax it stops growing.
  const Case cases[] = {
      {1000, Never, 1010}, {1500, Never, 1510}, {1000, Always, 1000}, {1100, Always, 1088},
      {1005, Always, 1000}, {SmallIntegerMax, Never, SmallIntegerMax},
  };
  for (const Case &c : cases) {
    checkReload = c.reload;
    checkIntervalMs = c.interval;
    // Makes the elapsed time practically nothing, so the interval alone decides which way the
    // period goes.
    lastCheckMs = interruptClock();
    interruptCheck();
    EXPECT_EQ(checkReload, c.expected) << c.reload << " " << c.interval;
    EXPECT_EQ(checkCountdown, c.expected);
  }
}

// The largest reading is 2^29 - 1 = 536870911 ms, so the clock starts over after a little more
// than six days. The recorded check time must lie between a reading taken before the check and one
// taken after it.
TEST_F(InterruptCheckTest, ClockIsTwentyNineBits) {
  EXPECT_LE(interruptClock(), 0x1FFFFFFFu);
  uint32_t before = interruptClock();
  interruptCheck();
  EXPECT_GE(lastCheckMs, before);
  EXPECT_LE(lastCheckMs, interruptClock());
}

TEST_F(InterruptCheckTest, AWrappedClockMovesPendingTimesBackByTheSameAmount) {
  lastCheckMs = interruptClock() + 100000;  // the clock has gone back since
  nextEventPollMs = lastCheckMs + 300;
  timerDueMs = lastCheckMs + 200;
  oop timerExcess = excessOf(TheTimerSemaphore);
  interruptCheck();
  // Only the distances can be compared, because the check replaces lastCheckMs with the current
  // clock. The timer still has 200 ms to go and must not signal.
  EXPECT_EQ(nextEventPollMs - lastCheckMs, 300u);
  EXPECT_EQ(timerDueMs - lastCheckMs, 200u);
  EXPECT_EQ(excessOf(TheTimerSemaphore), timerExcess);
}

TEST_F(InterruptCheckTest, TimesThatWouldFallBelowZeroBecomeDueAtOnce) {
  lastCheckMs = interruptClock() + 100000;
  // Moving 50 and 60 back by some 100000 would go below zero, which in unsigned arithmetic would
  // mean a time far ahead. They become 0 instead, and the same check already acts on both.
  nextEventPollMs = 50;
  timerDueMs = 60;
  interruptCheck();
  EXPECT_EQ(nextEventPollMs, lastCheckMs + 500);  // polled: the poll time had passed
  EXPECT_EQ(timerDueMs, 0u);
  EXPECT_EQ(excessOf(TheTimerSemaphore), smallIntFor(1));
}

TEST_F(InterruptCheckTest, EventsArePolledEveryHalfSecond) {
  nextEventPollMs = 0;
  interruptCheck();
  EXPECT_EQ(nextEventPollMs, lastCheckMs + 500);
  // Far enough ahead that the second check cannot reach it, however slowly the test runs.
  uint32_t notYet = lastCheckMs + 100000;
  nextEventPollMs = notYet;
  interruptCheck();
  EXPECT_EQ(nextEventPollMs, notYet);
}

TEST_F(InterruptCheckTest, PendingEventsSignalTheirSemaphoresOnce) {
  struct Case {
    const char *name;
    uint32_t semaphore;
    std::function<void()> raise;
    std::function<bool()> cleared;
  };
  // Each row raises one source and tells how its cleared state looks. The finalization row starts
  // from 3 to show that several pending finalizations still make a single signal.
  const Case cases[] = {
      {"low space", TheLowSpaceSemaphore, [] { lowSpacePending = 1; }, [] { return lowSpacePending == 0; }},
      {"interrupt key", TheInterruptSemaphore, [] { userInterruptPending = 1; },
       [] { return userInterruptPending == 0; }},
      {"timer", TheTimerSemaphore, [] { timerDueMs = 1; }, [] { return timerDueMs == 0; }},
      {"finalization", TheFinalizationSemaphore, [] { finalizationPending = 3; },
       [] { return finalizationPending == 0; }},
  };
  for (const Case &c : cases) {
    c.raise();
    interruptCheck();
    EXPECT_TRUE(c.cleared()) << c.name;
    EXPECT_EQ(excessOf(c.semaphore), smallIntFor(1)) << c.name;
    // Nothing was raised since, so a count of 2 here would mean that the first check had left its
    // source pending.
    interruptCheck();
    EXPECT_EQ(excessOf(c.semaphore), smallIntFor(1)) << c.name;
  }
}

TEST_F(InterruptCheckTest, ATimerNotYetDueStaysPending) {
  timerDueMs = interruptClock() + 100000;
  uint32_t due = timerDueMs;
  interruptCheck();
  EXPECT_EQ(timerDueMs, due);
  EXPECT_EQ(excessOf(TheTimerSemaphore), smallIntFor(0));
}

TEST_F(InterruptCheckTest, SpecialObjectsThatAreNotSemaphoresAreLeftAlone) {
  // Three fields, all nil, so that a list link or count written as if this were a semaphore would
  // show up in the comparison below.
  oop notASemaphore = newArray({nilOop, nilOop, nilOop});
  for (uint32_t index : {TheLowSpaceSemaphore, TheInterruptSemaphore, TheTimerSemaphore})
    storePointer(specialObjects, index, nilOop);
  storePointer(specialObjects, TheFinalizationSemaphore, notASemaphore);
  lowSpacePending = userInterruptPending = finalizationPending = 1;
  timerDueMs = 1;
  primOk = 1;
  interruptCheck();
  // The requests are used up even though there was no semaphore to signal.
  EXPECT_EQ(lowSpacePending + userInterruptPending + finalizationPending + timerDueMs, 0u);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(fetchPointer(notASemaphore, i), nilOop);
  // The check runs between bytecodes, so it must not leave a failure in the primitive flag.
  EXPECT_EQ(primOk, 1);
}

// The waiter has priority 6 and the active process 4, so the signal preempts at once and the old
// process lands in its own run queue.
TEST_F(InterruptCheckTest, ASignalFromTheCheckCanSwitchProcesses) {
  oop waiter = newProcess(6, smallIntFor(1), k.runMethod);
  addLast(splObj(TheTimerSemaphore), waiter);
  timerDueMs = 1;
  interruptCheck();
  EXPECT_EQ(vmProcess, waiter);
  EXPECT_EQ(listMembers(runQueue(4)), std::vector<oop>{k.activeProcess});
}

}  // namespace

namespace {

int safePointRuns;
std::thread::id safePointThread;
void countSafePoint() {
  safePointRuns++;
  safePointThread = std::this_thread::get_id();
}
// Adds 100 where the other adds 1, so the total tells which of the two ran.
void otherSafePoint() { safePointRuns += 100; }

// A host thread's request waits for the interpreter's own check and runs
// there once; the engine sees the request as a due check.
TEST_F(InterruptCheckTest, ASafePointRequestRunsOnceAtTheNextCheckOnTheInterpretersThread) {
  // The counter is a global and keeps its value between tests.
  safePointRuns = 0;
  // Joining first means the request has certainly been made, and that its thread is gone when the
  // function runs.
  std::thread([] { vmRequestSafePoint(countSafePoint); }).join();
  EXPECT_TRUE(interruptCheckRequested());
  EXPECT_EQ(safePointRuns, 0);
  interruptCheck();
  EXPECT_EQ(safePointRuns, 1);
  EXPECT_EQ(safePointThread, std::this_thread::get_id());
  interruptCheck();
  EXPECT_EQ(safePointRuns, 1);
  vmRequestSafePoint(countSafePoint);
  vmRequestSafePoint(otherSafePoint);
  interruptCheck();
  // One run from before plus 100 from the later request; had both run, the total would be 102.
  EXPECT_EQ(safePointRuns, 101) << "the later request replaces the earlier";
}

}  // namespace
