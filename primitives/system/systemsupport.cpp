// Helpers the system primitives share.
#include "primitives/system/systemsupport.h"

#include "interpreter/scheduler.h"
#include "objectmemory/collector.h"

// Checks values that come from the image and builds objects that go back to it. Nothing here fails
// the primitive itself: a bad value gives nil or false and an object of the wrong shape gives 0,
// which the caller must test before answering.
oop semaphoreOrNil(oop value) { return isSemaphore(value) ? value : nilOop; }

bool smallIntFieldOf(oop obj, uint32_t index, int32_t *value) {
  if (!isPointerObjectWith(obj, index + 1)) return false;
  oop field = fetchPointer(obj, index);
  if (!isSmallInt(field)) return false;
  *value = smallIntValue(field);
  return true;
}

// The classes come from the image: an instance of the wrong shape is left
// to the collector.
oop newString(uint32_t length) {
  oop string = allocate(splObj(ClassString), length);
  return isBytes(string) && byteCountOf(string) == length ? string : 0;
}

oop newPoint(int32_t x, int32_t y) {
  oop point = allocate(splObj(ClassPoint), 0);
  // The stores below are unchecked, so an object with fewer than two fields must be turned away
  // first.
  if (!isPointers(point) || fieldCountOf(point) < 2) return 0;
  storePointerUnchecked(point, 0, smallIntFor(x));
  storePointerUnchecked(point, 1, smallIntFor(y));
  return point;
}

oop positive64BitIntegerFor(uint64_t value) {
  if (value <= static_cast<uint64_t>(SmallIntegerMax)) return smallIntFor(static_cast<int32_t>(value));
  uint32_t byteCount = 0;
  // Counts the significant bytes: 2^30 takes 4, 2^32 takes 5.
  for (uint64_t rest = value; rest != 0; rest >>= 8) byteCount++;
  oop large = allocate(splObj(ClassLargePositiveInteger), byteCount);
  if (!isBytes(large) || byteCountOf(large) != byteCount) return 0;
  uint8_t *bytes = firstByteOf(large);
  // Lowest byte first: 2^30 is stored as 0, 0, 0, 64.
  for (uint32_t i = 0; i < byteCount; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return large;
}
