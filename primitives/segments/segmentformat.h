// What the segment store and load share: the version word, the encoding of
// references inside a segment, and the byte swap for segments written on a
// machine of the other byte order.
#ifndef PLOVEX_SEGMENTFORMAT_H
#define PLOVEX_SEGMENTFORMAT_H

#include "objectmemory/objectmemory.h"
#include "objectmemory/objectchecks.h"

constexpr uint32_t SegmentVersionMask = 0xFFFF;
// References to outside objects: this bit plus the slot's byte offset in the
// out-pointers Array.
constexpr uint32_t OutPointerBit = 0x80000000;
// A header of type 2 on an object marks it handled while a store runs.
constexpr uint32_t ForwardedTag = HeaderFree;

inline uint32_t byteSwapped(uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
}

// The version word this image writes: the format number, and the top byte
// of the first word of a byte object, which tells how this machine keeps
// the bytes of byte objects. False when that selector cannot show it.
inline bool segmentVersionWord(uint32_t *word) {
  if (fieldCountOf(specialObjects) <= SelectorDoesNotUnderstand) return false;
  oop selector = splObj(SelectorDoesNotUnderstand);
  if (!isByteObject(selector) || byteCountOf(selector) < 4) return false;
  *word = ImageFormatVersion | (longAt(selector + 4) & 0xFF000000u);
  return true;
}

inline uint32_t outPointerReference(uint32_t slot) { return OutPointerBit + 4 + 4 * slot; }

// Copies of compiled methods would carry code into another image: segments
// hold plain objects only. Format 12 and above is the method format.
constexpr uint32_t MethodFormat = 12;

#endif
