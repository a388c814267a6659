// Signal requests queued from any thread and delivered by the interrupt
// check.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "interpreter/scheduler.h"
#include "objectmemory/collector.h"
#include "tests/scheduler/schedulerfixture.h"

namespace {

struct SignalRequestTest : ::testing::Test {
  SchedulerKernel k = loadSchedulerKernel();
  std::vector<oop> semaphores;
  // External objects: semaphores at 1..count, then a non-semaphore and nil.
  void installExternals(uint32_t count) {
    for (uint32_t i = 0; i < count; i++) semaphores.push_back(newSemaphore(smallIntFor(0)));
    std::vector<oop> elements = semaphores;
    elements.push_back(newArray({nilOop, nilOop, smallIntFor(0)}));
    elements.push_back(nilOop);
    storePointer(specialObjects, ExternalObjects, newArray(elements));
  }
  int32_t excess(uint32_t index) const {
    return smallIntValue(fetchPointer(semaphores[index - 1], SemaphoreExcessSignals));
  }
};

TEST_F(SignalRequestTest, RequestsAreCountedAndOnlyValidOnesDelivered) {
  installExternals(2);
  struct Request {
    int32_t index;
    uint32_t answer;
  };
  // 3 is an Array with a semaphore's shape, 4 is nil, 5 lies past the end.
  const Request requests[] = {{1, 1}, {1, 2}, {2, 3}, {0, 0}, {-3, 0}, {3, 4}, {4, 5}, {5, 6}, {1, 7}};
  for (const Request &r : requests) EXPECT_EQ(queueSemaphoreSignal(r.index), r.answer) << r.index;
  oop notASemaphore = fetchPointer(splObj(ExternalObjects), 2);
  interruptCheck();
  EXPECT_EQ(excess(1), 3);
  EXPECT_EQ(excess(2), 1);
  EXPECT_EQ(fetchPointer(notASemaphore, SemaphoreExcessSignals), smallIntFor(0));
  EXPECT_EQ(queueSemaphoreSignal(1), 1u);  // the drained queue starts over
}

TEST_F(SignalRequestTest, ARequestForcesACheckAtTheNextSend) {
  installExternals(1);
  checkCountdown = 1000;
  queueSemaphoreSignal(0);
  EXPECT_FALSE(interruptCheckRequested());
  semaphoreSignalLater(1);
  EXPECT_EQ(checkCountdown, 1000);  // only the flag changes: any thread may ask
  EXPECT_TRUE(interruptCheckRequested());
  interruptCheck();
  EXPECT_FALSE(interruptCheckRequested());
  EXPECT_EQ(excess(1), 1);
}

TEST_F(SignalRequestTest, AnotherThreadRaisesTheFlagInsteadOfTouchingTheCountdown) {
  installExternals(1);
  checkCountdown = 1000;
  std::thread([] { semaphoreSignalLater(1); }).join();
  EXPECT_EQ(checkCountdown, 1000);
  EXPECT_TRUE(interruptCheckRequested());
  interruptCheck();
  EXPECT_EQ(excess(1), 1);
}

TEST_F(SignalRequestTest, RequestsBeyondAFullQueueAreDropped) {
  installExternals(1);
  for (uint32_t i = 1; i <= SignalQueueCapacity; i++) ASSERT_EQ(queueSemaphoreSignal(1), i);
  EXPECT_EQ(queueSemaphoreSignal(1), SignalQueueCapacity);  // the 501st
  interruptCheck();
  EXPECT_EQ(excess(1), 500);
  // Each check frees a whole queue again, whichever of the two is filling.
  for (int round = 0; round < 2; round++) {
    for (uint32_t i = 0; i <= SignalQueueCapacity; i++) queueSemaphoreSignal(1);
    interruptCheck();
  }
  EXPECT_EQ(excess(1), 1500);
}

// A writer that sees Window requests waiting pauses until the next drain,
// so no queue can fill up and every request must arrive. (A lost request
// shows as a short count, not as a writer waiting for ever.)
TEST_F(SignalRequestTest, ConcurrentWritersLoseNothingWhileTheQueuesHaveRoom) {
  constexpr uint32_t Writers = 4, PerWriter = 5000, Window = 400;
  installExternals(Writers);
  std::atomic<uint32_t> drains{0}, largestAnswer{0}, finished{0};
  std::vector<std::thread> writers;
  for (uint32_t w = 1; w <= Writers; w++) {
    writers.emplace_back([&, w] {
      for (uint32_t i = 0; i < PerWriter; i++) {
        uint32_t answer = queueSemaphoreSignal(static_cast<int32_t>(w));
        uint32_t largest = largestAnswer.load();
        while (answer > largest && !largestAnswer.compare_exchange_weak(largest, answer)) {
        }
        if (answer < Window) continue;
        uint32_t seen = drains.load();
        while (drains.load() == seen) std::this_thread::yield();
      }
      finished.fetch_add(1);
    });
  }
  while (finished.load() < Writers) {
    drainSignalRequests();
    drains.fetch_add(1);
    std::this_thread::yield();
  }
  for (std::thread &t : writers) t.join();
  drainSignalRequests();
  EXPECT_LT(largestAnswer.load(), SignalQueueCapacity);
  for (uint32_t w = 1; w <= Writers; w++) EXPECT_EQ(excess(w), static_cast<int32_t>(PerWriter)) << "writer " << w;
}

}  // namespace
