// Helpers the storage primitives share: how the indexable part of an object
// is reached (the layout of an at-cache line), element reads and writes by
// access kind, the space check before a large allocation, and answering.
#ifndef PLOVEX_STORAGESUPPORT_H
#define PLOVEX_STORAGESUPPORT_H

#include <cstdint>

#include "primitives/primitives.h"

// An at-cache line: {object, indexable size, access kind, named fields}.
// The kind is the object's format, plus StringKind when the string
// primitives read and write it as Characters.
enum IndexLineWord : uint32_t { LineObject = 0, LineSize = 1, LineKind = 2, LineFixed = 3 };
constexpr uint32_t StringKind = 16;

struct IndexAccess {
  uint32_t size, kind, fixed;
};

// The access to obj (not a SmallInteger) as at: (or, with asString, the
// string primitives) sees it; false when the string primitives cannot use
// obj. A stack chunk counts up to its stack top.
bool indexAccessOf(oop obj, bool asString, IndexAccess *access);

// Element index (1..size) of obj. The read may allocate a large integer;
// both clear primOk for a value or element they cannot carry.
oop readElement(oop obj, const IndexAccess &access, uint32_t index);
// Stores into a pointer field as a primitive may: a store that would leave
// the engine a frame it cannot run, or change the code of a method that may
// be running, fails the primitive instead.
void storeField(oop obj, uint32_t index, oop value);
void writeElement(oop obj, const IndexAccess &access, uint32_t index, oop value);

// The running chunk keeps its stack top in vmSP: write it into the chunk
// before anyone counts the chunk's slots.
void noteLiveStackTop(oop obj);
// The fields of a pointer object a primitive may read: every field, but of
// a stack chunk only those up to its top, the ones the collector traces.
uint32_t readableFieldCountOf(oop obj);

// The free chunk holds the reserve, a margin for headers and fixed fields,
// and bytes more, after collecting or growing if needed.
bool hasRoomFor(uint64_t bytes);

// The oop as a SmallInteger value, when it is one.
inline bool smallIntArgument(oop value, int32_t *out) {
  if (!isSmallInt(value)) return false;
  *out = smallIntValue(value);
  return true;
}

// Replaces the receiver and arguments by the result.
inline void answer(oop result) { popThenPush(static_cast<uint32_t>(sendArgCount) + 1, result); }
inline oop booleanOop(bool value) { return value ? trueOop : falseOop; }

#endif
