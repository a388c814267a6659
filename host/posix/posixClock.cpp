// Clocks, and the idle wait that worker threads can cut short.
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "host/posix/posixHost.h"

// Keeps clock values within 30 bits: they wrap to 0 after 2^30 ms, about 12.4 days, so a later
// reading can be the smaller one.
constexpr uint32_t ClockMask = 0x3FFFFFFF;

static uint32_t monotonicMilliseconds() {
  auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
  return static_cast<uint32_t>(ms) & ClockMask;
}

uint32_t hostMillisecondClock(void) { return monotonicMilliseconds(); }
// The steady clock is already the finest one this host has.
uint32_t hostPreciseMillisecondClock(void) { return monotonicMilliseconds(); }

uint32_t hostLocalSeconds(void) {
  time_t now = std::time(nullptr);
  struct tm local {};
  if (!localtime_r(&now, &local)) return 0;
  // tm counts years from 1900 and months from 0, hence the offsets: tm_year 125 and tm_mon 0 pass
  // as 2025 and 1.
  return secondsSince1901(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec);
}

// ---- Waiting -------------------------------------------------------------

static std::mutex wakeUpMutex;
static std::condition_variable wakeUpCondition;
static bool wakeUpSet = false;

int32_t hostRelinquish(int32_t microseconds) {
  std::chrono::microseconds timeout(microseconds < 0 ? 0 : microseconds);
  std::unique_lock<std::mutex> lock(wakeUpMutex);
  wakeUpSet = false;
  // The predicate sends a spurious wake-up back to waiting until the flag is set or the timeout
  // has passed.
  wakeUpCondition.wait_for(lock, timeout, [] { return wakeUpSet; });
  return microseconds;
}

int32_t hostSignalSemaphoreFromThread(int32_t externalSemaphoreIndex) {
  {
    std::lock_guard<std::mutex> lock(wakeUpMutex);
    // Noted before the flag is set, and under the same mutex, so that a waiter that sees the flag
    // finds the signal already there.
    semaphoreSignalLater(externalSemaphoreIndex);
    wakeUpSet = true;
  }
  wakeUpCondition.notify_all();
  return 1;
}
