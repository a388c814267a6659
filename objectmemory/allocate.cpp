// Allocation: a pointer bump through the free chunk. The header comes from
// the class's layout word; the hash from the seed every allocation advances.
#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "objectmemory/floatobjects.h"

FloatShape floatShape;

namespace {

struct Shape {
  uint32_t header;       // the base header without its type bits
  uint32_t totalBytes;   // base header and fields
  uint32_t headerWords;  // 1, 2 or 3
};

Shape shapeFor(oop cls, uint32_t indexableCount) {
  oop layoutWord = fetchPointer(cls, ClassLayout);
  uint32_t L = isSmallInt(layoutWord) ? layoutWord & ~1u : 0;
  uint32_t header = (L & 0x1FFFF) | (nextIdentityHash() << HashShift);
  uint64_t indexableBytes;
  if (L & (8u << FormatShift)) {  // bytes: the format counts the unused ones
    header |= ((0u - indexableCount) & 3) << FormatShift;
    indexableBytes = (uint64_t(indexableCount) + 3) & ~3ull;
  } else {
    indexableBytes = uint64_t(indexableCount) * 4;
  }
  uint64_t total = indexableBytes + layoutFixedBytes(L);
  if (total > LargestObjectBytes) fatalError("out of memory");
  Shape shape;
  shape.totalBytes = static_cast<uint32_t>(total);
  header &= ~SizeFieldMask;
  if (total < 256) header |= shape.totalBytes;
  shape.header = header;
  shape.headerWords = total >= 256 ? 3 : ((header >> CompactClassShift) & CompactClassMask) ? 1 : 2;
  return shape;
}

// Takes the start of the free chunk for an object of that shape, collecting
// and growing first when needed; answers the oop with its headers written.
oop place(oop cls, const Shape &shape) {
  bool classWord = shape.headerWords > 1;
  if (classWord) protect(cls);
  if (allocCount >= allocsPerYoungGC) collectYoung();
  uint64_t chunkBytes = uint64_t(shape.totalBytes) + 4 * (shape.headerWords - 1);
  uint64_t need = chunkBytes + lowSpaceReserve + 4;
  if (freeBytes() < need && (need > 0xFFFFFFFFu || !ensureFreeSpace(static_cast<uint32_t>(need)))) {
    lowSpacePending = 1;
    lowSpaceReserve = 0;
    checkCountdown = 0;
  }
  if (freeBytes() < chunkBytes + 4) fatalError("out of memory");
  uint32_t chunk = freeChunk;
  freeChunk += static_cast<uint32_t>(chunkBytes);
  longAtPut(freeChunk, (spaceEnd - freeChunk) | HeaderFree);
  allocCount++;
  if (classWord) cls = unprotect();
  oop obj = chunk + 4 * (shape.headerWords - 1);
  switch (shape.headerWords) {
    case 3:
      longAtPut(chunk, shape.totalBytes | HeaderSizeAndClass);
      longAtPut(chunk + 4, cls | HeaderSizeAndClass);
      longAtPut(obj, shape.header | HeaderSizeAndClass);
      break;
    case 2:
      longAtPut(chunk, cls | HeaderClass);
      longAtPut(obj, shape.header | HeaderClass);
      break;
    default:
      longAtPut(obj, shape.header | HeaderShort);
  }
  return obj;
}

void fill(oop obj, uint32_t totalBytes) {
  uint32_t value = isPointers(obj) ? nilOop : 0;
  for (uint32_t *p = wordPointer(obj + 4), *end = wordPointer(obj + totalBytes); p < end; p++) *p = value;
}

}  // namespace

oop allocateUnfilled(oop cls, uint32_t indexableCount) { return place(cls, shapeFor(cls, indexableCount)); }

oop allocate(oop cls, uint32_t indexableCount) {
  Shape shape = shapeFor(cls, indexableCount);
  oop obj = place(cls, shape);
  fill(obj, shape.totalBytes);
  return obj;
}

oop allocateSmall(oop cls, uint32_t byteSize) {
  Shape shape = shapeFor(cls, 0);
  shape.header = (shape.header & ~SizeFieldMask) | (byteSize & SizeFieldMask);
  shape.totalBytes = byteSize & SizeFieldMask;
  shape.headerWords = ((shape.header >> CompactClassShift) & CompactClassMask) ? 1 : 2;
  return place(cls, shape);
}

bool refreshFloatShape() {
  floatShape.cls = 0;
  oop cls = splObj(ClassFloat);
  if (isSmallInt(cls) || !isPointers(cls) || fieldCountOf(cls) <= ClassLayout) return false;
  oop layout = fetchPointer(cls, ClassLayout);
  if (!isSmallInt(layout)) return false;
  uint32_t L = layout & ~1u;
  uint32_t format = layoutFormat(L), compactIndex = layoutCompactIndex(L);
  if (isPointerFormat(format) || isByteFormat(format)) return false;
  // A compact index must name this class, or its instances would not be Floats.
  if (compactIndex != 0) {
    oop compact = splObj(CompactClasses);
    if (isSmallInt(compact) || !isPointers(compact) || compactIndex > fieldCountOf(compact) ||
        fetchPointer(compact, compactIndex - 1) != cls)
      return false;
  }
  // As allocateSmall makes them: the layout's low bits with the size replaced.
  floatShape.header = ((L & 0x1FFFF) & ~SizeFieldMask) | FloatObjectBytes | (compactIndex ? HeaderShort : HeaderClass);
  floatShape.classWords = compactIndex ? 0 : 1;
  floatShape.layout = layout;
  floatShape.cls = cls;
  return true;
}
