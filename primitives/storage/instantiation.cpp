// Making objects (new, new:, stack chunks, shallow copies), changing an
// object's class or a chunk's stack top, and become.
#include <cstring>

#include "interpreter/frames.h"
#include "interpreter/scheduler.h"
#include "interpreter/send.h"
#include "objectmemory/collector.h"
#include "primitives/storage/storagerows.h"
#include "primitives/storage/storagesupport.h"

namespace {

// The layout word of a class, without its tag, when cls is a class whose
// instances the allocator can lay out: a known format, and a compact index
// that names cls itself.
bool instanceLayoutOf(oop cls, uint32_t *layout) {
  if (!isPointerObjectWith(cls, ClassLayout + 1)) return false;
  oop word = fetchPointer(cls, ClassLayout);
  if (!isSmallInt(word)) return false;
  uint32_t L = word & ~1u;
  uint32_t format = layoutFormat(L);
  bool knownFormat = format <= FormatWeak || format == FormatWords || format == FormatBytes || format == FormatBytes + 4;
  if (!knownFormat) return false;
  uint32_t compact = layoutCompactIndex(L);
  if (compact != 0) {
    oop table = splObj(CompactClasses);
    if (!isPointerObjectWith(table, compact) ||
        fetchPointer(table, compact - 1) != cls)
      return false;
  }
  *layout = L;
  return true;
}

bool isClassWithLayout(oop cls) {
  uint32_t layout;
  return instanceLayoutOf(cls, &layout);
}

uint64_t indexableBytes(uint32_t layout, uint32_t size) {
  return isByteFormat(layoutFormat(layout)) ? uint64_t(size) : 4 * uint64_t(size);
}

// The header bits a copy must share with its original: everything but the
// hash, the collector's bits and the unused-byte count the allocator sets.
constexpr uint32_t ShapeBits = ~(MarkBit | RootBit | ReservedBit | (HashMask << HashShift));

bool isArrayObject(oop obj) { return !isSmallInt(obj) && classOf(obj) == splObj(ClassArray); }

void becomeWith(bool twoWay) {
  if (!isArrayObject(stackValue(1)) || !isArrayObject(stackValue(0))) return primFail();
  if (!become(stackValue(1), stackValue(0), twoWay)) return primFail();
  answer(stackValue(1));
}

}  // namespace

void primitiveNew() {
  if (!isClassWithLayout(stackValue(0)) || !hasRoomFor(0)) return primFail();
  answer(allocate(stackValue(0), 0));
}

void primitiveNewSized() {
  uint32_t layout;
  uint32_t size = positive32BitValueOf(stackValue(0));
  if (!primOk || !instanceLayoutOf(stackValue(1), &layout)) return primFail();
  if (layoutFormat(layout) <= FormatFixed && size != 0) return primFail();
  uint64_t bytes = indexableBytes(layout, size);
  if (layoutFixedBytes(layout) + bytes > LargestObjectBytes || !hasRoomFor(bytes)) return primFail();
  // The space check may have moved the class.
  answer(allocate(stackValue(1), size));
}

void primitiveNewStackChunk() {
  oop chunk = freeStackChunks;
  if (isStackChunkObject(chunk)) {
    freeStackChunks = fetchPointer(chunk, ChunkLink);
    storePointerUnchecked(chunk, ChunkLink, nilOop);
    return answer(chunk);
  }
  if (!isClassWithLayout(splObj(ClassStackChunk)) || !hasRoomFor(4 * uint64_t(stackChunkSlots))) return primFail();
  chunk = allocate(splObj(ClassStackChunk), stackChunkSlots);
  if (!isStackChunk(chunk) || fieldCountOf(chunk) <= ChunkFirstSlot) return primFail();
  storePointerUnchecked(chunk, ChunkSavedTop, smallIntFor(0));
  storePointerUnchecked(chunk, ChunkSavedFrame, smallIntFor(0));
  answer(chunk);
}

// The copy is laid out by the allocator from the class; an original whose
// header disagrees with its class's layout is refused rather than copied
// into a differently shaped object.
void primitiveShallowCopy() {
  oop original = stackValue(0);
  if (isSmallInt(original)) return primFail();
  uint32_t layout;
  oop cls = classOf(original);
  if (!instanceLayoutOf(cls, &layout)) return primFail();
  noteLiveStackTop(original);
  uint32_t bytes = objectByteSize(original);
  int64_t body = int64_t(bytes) - layoutFixedBytes(layout);
  if (isBytes(original)) body -= formatBitsOf(original) & 3;
  if (body < 0 || !hasRoomFor(bytes)) return primFail();
  uint32_t size = static_cast<uint32_t>(isBytes(original) ? body : body / 4);
  oop copy = allocate(classOf(stackValue(0)), size);
  original = stackValue(0);
  if (objectByteSize(copy) != objectByteSize(original) ||
      (baseHeader(copy) & ShapeBits) != (baseHeader(original) & ShapeBits))
    return primFail();
  std::memcpy(firstByteOf(copy), firstByteOf(original), objectByteSize(original) - 4);
  answer(copy);
}

// The argument's class takes over the receiver when both lay out their
// instances alike. Stack chunks neither change class nor come into being
// this way: the engine relies on what a chunk is.
void primitiveChangeClass() {
  oop receiver = stackValue(1), model = stackValue(0);
  if (isSmallInt(receiver) || isSmallInt(model)) return primFail();
  oop cls = classOf(model);
  uint32_t layout;
  if (!instanceLayoutOf(cls, &layout) || isStackChunk(receiver)) return primFail();
  uint32_t format = formatBitsOf(receiver), newFormat = layoutFormat(layout);
  bool sameFormat = isByteFormat(format) ? (format & ~3u) == newFormat : format == newFormat;
  if (!sameFormat) return primFail();
  if (format <= FormatFixed && layoutFixedBytes(layout) != objectByteSize(receiver)) return primFail();
  if ((format == FormatFixedAndIndexable || format == FormatWeak) && layoutFixedFields(layout) > fieldCountOf(receiver))
    return primFail();
  uint32_t compact = layoutCompactIndex(layout);
  if (compact == StackChunkCompactIndex && format == FormatFixedAndIndexable) return primFail();
  uint32_t header = baseHeader(receiver);
  if (headerTypeOf(receiver) == HeaderShort) {
    if (compact == 0) return primFail();
    longAtPut(receiver, (header & ~(CompactClassMask << CompactClassShift)) | (compact << CompactClassShift));
  } else {
    longAtPut(receiver, header & ~(CompactClassMask << CompactClassShift));
    longAtPut(receiver - 4, cls | (longAt(receiver - 4) & HeaderTypeMask));
    storeCheck(receiver, cls);
  }
  flushCache();
  clearIndexCache();
  answer(receiver);
}

// The running chunk keeps its top in vmSP: moving it from here would cut
// into live frames.
void primitiveSetStackTop() {
  oop chunk = stackValue(1);
  int32_t top;
  if (!isStackChunkObject(chunk) || chunk == vmStack || !smallIntArgument(stackValue(0), &top) || top < 0)
    return primFail();
  uint32_t lastSlot = fieldCountOf(chunk) - 1 - ChunkFirstSlot;
  uint32_t newTop = static_cast<uint32_t>(top);
  if (newTop > lastSlot) return primFail();
  for (uint32_t slot = stackChunkSavedTop(chunk) + 1; slot <= newTop; slot++) storePointerUnchecked(chunk, ChunkFirstSlot + slot, nilOop);
  storePointerUnchecked(chunk, ChunkSavedTop, smallIntFor(top));
  answer(chunk);
}

void primitiveBecomeForward() { becomeWith(false); }
void primitiveBecome() { becomeWith(true); }
