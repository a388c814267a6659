// Checks of oops the image supplies, made before the VM follows them. Every
// object the image can write may hold anything in its fields: a link, a
// class, a method, a buffer is checked here, where it is taken.
#ifndef PLOVEX_OBJECTCHECKS_H
#define PLOVEX_OBJECTCHECKS_H

#include "objectmemory/objectmemory.h"

// An oop that addresses a whole object of the heap: not a SmallInteger,
// aligned, below the free chunk, not a free chunk itself.
inline bool isHeapObject(oop obj) {
  if (isSmallInt(obj) || (obj & 3) != 0 || obj < heapBase || obj >= freeChunk) return false;
  return headerTypeOf(obj) != HeaderFree && objectByteSize(obj) <= freeChunk - obj;
}

// A heap object of a pointer format with at least that many fields.
inline bool isPointerObjectWith(oop obj, uint32_t minimumFields) {
  return isHeapObject(obj) && isPointers(obj) && fieldCountOf(obj) >= minimumFields;
}
inline bool isPointerObject(oop obj) { return isPointerObjectWith(obj, 0); }
inline bool isByteObject(oop obj) { return isHeapObject(obj) && isBytes(obj); }
inline bool isWordObject(oop obj) { return isHeapObject(obj) && isWords(obj); }

#endif
