// Running a primitive by number, and the timer check that a long primitive
// may have delayed.
#include "host/hostinterface.h"
#include "interpreter/assertions.h"
#include "interpreter/scheduler.h"
#include "objectmemory/collector.h"
#include "primitives/routines.h"

void primitiveFail() { primFail(); }

namespace {

// A timer that fell due while the primitive ran is served now, or at the
// next opportunity when the primitive failed and its method is to run.
void serveDueTimer() {
  if (static_cast<int32_t>(interruptClock()) < static_cast<int32_t>(timerDueMs)) return;
  if (primOk)
    interruptCheck();
  else
    checkCountdown = 0;
}

// A routine leaves the protect stack as it found it, failed or not.
void runRoutine(const PrimitiveEntry &entry) {
  [[maybe_unused]] uint32_t protectedBefore = protectCount;
  entry.routine();
  PLOVEX_ASSERT(protectCount == protectedBefore);
}

}  // namespace

int32_t dispatchPrimitive() {
  bool timing = timerDueMs != 0;
  uint32_t startTick = timing ? hostMillisecondClock() : 0;
  primOk = 1;
  const PrimitiveEntry &entry = primitiveEntry(static_cast<uint32_t>(primIndex));
  if (entry.argumentCount != AnyArgumentCount && entry.argumentCount != sendArgCount)
    primFail();
  else
    runRoutine(entry);
  if (timing && hostMillisecondClock() != startTick) serveDueTimer();
  return primOk;
}
