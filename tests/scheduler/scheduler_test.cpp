// Run queues, resume, signal, wait, suspend, the end of a process and the
// process switch, driven directly on a loaded kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/posix/posixHost.h"
#include "interpreter/scheduler.h"
#include "interpreter/stack.h"
#include "objectmemory/collector.h"
#include "tests/scheduler/schedulerfixture.h"

namespace {

// Calls the scheduler's operations directly on a small loaded kernel and checks three things
// against each other: the machine registers, the process and chunk fields in the heap, and the
// linked lists. The kernel's own process runs at priority 4, so a process of priority 6 preempts
// it and one of 4 or less queues. Each new process has a small integer as its frame's receiver,
// which tells whose frame the registers hold after a switch. A fresh kernel is loaded for each
// test.
struct SchedulerTest : ::testing::Test {
  SchedulerKernel k = loadSchedulerKernel();
  void SetUp() override {
    // Fatal assertions, because no test means anything unless the registers start out on the
    // kernel's own process and chunk.
    ASSERT_EQ(vmProcess, k.activeProcess);
    ASSERT_EQ(vmStack, k.activeChunk);
    primOk = 1;
  }
  // A process whose frame's receiver names it.
  oop process(int32_t priority, int32_t id) { return newProcess(priority, smallIntFor(id), k.runMethod); }
  // The active process as the heap records it; vmProcess is the register. The two differ while a
  // compiler hook handles the switch.
  oop running() const { return fetchPointer(k.scheduler, SchedulerActiveProcess); }
  // The receiver of the frame the registers were loaded from.
  oop runningReceiver() const { return longAt(vmFP); }
  std::vector<oop> queue(int32_t priority) const { return listMembers(runQueue(priority)); }
};

TEST_F(SchedulerTest, ResumeAtEqualOrLowerPriorityQueuesWithoutSwitching) {
  // Equal priority comes first: 4 is the active process's own, and even then the newcomer has to
  // wait.
  for (int32_t priority : {4, 3, 1}) {
    oop p = process(priority, priority);
    makeRunnable(p);
    EXPECT_EQ(primOk, 1);
    EXPECT_EQ(vmProcess, k.activeProcess);
    EXPECT_EQ(vmStack, k.activeChunk);
    EXPECT_EQ(running(), k.activeProcess);
    EXPECT_EQ(queue(priority), std::vector<oop>{p}) << "priority " << priority;
    EXPECT_EQ(fetchPointer(p, ProcessList), runQueue(priority));
  }
  oop second = process(4, 40);
  makeRunnable(second);
  // The queue for 4 already holds the process from the loop, so this one must come in behind it.
  EXPECT_EQ(queue(4).back(), second);
}

TEST_F(SchedulerTest, HigherPriorityPreemptsAndThePreemptedGoesBehindItsPeers) {
  oop peer = process(4, 1);
  oop urgent = process(6, 2);
  oop urgentChunk = fetchPointer(urgent, ProcessStackChunk);
  makeRunnable(peer);
  push(smallIntFor(77));  // the preempted frame has something on its stack
  // Taken as a slot index before the switch, which is the form the chunk saves and which can no
  // longer be read from vmFP afterwards.
  uint32_t savedFp = slotIndexOf(vmStack, vmFP);
  makeRunnable(urgent);

  EXPECT_EQ(primOk, 1);
  EXPECT_EQ(running(), urgent);
  EXPECT_EQ(vmProcess, urgent);
  EXPECT_EQ(vmStack, urgentChunk);
  // While a process runs its chunk field is 0, as the registers own the stack; the field gets the
  // chunk back when the process is switched out. Its list field still names the run queue it was
  // taken for.
  EXPECT_EQ(fetchPointer(urgent, ProcessStackChunk), smallIntFor(0));
  EXPECT_EQ(fetchPointer(urgent, ProcessList), runQueue(6));
  EXPECT_TRUE(queue(6).empty());
  EXPECT_EQ(runningReceiver(), smallIntFor(2));
  EXPECT_EQ(vmIP, methodBytecodes(k.runMethod) + 3);  // resumes onto byte 0
  EXPECT_EQ(vmStackLimit, chunkLastSlot(urgentChunk));

  // The preempted process goes to the back, so the peer that was already waiting gets its turn
  // first.
  EXPECT_EQ(queue(4), (std::vector<oop>{peer, k.activeProcess}));
  EXPECT_EQ(fetchPointer(k.activeProcess, ProcessList), runQueue(4));
  EXPECT_EQ(fetchPointer(k.activeProcess, ProcessStackChunk), k.activeChunk);
  EXPECT_EQ(fetchPointer(k.activeChunk, ChunkSavedFrame), smallIntFor(static_cast<int32_t>(savedFp)));
  // The saved top is an index counted from the first slot, so the first slot's number is added to
  // reach the value pushed above.
  oop savedTop = fetchPointer(k.activeChunk, ChunkSavedTop);
  EXPECT_EQ(fetchPointer(k.activeChunk, ChunkFirstSlot + static_cast<uint32_t>(smallIntValue(savedTop))),
            smallIntFor(77));
}

TEST_F(SchedulerTest, SwitchingBackReloadsTheSavedRegistersAndMakesAnOldChunkARoot) {
  oop urgent = process(6, 2);
  push(smallIntFor(55));
  // Read after the push, so that they describe the stack as it is when the process is preempted.
  uint32_t sp = vmSP, fp = vmFP, ip = vmIP;
  ASSERT_LT(k.activeChunk, youngBase);
  // The chunk has to be old and out of the root table at this point, otherwise finding it there at
  // the end would prove nothing about the switch back.
  clearYoungRoots();
  makeRunnable(urgent);
  oop semaphore = newSemaphore(smallIntFor(0));
  waitOn(semaphore);  // the urgent process waits; the preempted one is next

  EXPECT_EQ(listMembers(semaphore), std::vector<oop>{urgent});
  EXPECT_EQ(fetchPointer(urgent, ProcessList), semaphore);
  EXPECT_EQ(vmProcess, k.activeProcess);
  EXPECT_EQ(vmStack, k.activeChunk);
  EXPECT_EQ(vmSP, sp);
  EXPECT_EQ(vmFP, fp);
  EXPECT_EQ(vmIP, ip);
  EXPECT_EQ(stackTop(), smallIntFor(55));
  EXPECT_EQ(fetchPointer(k.activeProcess, ProcessStackChunk), smallIntFor(0));
  // An old chunk can come to hold young objects while it runs, and a collection of the young ones
  // finds such references through the root table. Header bit and table entry must agree.
  EXPECT_NE(baseHeader(k.activeChunk) & RootBit, 0u);
  EXPECT_NE(std::find(youngRoots, youngRoots + youngRootCount, k.activeChunk), youngRoots + youngRootCount);
}

TEST_F(SchedulerTest, ExcessSignalsLetTheNextWaitsReturnAtOnce) {
  oop semaphore = newSemaphore(smallIntFor(0));
  signalNow(semaphore);
  signalNow(semaphore);
  // With no waiter each signal is counted, and each later wait takes one off without a switch: 0,
  // 1, 2, then 1.
  EXPECT_EQ(fetchPointer(semaphore, SemaphoreExcessSignals), smallIntFor(2));
  waitOn(semaphore);
  EXPECT_EQ(fetchPointer(semaphore, SemaphoreExcessSignals), smallIntFor(1));
  EXPECT_EQ(vmProcess, k.activeProcess);
  EXPECT_TRUE(listMembers(semaphore).empty());
  EXPECT_EQ(primOk, 1);
}

TEST_F(SchedulerTest, SignalWithAnUnusableExcessCount) {
  struct Case {
    oop excess, expected;
    int32_t primOk;
  };
  // A count of nil fails the primitive but is repaired to 1; the largest SmallInteger fails and
  // stays, as one more would overflow; a negative count is simply counted up, from -3 to -2.
  for (const Case &c : {Case{nilOop, smallIntFor(1), 0}, Case{smallIntFor(SmallIntegerMax), smallIntFor(SmallIntegerMax), 0},
                        Case{smallIntFor(-3), smallIntFor(-2), 1}}) {
    primOk = 1;
    oop semaphore = newSemaphore(c.excess);
    signalNow(semaphore);
    EXPECT_EQ(fetchPointer(semaphore, SemaphoreExcessSignals), c.expected);
    EXPECT_EQ(primOk, c.primOk);
  }
}

TEST_F(SchedulerTest, SignalWakesTheFirstWaiterAndPreemptsOnlyForAHigherPriority) {
  oop semaphore = newSemaphore(smallIntFor(0));
  oop peer = process(4, 1), urgent = process(6, 2);
  // The process of lower priority goes first on purpose: waiters are woken in the order they came,
  // not by priority.
  addLast(semaphore, peer);
  addLast(semaphore, urgent);
  signalNow(semaphore);  // the peer: same priority, queued
  EXPECT_EQ(vmProcess, k.activeProcess);
  EXPECT_EQ(queue(4), std::vector<oop>{peer});
  EXPECT_EQ(fetchPointer(peer, ProcessList), runQueue(4));
  // Its link led to the urgent process until now. Left in place, it would pull that one into the
  // run queue as well.
  EXPECT_EQ(fetchPointer(peer, ProcessNextLink), nilOop);
  EXPECT_EQ(listMembers(semaphore), std::vector<oop>{urgent});

  signalNow(semaphore);  // the urgent one runs at once
  EXPECT_EQ(vmProcess, urgent);
  EXPECT_EQ(runningReceiver(), smallIntFor(2));
  EXPECT_TRUE(listMembers(semaphore).empty());
  EXPECT_EQ(fetchPointer(semaphore, ListLastLink), nilOop);
  EXPECT_EQ(queue(4), (std::vector<oop>{peer, k.activeProcess}));
  // A signal that wakes a waiter is used up and leaves nothing to count.
  EXPECT_EQ(fetchPointer(semaphore, SemaphoreExcessSignals), smallIntFor(0));
}

TEST_F(SchedulerTest, SuspendAnswersNilAndRunsTheHighestRunnable) {
  oop low = process(2, 1), lower = process(1, 2);
  // The lower priority is queued first, so the order of arrival cannot be what picks the next
  // process.
  makeRunnable(lower);
  makeRunnable(low);
  // suspendActive() replaces this receiver with the answer nil before the stack is saved, which is
  // why the saved top is nil further down.
  push(k.activeProcess);  // the receiver of the suspending send
  sendArgCount = 0;
  suspendActive();
  EXPECT_EQ(vmProcess, low);
  EXPECT_EQ(fetchPointer(k.activeProcess, ProcessList), nilOop);
  EXPECT_EQ(fetchPointer(k.activeProcess, ProcessStackChunk), k.activeChunk);
  oop savedTop = fetchPointer(k.activeChunk, ChunkSavedTop);
  EXPECT_EQ(fetchPointer(k.activeChunk, ChunkFirstSlot + static_cast<uint32_t>(smallIntValue(savedTop))), nilOop);
  EXPECT_EQ(queue(1), std::vector<oop>{lower});
  EXPECT_TRUE(queue(2).empty());
}

TEST_F(SchedulerTest, AnEndedProcessGivesUpItsChunkWithoutSaving) {
  oop next = process(3, 1);
  makeRunnable(next);
  oop savedFrame = fetchPointer(k.activeChunk, ChunkSavedFrame);
  oop savedTop = fetchPointer(k.activeChunk, ChunkSavedTop);
  // Moves the live stack away from the saved values; had the end of the process saved its
  // registers, the saved top would have changed.
  push(smallIntFor(9));
  processEnded();
  EXPECT_EQ(vmProcess, next);
  EXPECT_EQ(running(), next);
  EXPECT_EQ(runningReceiver(), smallIntFor(1));
  // nil and not 0: 0 marks a running process, nil one that has no stack and can never run again.
  EXPECT_EQ(fetchPointer(k.activeProcess, ProcessStackChunk), nilOop);
  EXPECT_EQ(fetchPointer(k.activeProcess, ProcessList), nilOop);
  EXPECT_EQ(fetchPointer(k.activeChunk, ChunkSavedFrame), savedFrame);
  EXPECT_EQ(fetchPointer(k.activeChunk, ChunkSavedTop), savedTop);
}

TEST_F(SchedulerTest, TakeHighestRunnableScansDownAndDropsProcessesThatCannotRun) {
  oop ended = process(7, 1), middle = process(5, 2), low = process(2, 3);
  // This makes it a process that has ended but still sits in the highest queue.
  storePointer(ended, ProcessStackChunk, nilOop);
  addLast(runQueue(7), ended);
  addLast(runQueue(5), middle);
  addLast(runQueue(2), low);
  // The ended process is unlinked in passing and its list field cleared, so the scan goes on down
  // to priority 5. The second call finds that queue empty too and reaches 2.
  EXPECT_EQ(takeHighestRunnable(), middle);
  EXPECT_TRUE(queue(7).empty());
  EXPECT_EQ(fetchPointer(ended, ProcessList), nilOop);
  EXPECT_EQ(takeHighestRunnable(), low);
}

TEST_F(SchedulerTest, ResumeRefusesWhatCannotRun) {
  struct Case {
    const char *name;
    oop priority;
    bool withChunk;
  };
  // The lists cover priorities 1 to 8, so 0 and 9 are the nearest values outside on either side.
  const Case cases[] = {
      {"priority 0", smallIntFor(0), true},   {"priority above the lists", smallIntFor(9), true},
      {"priority nil", nilOop, true},         {"no stack chunk", smallIntFor(4), false},
  };
  for (const Case &c : cases) {
    primOk = 1;
    oop p = process(4, 1);
    storePointer(p, ProcessPriority, c.priority);
    if (!c.withChunk) storePointer(p, ProcessStackChunk, nilOop);
    makeRunnable(p);
    EXPECT_EQ(primOk, 0) << c.name;
    EXPECT_EQ(fetchPointer(p, ProcessList), nilOop) << c.name;
  }
  primOk = 1;
  // The process that is already running is refused too; queueing it would let it be picked a
  // second time.
  makeRunnable(k.activeProcess);
  EXPECT_EQ(primOk, 0);
  for (int32_t priority = 1; priority <= 8; priority++) EXPECT_TRUE(queue(priority).empty());
  EXPECT_EQ(vmProcess, k.activeProcess);
}

TEST_F(SchedulerTest, SignalLeavesAWaiterThatCannotRunWhereItIs) {
  oop semaphore = newSemaphore(smallIntFor(0));
  oop broken = process(4, 1);
  addLast(semaphore, broken);
  // Done after queueing, so the process is broken only while it waits.
  storePointer(broken, ProcessStackChunk, nilOop);
  signalNow(semaphore);
  EXPECT_EQ(primOk, 0);
  // The signal fails as a whole: the waiter is not lost from the list, and the signal is not
  // counted either.
  EXPECT_EQ(listMembers(semaphore), std::vector<oop>{broken});
  EXPECT_EQ(fetchPointer(semaphore, SemaphoreExcessSignals), smallIntFor(0));
}

std::vector<uint32_t> hookCalls;
// The hook receives the outgoing process first, then the incoming one.
void recordHook(uint32_t a, uint32_t b) { hookCalls = {a, b}; }

TEST_F(SchedulerTest, WithACompilerTheSwitchHookTakesOver) {
  oop urgent = process(6, 1);
  oop urgentChunk = fetchPointer(urgent, ProcessStackChunk);
  nativeCompilerHooks[HookProcessSwitch] = recordHook;
  // Switched on just around the one call, and the hooks are reset before the checks, as both are
  // globals that later tests would see.
  compilerActive = true;
  makeRunnable(urgent);
  compilerActive = false;
  resetCompilerHooks();
  EXPECT_EQ(hookCalls, (std::vector<uint32_t>{k.activeProcess, urgent}));
  EXPECT_EQ(running(), urgent);
  EXPECT_EQ(vmProcess, k.activeProcess);  // the compiler switches the registers itself
  EXPECT_EQ(vmStack, k.activeChunk);
  // Still the chunk and not 0, since taking over the stack is left to the hook along with the
  // registers.
  EXPECT_EQ(fetchPointer(urgent, ProcessStackChunk), urgentChunk);
}

using SchedulerDeathTest = SchedulerTest;

// The active process is the only one, so once it waits nothing can run. The suite's name ends in
// DeathTest, which makes googletest run it before the others.
TEST_F(SchedulerDeathTest, WaitingWithEveryRunQueueEmptyIsFatal) {
  std::string log = testTempPath("scheduler-fatal.log");
  std::remove(log.c_str());
  oop semaphore = newSemaphore(smallIntFor(0));
  // The statement runs in a child process, so neither the log setting nor the wait touches this
  // one; the log file is how the child's message gets back here.
  EXPECT_EXIT(
      {
        hostSetLogFile(log.c_str());
        waitOn(semaphore);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(readWholeFile(log), "\nscheduler could not find a runnable process\n\n" +
                                    std::to_string(k.activeChunk) + " 1  UndefinedObject>>run\n");
  std::remove(log.c_str());
}

}  // namespace
