// Compaction: objects from compactStart slide down over the free space in
// front of them. Each pass forwards as many objects as the table in the free
// space holds, updates every reference, then moves them.
#include <cstring>

#include <initializer_list>

#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "objectmemory/collectorphases.h"
#include "objectmemory/forwarding.h"

namespace {

// The store check for an object whose header may sit in a forwarding entry.
void storeCheckMoving(oop obj, oop value) {
  if (obj >= youngBase || isSmallInt(value) || value < youngBase) return;
  uint32_t *header = headerSlotOf(obj);
  if ((*header & RootBit) || youngRootCount >= YoungRootsCapacity) return;
  *header |= RootBit;
  youngRoots[youngRootCount++] = obj;
}

// Live fields as marking sees them, except that every field of a weak object
// counts; then the class word.
void updateFieldsOf(oop obj) {
  uint32_t header = originalHeaderOf(obj);
  uint32_t fields = (header >> FormatShift & FormatMask) == FormatWeak
                        ? (objectByteSizeWith(obj, header) - 4) / 4
                        : liveFieldCountWith(obj, header);
  for (uint32_t i = 0; i < fields; i++) {
    oop value = fetchPointer(obj, i);
    if (!isForwarded(value)) continue;
    value = forwardedAddress(value);
    storePointerUnchecked(obj, i, value);
    storeCheckMoving(obj, value);
  }
  if ((header & HeaderTypeMask) == HeaderShort) return;
  uint32_t classWord = longAt(obj - 4);
  oop cls = classWord & ~HeaderTypeMask;
  if (!isForwarded(cls)) return;
  cls = forwardedAddress(cls);
  longAtPut(obj - 4, cls | (classWord & HeaderTypeMask));
  storeCheckMoving(obj, cls);
}

// A large old root holds young objects only in its marked cards; its class
// word is checked as for any root.
void updateLargeRootFields(oop obj) {
  uint32_t header = originalHeaderOf(obj);
  uint32_t first = fieldAddress(obj, 0), end = fieldAddress(obj, liveFieldCountWith(obj, header));
  for (uint32_t card = first >> CardShift, last = (end - 1) >> CardShift; card <= last; card++) {
    if (!cardTable[card]) continue;
    uint32_t from = card << CardShift, to = from + CardBytes;
    for (uint32_t field = from < first ? first : from; field < to && field < end; field += 4) {
      oop value = longAt(field);
      if (isForwarded(value)) longAtPut(field, forwardedAddress(value));
    }
  }
  if ((header & HeaderTypeMask) == HeaderShort) return;
  uint32_t classWord = longAt(obj - 4);
  oop cls = classWord & ~HeaderTypeMask;
  if (isForwarded(cls)) longAtPut(obj - 4, forwardedAddress(cls) | (classWord & HeaderTypeMask));
}

inline uint32_t chunkEndOf(oop obj) { return obj + objectByteSizeWith(obj, originalHeaderOf(obj)); }

void remapRegister(oop &reg) { reg = remapped(reg); }

}  // namespace

void updatePointers(uint32_t regionStart) {
  if (compilerActive) callCompilerHook(HookUpdatePointers, regionStart, spaceEnd);
  for (oop *reg : {&nilOop, &falseOop, &trueOop, &specialObjects}) remapRegister(*reg);
  if (!compilerActive)
    for (oop *reg : {&vmProcess, &vmStack, &freeStackChunks}) remapRegister(*reg);
  for (oop *reg : {&sendSelector, &foundMethod, &foundClass, &lookupClass, &sendReceiverClass}) remapRegister(*reg);
  for (uint32_t i = 0; i < protectCount; i++) remapRegister(protectStack[i]);
  invalidateMethodCacheRegion(regionStart, spaceEnd);
  clearIndexCache();
  // Entries may be appended while updating; they are all below the region.
  for (uint32_t i = 0, roots = youngRootCount; i < roots; i++) {
    oop root = youngRoots[i];
    if (root >= regionStart) continue;
    if (regionStart == youngBase && isLargeRoot(root))
      updateLargeRootFields(root);
    else
      updateFieldsOf(root);
  }
  for (uint32_t chunk = regionStart; chunk < spaceEnd;) {
    oop obj = oopOfChunk(chunk);
    if ((baseHeader(obj) & HeaderTypeMask) == HeaderFree) {
      chunk = chunkEnd(obj);
      continue;
    }
    updateFieldsOf(obj);
    chunk = chunkEndOf(obj);
  }
}

void compactionPass() {
  cutDownFreeChunk();
  layForwardingTable(8, 8);
  // Forward each object to its place below the free space seen so far.
  uint32_t free = 0;
  passEnd = spaceEnd;
  for (uint32_t chunk = compactStart; chunk < spaceEnd;) {
    oop obj = oopOfChunk(chunk);
    uint32_t end = chunkEnd(obj);
    if (headerTypeOf(obj) == HeaderFree) {
      free += end - chunk;
    } else if (forwardNext > forwardLimit) {
      passEnd = chunk;
      break;
    } else {
      forwardObject(obj, obj - free, 8);
    }
    chunk = end;
  }
  updatePointers(youngBase);
  // Move: a destination never overlaps a later source.
  uint32_t destination = compactStart;
  bool moved = false;
  for (uint32_t chunk = compactStart; chunk < passEnd;) {
    oop obj = oopOfChunk(chunk);
    if (headerTypeOf(obj) == HeaderFree) {
      chunk = chunkEnd(obj);
      continue;
    }
    longAtPut(obj, originalHeaderOf(obj));
    uint32_t bytes = chunkEnd(obj) - chunk;
    std::memmove(wordPointer(destination), wordPointer(chunk), bytes);
    destination += bytes;
    chunk += bytes;
    moved = true;
  }
  if (moved) {
    longAtPut(destination, (passEnd - destination) | HeaderFree);
    compactStart = destination;
  } else if (passEnd != compactStart + (longAt(compactStart) & ~HeaderTypeMask)) {
    compactStart = freeChunk;
  }
  // A free chunk that reaches spaceEnd is the free chunk.
  if (compactStart + (longAt(compactStart) & ~HeaderTypeMask) >= spaceEnd) freeChunk = compactStart;
  layFreeChunk();
}
