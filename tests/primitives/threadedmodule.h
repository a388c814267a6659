// For the modules whose threads signal semaphores (sockets, asynchronous
// files): a heap that does not collect while the tests hold oops, external
// semaphores 1..count, their signal counts, and bounded waits.
#ifndef PLOVEX_TESTS_THREADEDMODULE_H
#define PLOVEX_TESTS_THREADEDMODULE_H

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "interpreter/scheduler.h"
#include "tests/primitives/primitivefixture.h"

class ThreadedModuleFixture : public PrimitiveFixture {
 protected:
  void installExternalSemaphores(int32_t count) {
    ASSERT_TRUE(ensureFreeSpace(64u << 20));
    allocsPerYoungGC = 0xFFFFFFFFu;
    std::vector<oop> semaphores;
    for (int32_t i = 0; i < count; i++) {
      oop s = allocate(splObj(ClassSemaphore), 0);
      storePointer(s, SemaphoreExcessSignals, smallIntFor(0));
      semaphores.push_back(s);
    }
    storePointer(specialObjects, ExternalObjects, arrayOf(semaphores));
  }
  // The signals the semaphore at that index has had, the queued ones delivered.
  static int32_t signals(int32_t semaphore) {
    drainSignalRequests();
    oop s = fetchPointer(splObj(ExternalObjects), static_cast<uint32_t>(semaphore - 1));
    return smallIntValue(fetchPointer(s, SemaphoreExcessSignals));
  }
  // Delivers queued signals until the condition holds, for at most 5 s.
  static bool eventually(const std::function<bool()> &condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      drainSignalRequests();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

#endif
