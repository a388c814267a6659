// Consistency checks of single objects and of the whole heap. They change
// nothing; a failed check answers the message naming the invariant.
#include "objectmemory/objectmemory.h"

const char *checkObject(oop obj) {
  if (isSmallInt(obj)) return nullptr;
  // Below heapBase there is no memory to read a header from.
  if (obj == 0 || obj < heapBase || obj >= spaceEnd) return "oop is not a valid address";
  if (obj & 3) return "oop is not a word-aligned address";
  uint32_t type = headerTypeOf(obj);
  // The extra header words must lie inside the heap before the size word is read.
  if ((type == HeaderClass && obj < heapBase + 4) || (type == HeaderSizeAndClass && obj < heapBase + 8))
    return "class header word has wrong type";
  if (uint64_t(obj) + objectByteSize(obj) >= spaceEnd) return "oop size would make it extend beyond the end of memory";
  if (type == HeaderFree) return "oop is a free chunk, not an object";
  if (type == HeaderShort && compactIndexOf(obj) == 0) return "cannot have zero compact class field in a short header";
  if (type == HeaderClass && (longAt(obj - 4) & HeaderTypeMask) != HeaderClass) return "class header word has wrong type";
  if (type == HeaderSizeAndClass &&
      ((longAt(obj - 4) & HeaderTypeMask) != 0 || (longAt(obj - 8) & HeaderTypeMask) != 0))
    return "class header word has wrong type";
  uint32_t format = formatBitsOf(obj);
  if (format == 5 || format == 7) return "oop has an unknown format type";
  if (baseHeader(obj) & ReservedBit) return "unused header bit 30 is set; should be zero";
  if (obj >= youngBase && (baseHeader(obj) & RootBit)) return "root bit is set in a young object";
  return nullptr;
}

// classOf without trusting the compact classes array.
static const char *checkedClassOf(oop obj, oop *cls) {
  uint32_t k = compactIndexOf(obj);
  if (k == 0) {
    *cls = longAt(obj - 4) & ~HeaderTypeMask;
    return nullptr;
  }
  oop compact = fieldCountOf(specialObjects) > CompactClasses ? splObj(CompactClasses) : nilOop;
  if (checkObject(compact) != nullptr || isSmallInt(compact) || !isPointers(compact) || fieldCountOf(compact) < k)
    return "compact class index has no entry in the compact classes array";
  *cls = fetchPointer(compact, k - 1);
  return nullptr;
}

const char *checkObjectAndClass(oop obj) {
  if (const char *bad = checkObject(obj)) return bad;
  if (isSmallInt(obj)) return nullptr;
  oop cls;
  if (const char *bad = checkedClassOf(obj, &cls)) return bad;
  if (isSmallInt(cls)) return "a SmallInteger is not a valid class or behavior";
  if (const char *bad = checkObject(cls)) return bad;
  if (!isPointers(cls) || fieldCountOf(cls) <= 2) return "a class (behavior) must be a pointers object of size >= 3";
  oop layout = fetchPointer(cls, ClassLayout);
  uint32_t format = formatBitsOf(obj);
  uint32_t classFormat = isSmallInt(layout) ? layoutFormat(layout & ~1u) : 0xFF;
  bool agree = isByteFormat(format) ? (format >> 2) == (classFormat >> 2) : format == classFormat;
  if (!agree) return "object and its class (behavior) formats differ";
  return nullptr;
}

void verifyObject(oop obj) {
  if (const char *bad = checkObject(obj)) fatalError(bad);
}

void verifyObjectAndClass(oop obj) {
  if (const char *bad = checkObjectAndClass(obj)) fatalError(bad);
}

// Walks every chunk from heapBase to spaceEnd: each object, its class and
// every pointer it holds must pass, and the walk must end on the sentinel.
const char *checkHeap(oop *badObject) {
  *badObject = 0;
  if (const char *bad = checkObject(specialObjects)) return *badObject = specialObjects, bad;
  uint32_t chunk = heapBase;
  while (chunk < spaceEnd) {
    oop obj = oopOfChunk(chunk);
    *badObject = obj;
    if (obj >= spaceEnd) return "chunk header runs past the end of memory";
    uint32_t size = objectByteSize(obj);
    if (size < 4 || (size & 3)) return "chunk has an impossible size";
    if (headerTypeOf(obj) != HeaderFree) {
      if (const char *bad = checkObjectAndClass(obj)) return bad;
      uint32_t live = liveFieldCountOf(obj);
      for (uint32_t i = 0; i < live; i++)
        if (const char *bad = checkObject(fetchPointer(obj, i))) return bad;
    }
    chunk = obj + size;
  }
  *badObject = 0;
  if (chunk != spaceEnd || longAt(spaceEnd) != SentinelWord) return "the walk does not end on the sentinel at spaceEnd";
  return nullptr;
}
