// Floats without the general allocator: the header of a new Float is worked
// out once from the Float class and kept with it, so that the engine and the
// Float routines test and make Floats inline. The kept shape is checked
// against the class (which a collection may move and the image may reshape)
// before every use; when it does not match, the slow paths decide.
#ifndef PLOVEX_FLOATOBJECTS_H
#define PLOVEX_FLOATOBJECTS_H

#include <cstring>

#include "objectmemory/collector.h"

// The base header bits a Float has, hash and collector bits excluded: the
// header type, the size (12 bytes: header and two words), the format and the
// compact index. A non-compact Float also carries its class word.
constexpr uint32_t FloatHeaderMask =
    HeaderTypeMask | SizeFieldMask | (FormatMask << FormatShift) | (CompactClassMask << CompactClassShift);
constexpr uint32_t FloatObjectBytes = 12;

struct FloatShape {
  oop cls;              // the Float class it was made for, 0 for none
  oop layout;           // that class's layout word then
  uint32_t header;      // the masked base header of every such Float
  uint32_t classWords;  // 1 when a class word precedes the header, else 0
};
extern FloatShape floatShape;

// Makes floatShape describe the current Float class; false (shape unusable)
// when that class is not a two-word non-pointer one.
bool refreshFloatShape();

PLOVEX_INLINE bool floatShapeCurrent() {
  oop cls = splObj(ClassFloat);
  if (cls == floatShape.cls && fetchPointer(cls, ClassLayout) == floatShape.layout) return true;
  return refreshFloatShape();
}

// With a current shape: whether obj (not a SmallInteger) is a Float of it.
PLOVEX_INLINE bool hasFloatShape(oop obj) {
  if ((baseHeader(obj) & FloatHeaderMask) != floatShape.header) return false;
  return floatShape.classWords == 0 || (longAt(obj - 4) & ~HeaderTypeMask) == floatShape.cls;
}

// The two words hold the double's bits, most significant word first.
PLOVEX_INLINE double floatBitsOf(oop obj) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t pair;  // one load, which sees the two words swapped
  std::memcpy(&pair, wordPointer(fieldAddress(obj, 0)), sizeof pair);
  uint64_t bits = pair << 32 | pair >> 32;
#else
  uint64_t bits = uint64_t(fetchPointer(obj, 0)) << 32 | fetchPointer(obj, 1);
#endif
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// With a current shape: the value of a Float or SmallInteger operand; false
// for anything else.
PLOVEX_INLINE bool floatOperandValue(oop value, double *out) {
  if (isSmallInt(value)) {
    *out = static_cast<double>(smallIntValue(value));
    return true;
  }
  if (!hasFloatShape(value)) return false;
  *out = floatBitsOf(value);
  return true;
}

PLOVEX_INLINE uint32_t nextIdentityHash() {
  hashSeed = (hashSeed * 27181 + 13849) & 0xFFFF;
  return hashSeed & HashMask;
}

// With a current shape: a new Float by a bump of the free chunk, or 0 when
// that would need a collection or break the low-space reserve (the general
// allocator then does it). Never collects.
PLOVEX_INLINE oop newFloatInline(double value) {
  uint32_t chunkBytes = FloatObjectBytes + 4 * floatShape.classWords;
  if (allocCount >= allocsPerYoungGC || uint64_t(freeBytes()) < uint64_t(chunkBytes) + lowSpaceReserve + 4) return 0;
  uint32_t chunk = freeChunk;
  freeChunk += chunkBytes;
  longAtPut(freeChunk, (spaceEnd - freeChunk) | HeaderFree);
  allocCount++;
  oop obj = chunk + 4 * floatShape.classWords;
  if (floatShape.classWords) longAtPut(chunk, floatShape.cls | HeaderClass);
  longAtPut(obj, floatShape.header | (nextIdentityHash() << HashShift));
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  storePointerUnchecked(obj, 0, static_cast<uint32_t>(bits >> 32));
  storePointerUnchecked(obj, 1, static_cast<uint32_t>(bits));
  return obj;
}

#endif
