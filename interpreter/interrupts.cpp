// The periodic interrupt check: it adapts its own period and turns pending
// events (low space, the interrupt key, the timer, finalization, requests of
// other threads) into semaphore signals.
#include "interpreter/scheduler.h"

#include <atomic>

#include "objectmemory/collector.h"

int32_t checkReload;
uint32_t checkIntervalMs, lastCheckMs, nextEventPollMs, timerDueMs, userInterruptPending, userInterruptKey;

namespace {

constexpr uint32_t ClockMask = 0x1FFFFFFF;
constexpr int32_t MinimumCheckReload = 1000;
constexpr int32_t MaximumCheckReload = SmallIntegerMax;  // readable as a SmallInteger
constexpr int32_t CheckReloadGrowth = 10;
constexpr int32_t CheckReloadShrink = 12;
constexpr uint32_t EventPollIntervalMs = 500;

std::atomic<void (*)()> safePointAction{nullptr};

// The clock went back by the wrap: pending times go back as far, and a
// timer that would land on 0 ("no timer") stays due.
void moveTimesBackAfterWrap(uint32_t now) {
  if (now >= lastCheckMs) return;
  uint32_t back = lastCheckMs - now;
  nextEventPollMs = nextEventPollMs > back ? nextEventPollMs - back : 0;
  if (timerDueMs != 0) timerDueMs = timerDueMs > back ? timerDueMs - back : 1;
}

// Checks that come faster than checkIntervalMs apart stretch the period.
void adaptCheckPeriod(uint32_t now) {
  int64_t elapsed = static_cast<int64_t>(now) - static_cast<int64_t>(lastCheckMs);
  if (elapsed < static_cast<int64_t>(checkIntervalMs)) {
    if (checkReload <= MaximumCheckReload - CheckReloadGrowth) checkReload += CheckReloadGrowth;
  } else {
    checkReload = checkReload - CheckReloadShrink > MinimumCheckReload ? checkReload - CheckReloadShrink
                                                                         : MinimumCheckReload;
  }
  checkCountdown = checkReload;
  lastCheckMs = now;
}

// Special objects the image may have replaced with anything: only a
// Semaphore is signalled.
void signalSpecialSemaphore(uint32_t index) {
  if (fieldCountOf(specialObjects) <= index) return;
  oop semaphore = splObj(index);
  if (isSemaphore(semaphore)) signalNow(semaphore);
}

}  // namespace

uint32_t interruptClock() { return hostMillisecondClock() & ClockMask; }

void resetInterruptRegisters() {
  checkCountdown = 0;
  checkReload = MinimumCheckReload;
  checkIntervalMs = 5;
  lastCheckMs = 0;
  nextEventPollMs = 0;
  timerDueMs = 0;
  userInterruptPending = 0;
  userInterruptKey = 2094;  // character 46 with modifier bits 8
  resetSignalQueues();
}

void requestSafePoint(void (*action)()) {
  safePointAction.store(action);
  signalCheckRequested.store(true);
}

void interruptCheck() {
  if (void (*action)() = safePointAction.exchange(nullptr)) action();
  uint32_t now = interruptClock();
  moveTimesBackAfterWrap(now);
  adaptCheckPeriod(now);
  if (lowSpacePending) {
    lowSpacePending = 0;
    signalSpecialSemaphore(TheLowSpaceSemaphore);
  }
  if (now >= nextEventPollMs) {
    hostProcessMessages();
    nextEventPollMs = now + EventPollIntervalMs;
  }
  if (userInterruptPending) {
    userInterruptPending = 0;
    signalSpecialSemaphore(TheInterruptSemaphore);
  }
  if (timerDueMs != 0 && now >= timerDueMs) {
    timerDueMs = 0;
    signalSpecialSemaphore(TheTimerSemaphore);
  }
  if (finalizationPending > 0) {
    signalSpecialSemaphore(TheFinalizationSemaphore);
    finalizationPending = 0;
  }
  drainSignalRequests();
}
