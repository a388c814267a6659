// Signal requests from any thread: two queues, one filled while the other
// is drained. A small spin lock guards the counts and the flag (the core
// uses no system threads of its own); the drain holds it only to flip and to
// empty, never while it signals.
#include <atomic>

#include "interpreter/scheduler.h"

std::atomic<bool> signalCheckRequested{false};

namespace {

struct SignalQueue {
  int32_t entries[SignalQueueCapacity];
  uint32_t count;
};

SignalQueue signalQueueA, signalQueueB;
uint32_t drainFlag = 1;  // 1: requests go to queue A, 0: to queue B
// Held for a few instructions at a time.
class SpinLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

struct Guard {
  explicit Guard(SpinLock &lock) : lock_(lock) { lock_.lock(); }
  ~Guard() { lock_.unlock(); }
  SpinLock &lock_;
};

SpinLock queueLock;

SignalQueue &fillingQueue() { return drainFlag ? signalQueueA : signalQueueB; }

// Other threads must not write checkCountdown; the engine reads this flag
// at every send instead.
void requestCheck() { signalCheckRequested.store(true, std::memory_order_release); }

void signalExternalSemaphore(int32_t index) {
  if (fieldCountOf(specialObjects) <= ExternalObjects) return;
  oop externals = splObj(ExternalObjects);
  if (!isPointerObjectWith(externals, 0)) return;
  uint32_t named = namedFieldCountOf(externals);
  uint32_t size = fieldCountOf(externals);
  if (named > size || static_cast<uint32_t>(index) > size - named) return;
  oop semaphore = fetchPointer(externals, named + static_cast<uint32_t>(index) - 1);
  if (isSemaphore(semaphore)) signalNow(semaphore);
}

}  // namespace

uint32_t queueSemaphoreSignal(int32_t externalSemaphoreIndex) {
  if (externalSemaphoreIndex <= 0) return 0;
  uint32_t count;
  {
    Guard guard(queueLock);
    SignalQueue &queue = fillingQueue();
    if (queue.count < SignalQueueCapacity) queue.entries[queue.count++] = externalSemaphoreIndex;
    count = queue.count;
  }
  requestCheck();
  return count;
}

void semaphoreSignalLater(int32_t externalSemaphoreIndex) { queueSemaphoreSignal(externalSemaphoreIndex); }

void drainSignalRequests() {
  signalCheckRequested.store(false, std::memory_order_relaxed);
  SignalQueue *drained;
  {
    Guard guard(queueLock);
    drained = &fillingQueue();
    if (drained->count == 0) return;
    drainFlag ^= 1;
  }
  // Writers now fill the other queue and only this thread flips back, so
  // this one is read without the lock.
  for (uint32_t i = 0; i < drained->count; i++) signalExternalSemaphore(drained->entries[i]);
  Guard guard(queueLock);
  drained->count = 0;
}

void resetSignalQueues() {
  Guard guard(queueLock);
  signalQueueA.count = signalQueueB.count = 0;
  drainFlag = 1;
  signalCheckRequested.store(false, std::memory_order_relaxed);
}
