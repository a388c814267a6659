// Walking the heap in address order, and searching an object's fields.
#include "objectmemory/collector.h"
#include "primitives/storage/storagerows.h"
#include "primitives/storage/storagesupport.h"

void primitiveSomeInstance() {
  oop found = firstInstanceOf(stackValue(0));
  if (found == 0) return primFail();
  answer(found);
}

void primitiveNextInstance() {
  oop found = nextInstanceAfter(stackValue(0));
  if (found == 0) return primFail();
  answer(found);
}

void primitiveSomeObject() { answer(firstObject()); }

// SmallInteger 0 marks the end of the walk.
void primitiveNextObject() {
  oop receiver = stackValue(0);
  if (isSmallInt(receiver)) return primFail();
  oop next = nextObject(receiver);
  answer(next == 0 ? smallIntFor(0) : next);
}

// A stack chunk is searched up to its stack top only.
void primitivePointsTo() {
  oop receiver = stackValue(1), value = stackValue(0);
  bool found = false;
  if (!isSmallInt(receiver)) {
    noteLiveStackTop(receiver);
    for (uint32_t i = 0, n = liveFieldCountOf(receiver); i < n && !found; i++) found = fetchPointer(receiver, i) == value;
  }
  answer(booleanOop(found));
}
