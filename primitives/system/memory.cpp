// Free space, the collections the image asks for, the low-space signal and
// the special objects array: primitives 112, 124, 125 and 129-131.
#include "objectmemory/collector.h"
#include "primitives/system/systemrows.h"
#include "primitives/system/systemsupport.h"

namespace {

// Counts past 2^30 bytes do not fit a SmallInteger.
void answerFreeBytesPlusHost(int32_t includeSwap) {
  oop count = positive64BitIntegerFor(uint64_t(freeBytes()) + hostAvailableMemory(includeSwap));
  if (!count) return primFail();
  answer(count);
}

}  // namespace

void primitiveBytesLeft() {
  if (sendArgCount == 0) {
    oop count = positive64BitIntegerFor(freeBytes());
    if (!count) return primFail();
    return answer(count);
  }
  oop includeSwap = stackTop();
  if (sendArgCount != 1 || !isBooleanObject(includeSwap)) return primFail();
  answerFreeBytesPlusHost(includeSwap == trueOop ? 1 : 0);
}

void primitiveFullGC() {
  collectYoung();
  collectAll();
  answerFreeBytesPlusHost(1);
}

void primitiveIncrementalGC() {
  collectYoung();
  answerFreeBytesPlusHost(0);
}

void primitiveLowSpaceSemaphore() {
  storePointer(specialObjects, TheLowSpaceSemaphore, semaphoreOrNil(stackTop()));
  answerReceiver();
}

// A reserve the image cannot express is no reserve.
void primitiveSetLowSpaceThreshold() {
  oop threshold = stackTop();
  if (!isSmallInt(threshold) || smallIntValue(threshold) < 0) {
    lowSpaceReserve = 0;
    return primFail();
  }
  lowSpaceReserve = static_cast<uint32_t>(smallIntValue(threshold));
  answerReceiver();
}

void primitiveSpecialObjectsOop() { answer(specialObjects); }
