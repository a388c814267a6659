// Elements of an object through its line of the index cache, as the at:
// and at:put: special sends read and write them.
#ifndef PLOVEX_INDEXELEMENTS_H
#define PLOVEX_INDEXELEMENTS_H

#include "objectmemory/collector.h"
#include "primitives/primitives.h"

namespace IndexElements {

// Elements by the access code of an index cache line: 0-4 pointers, 5-7
// words, 8-15 bytes, above that characters.
inline bool isPointerAccess(uint32_t code) { return code <= 4; }
inline bool isWordAccess(uint32_t code) { return code > 4 && code <= 7; }
inline bool isByteAccess(uint32_t code) { return code > 7 && code <= 15; }

// Element i (from 0) of a cached object, other than a word, which may need
// a new large integer: no call and no allocation.
PLOVEX_INLINE oop plainElement(oop receiver, uint32_t i, const uint32_t *entry) {
  uint32_t code = entry[2];
  if (isPointerAccess(code)) return fetchPointer(receiver, i + entry[3]);
  uint8_t byte = firstByteOf(receiver)[i];
  return isByteAccess(code) ? smallIntFor(byte) : fetchPointer(splObj(CharacterTable), byte);
}

// A word element; may allocate, so the registers must be saved around it.
inline oop wordElement(oop receiver, uint32_t i) {
  protect(receiver);
  oop value = positive32BitIntegerFor(fetchPointer(receiver, i));
  unprotect();
  return value;
}

// Stores value as element i (from 0) of a cached object; false, changing
// nothing, when the object cannot hold it.
PLOVEX_INLINE bool indexedWrite(oop receiver, uint32_t i, oop value, const uint32_t *entry) {
  uint32_t code = entry[2];
  if (isPointerAccess(code)) {
    storePointer(receiver, i + entry[3], value);
    return true;
  }
  if (isWordAccess(code)) {
    primOk = 1;
    uint32_t word = positive32BitValueOf(value);
    if (!primOk) return false;
    storePointerUnchecked(receiver, i, word);
    return true;
  }
  int32_t byte;
  if (isByteAccess(code)) {
    if (!isSmallInt(value)) return false;
    byte = smallIntValue(value);
  } else {
    if (isSmallInt(value) || classOf(value) != splObj(ClassCharacter) || fieldCountOf(value) < 1) return false;
    oop character = fetchPointer(value, 0);
    if (!isSmallInt(character)) return false;
    byte = smallIntValue(character);
  }
  if (byte < 0 || byte > 255) return false;
  firstByteOf(receiver)[i] = static_cast<uint8_t>(byte);
  return true;
}

}  // namespace IndexElements

#endif
