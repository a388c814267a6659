// The sweep: every chunk from youngBase up that is not marked becomes free
// space, runs of free space are merged, and the place where compaction is to
// start is chosen so that the forwarding table can hold the objects it moves.
#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "objectmemory/collectorphases.h"
#include "objectmemory/forwarding.h"

namespace {

// A referent below the weak object has been swept already: it is dead when
// its chunk reads as free. One above it has not: it is dead when unmarked.
bool isDeadReferent(oop referent, oop weakObject) {
  uint32_t header = baseHeader(referent);
  if (referent > weakObject) return !(header & MarkBit);
  if (referent == weakObject) return false;
  uint32_t type = header & HeaderTypeMask;
  if (type == HeaderFree) return true;
  return (longAt(referent - headerPrefixBytes(type)) & HeaderTypeMask) == HeaderFree;
}

}  // namespace

void clearDeadWeakRefs(oop weakObject) {
  uint32_t fields = fieldCountOf(weakObject);
  for (uint32_t i = fixedFieldsOfWeak(weakObject); i < fields; i++) {
    oop referent = fetchPointer(weakObject, i);
    if (isSmallInt(referent) || referent == nilOop || !isDeadReferent(referent, weakObject)) continue;
    storePointerUnchecked(weakObject, i, nilOop);
    checkCountdown = 0;
    finalizationPending++;
  }
}

void sweepPhase(bool singlePass) {
  cutDownFreeChunk();
  uint32_t entries = layForwardingTable(8, 8);
  uint32_t survivors = 0;
  uint32_t run = 0;  // start of the open run of free space, 0 when none
  bool sawFreeSpace = false;
  compactStart = 0;
  uint32_t chunk = youngBase;
  while (chunk < spaceEnd) {
    oop obj = oopOfChunk(chunk);
    uint32_t header = baseHeader(obj);
    uint32_t end = obj + objectByteSize(obj);
    if ((header & HeaderTypeMask) != HeaderFree && (header & MarkBit)) {
      longAtPut(obj, header & ~MarkBit);
      if (formatBitsOf(obj) == FormatWeak) clearDeadWeakRefs(obj);
      if (run) longAtPut(run, (chunk - run) | HeaderFree);
      // A single pass moves no more objects than the table holds: past that,
      // it starts late enough that the objects it moves still fit, just
      // before this survivor or at the next free run, so that the space it
      // frees joins the free chunk.
      if (++survivors > entries && singlePass) compactStart = run;
      run = 0;
    } else {
      // Each dead chunk reads as free from its first word on, so weak
      // objects further up can tell it is gone.
      longAtPut(chunk, (end - chunk) | HeaderFree);
      if (!run) {
        run = chunk;
        sawFreeSpace = true;
        if (!compactStart) compactStart = chunk;
      }
    }
    chunk = end;
  }
  if (chunk != spaceEnd) fatalError("sweep failed to find exact end of memory");
  if (!sawFreeSpace) fatalError("expected to find at least one free object");
  longAtPut(run, (spaceEnd - run) | HeaderFree);
  freeChunk = run;
  survivorCount = survivors;
}
