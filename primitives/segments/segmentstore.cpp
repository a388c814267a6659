// Storing an image segment: the objects that only the roots Array reaches are
// copied, breadth first, into a word object; references between them become
// offsets in the segment and references to the rest of the image become
// slots of the out-pointers Array. Nothing is allocated: the bookkeeping
// lives at the far end of the segment and in the upper half of the
// out-pointers Array, and the heap is left as it was whether or not the
// store succeeds.
#include <cstring>

#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "objectmemory/collectorphases.h"
#include "primitives/segments/segmentformat.h"
#include "primitives/segments/segmentrows.h"
#include "objectmemory/objectchecks.h"

namespace {

struct Store {
  oop segment, outPointers;
  uint32_t nextCopy;    // where the next copy's first header word goes
  uint32_t areaStart;   // copies end at or below it
  uint32_t maxRecords;  // objects the bookkeeping area can list
  uint32_t recordCount;
  uint32_t slotCapacity, slotCount;
  uint32_t saveField;   // first field of the out-pointers' header save area
  oop methodClass;
  bool methodCompact[CompactClassMask + 1];
};

// Record i: the object's address, then (past all addresses) its header.
uint32_t recordAddressSlot(const Store &s, uint32_t i) { return s.areaStart + 4 * i; }
uint32_t recordHeaderSlot(const Store &s, uint32_t i) { return s.areaStart + 4 * (s.maxRecords + i); }

bool hasThreeWordHeader(oop obj) { return headerTypeOf(obj) == HeaderSizeAndClass; }

bool argumentsValid(oop roots, oop segment, oop outPointers) {
  if (isSmallInt(roots) || isSmallInt(segment) || isSmallInt(outPointers)) return false;
  if (formatBitsOf(roots) != FormatIndexable || formatBitsOf(outPointers) != FormatIndexable) return false;
  if (formatBitsOf(segment) != FormatWords || fieldCountOf(segment) < 1) return false;
  // The out-pointers Array is written while the roots are read.
  return roots != outPointers && hasThreeWordHeader(segment) && hasThreeWordHeader(outPointers);
}

Store startStore(oop segment, oop outPointers) {
  Store s{};
  s.segment = segment;
  s.outPointers = outPointers;
  s.nextCopy = segment + 8;
  uint32_t size = objectByteSize(segment);
  uint32_t lastWord = segment + size - 4;
  s.areaStart = lastWord - 4 * (size >> 5);
  s.maxRecords = size >> 6;
  uint32_t half = fieldCountOf(outPointers) / 2;
  s.slotCapacity = half > 0 ? half - 1 : 0;
  s.saveField = half > 0 ? half - 1 : 0;
  s.methodClass = splObj(ClassCompiledMethod);
  oop compact = fieldCountOf(specialObjects) > CompactClasses ? splObj(CompactClasses) : nilOop;
  uint32_t compactCount = !isPointerObject(compact) ? 0 : fieldCountOf(compact);
  for (uint32_t k = 1; k <= CompactClassMask && k <= compactCount; k++)
    s.methodCompact[k] = fetchPointer(compact, k - 1) == s.methodClass;
  return s;
}

void setMark(oop obj, bool on) { longAtPut(obj, on ? baseHeader(obj) | MarkBit : baseHeader(obj) & ~MarkBit); }

void markRootsAndElements(oop roots, bool on) {
  setMark(roots, on);
  uint32_t count = fieldCountOf(roots);
  for (uint32_t i = 0; i < count; i++) {
    oop element = fetchPointer(roots, i);
    if (!isSmallInt(element)) setMark(element, on);
  }
}

// Marks what the rest of the image reaches. The roots and their elements
// are marked first so that the trace stops there, then unmarked again.
void markReachedFromOutside(oop roots) {
  markRootsAndElements(roots, true);
  if (!compilerActive) saveRegisters();  // the chunk's saved top must cover the arguments
  uint32_t savedYoungBase = youngBase, savedRootCount = youngRootCount;
  youngBase = heapBase;  // the whole heap counts
  youngRootCount = 0;    // the young roots are not roots of the image
  markPhase();
  youngBase = savedYoungBase;
  youngRootCount = savedRootCount;
  markRootsAndElements(roots, false);
}

bool isMethod(const Store &s, oop obj) {
  if (formatBitsOf(obj) >= MethodFormat) return true;
  uint32_t k = compactIndexOf(obj);
  if (k != 0) return s.methodCompact[k];
  return (longAt(obj - 4) & ~HeaderTypeMask) == s.methodClass;
}

void forward(oop obj, uint32_t encoded) { longAtPut(obj, encoded + ForwardedTag); }

bool addOutPointer(Store &s, oop obj, uint32_t *encoded) {
  if (s.slotCount >= s.slotCapacity) return false;
  uint32_t slot = s.slotCount++;
  storePointerUnchecked(s.outPointers, slot, obj);
  storePointerUnchecked(s.outPointers, s.saveField + slot, baseHeader(obj));
  *encoded = outPointerReference(slot);
  forward(obj, *encoded);
  return true;
}

// Copies obj with its extra header words after the last copy.
bool copyObject(Store &s, oop obj, uint32_t *encoded) {
  // Copying either argument would overwrite what the store is using.
  if (obj == s.segment || obj == s.outPointers || isMethod(s, obj)) return false;
  if (s.recordCount >= s.maxRecords) return false;
  uint32_t prefix = headerPrefixBytes(baseHeader(obj));
  uint64_t bytes = uint64_t(prefix) + objectByteSize(obj);
  if (s.nextCopy + bytes > s.areaStart) return false;
  std::memcpy(bytePointer(s.nextCopy), bytePointer(obj - prefix), static_cast<size_t>(bytes));
  oop copy = s.nextCopy + prefix;
  longAtPut(copy, baseHeader(copy) & ~(MarkBit | RootBit));
  s.nextCopy += static_cast<uint32_t>(bytes);
  longAtPut(recordAddressSlot(s, s.recordCount), obj);
  longAtPut(recordHeaderSlot(s, s.recordCount), baseHeader(obj));
  s.recordCount++;
  *encoded = copy - s.segment;
  forward(obj, *encoded);
  return true;
}

// The encoded reference for obj, handling obj first when it is new.
bool encode(Store &s, oop obj, uint32_t *encoded) {
  if (obj < heapBase || obj >= spaceEnd || (obj & 3)) return false;
  uint32_t header = baseHeader(obj);
  if ((header & HeaderTypeMask) == ForwardedTag) {
    *encoded = header & ~HeaderTypeMask;
    return true;
  }
  if (header & MarkBit) return addOutPointer(s, obj, encoded);
  return copyObject(s, obj, encoded);
}

// Encodes the class word and pointer fields of every copy; copies made on
// the way are appended and scanned in turn.
bool scanCopies(Store &s) {
  for (uint32_t chunk = s.segment + 8; chunk < s.nextCopy;) {
    oop copy = oopOfChunk(chunk);
    uint32_t header = baseHeader(copy);
    uint32_t encoded;
    if ((header & HeaderTypeMask) != HeaderShort) {
      uint32_t classWord = longAt(copy - 4);
      if (!encode(s, classWord & ~HeaderTypeMask, &encoded)) return false;
      longAtPut(copy - 4, encoded | (classWord & HeaderTypeMask));
    }
    uint32_t live = liveFieldCountWith(copy, header);
    for (uint32_t i = 0; i < live; i++) {
      oop value = fetchPointer(copy, i);
      if (isSmallInt(value)) continue;
      if (!encode(s, value, &encoded)) return false;
      storePointerUnchecked(copy, i, encoded);
    }
    chunk = copy + objectByteSizeWith(copy, header);
  }
  return true;
}

void restoreHeaders(const Store &s) {
  for (uint32_t i = 0; i < s.recordCount; i++) longAtPut(longAt(recordAddressSlot(s, i)), longAt(recordHeaderSlot(s, i)));
  for (uint32_t k = 0; k < s.slotCount; k++)
    longAtPut(fetchPointer(s.outPointers, k), fetchPointer(s.outPointers, s.saveField + k));
}

void clearAllMarks() {
  for (uint32_t chunk = heapBase; chunk < spaceEnd;) {
    oop obj = oopOfChunk(chunk);
    if (headerTypeOf(obj) != HeaderFree) longAtPut(obj, baseHeader(obj) & ~MarkBit);
    chunk = obj + objectByteSize(obj);
  }
}

void fillWithNil(oop array) {
  uint32_t count = fieldCountOf(array);
  for (uint32_t i = 0; i < count; i++) storePointerUnchecked(array, i, nilOop);
}

// obj ends at end; the rest becomes an unreferenced word object shaped
// like the segment, for the next collection to reclaim.
void cutAt(oop obj, uint32_t end, oop segment) {
  uint32_t restEnd = chunkEnd(obj);
  longAtPut(end, (restEnd - end - 8) | HeaderSizeAndClass);
  longAtPut(end + 4, longAt(segment - 4));
  longAtPut(end + 8, baseHeader(segment) & ~(MarkBit | RootBit));
  longAtPut(obj - 8, (end - obj) | HeaderSizeAndClass);
}

bool trim(const Store &s) {
  uint32_t slotsEnd = s.outPointers + 4 + 4 * s.slotCount;
  if (chunkEnd(s.outPointers) - slotsEnd < 12 || chunkEnd(s.segment) - s.nextCopy < 12) return false;
  cutAt(s.outPointers, slotsEnd, s.segment);
  cutAt(s.segment, s.nextCopy, s.segment);
  recordIfOld(s.outPointers);
  return true;
}

}  // namespace

void primitiveStoreImageSegment() {
  oop roots = stackValue(2), segment = stackValue(1), outPointers = stackValue(0);
  uint32_t version;
  if (!argumentsValid(roots, segment, outPointers) || !segmentVersionWord(&version)) return primFail();
  longAtPut(segment + 4, version);
  Store s = startStore(segment, outPointers);
  markReachedFromOutside(roots);
  uint32_t rootsReference;
  bool copied = s.maxRecords > 0 && copyObject(s, roots, &rootsReference) && scanCopies(s);
  restoreHeaders(s);
  clearAllMarks();
  if (!copied || !trim(s)) {
    fillWithNil(outPointers);
    return primFail();
  }
  pop(3);  // the receiver is the answer
}
