// Clocks, the timer semaphore, giving up the processor and the beep:
// primitives 135-137, 140 and 230.
#include "interpreter/interpreter.h"
#include "interpreter/scheduler.h"
#include "objectmemory/collector.h"
#include "primitives/system/systemrows.h"
#include "primitives/system/systemsupport.h"

namespace {

constexpr uint32_t MillisecondMask = 0x1FFFFFFF;

}  // namespace

void primitiveMillisecondClock() { answer(smallIntFor(static_cast<int32_t>(hostMillisecondClock() & MillisecondMask))); }

void primitiveSecondsClock() { answer(positive32BitIntegerFor(hostLocalSeconds())); }

// A due time of 0 would mean no timer at all, and a negative one would never
// come: both are due at once.
void primitiveSignalAtMilliseconds() {
  oop semaphore = stackValue(1), time = stackTop();
  if (!isSmallInt(time)) return primFail();
  if (isSemaphore(semaphore)) {
    storePointer(specialObjects, TheTimerSemaphore, semaphore);
    timerDueMs = smallIntValue(time) < 1 ? 1 : static_cast<uint32_t>(smallIntValue(time));
  } else {
    storePointer(specialObjects, TheTimerSemaphore, nilOop);
    timerDueMs = 0;
  }
  answerReceiver();
}

void primitiveRelinquishProcessor() {
  oop microseconds = stackTop();
  if (!isSmallInt(microseconds)) return primFail();
  hostRelinquish(smallIntValue(microseconds));
  // An idle loop makes no sends that would count the check down, and its
  // jumps count once per wait: the timer and the signals of other threads
  // are looked at right after each one.
  checkCountdown = 0;
  answerReceiver();
}

void primitiveBeep() { hostBeep(); }
