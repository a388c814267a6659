// The forwarding table that compaction and become lay out in the free space
// above spaceEnd. A forwarded object's base header is replaced by
// (entry address / 2) | MarkBit | its header type bits; entry word 0 is the
// new address, word 1 the base header as it was.
#ifndef PLOVEX_OBJECTMEMORY_FORWARDING_H
#define PLOVEX_OBJECTMEMORY_FORWARDING_H

#include "objectmemory/objectmemory.h"

extern uint32_t forwardNext;   // next free entry
extern uint32_t forwardLimit;  // last usable entry

// Outside a mark phase the mark bit means forwarded.
inline bool isForwarded(oop value) { return value != 0 && !isSmallInt(value) && (baseHeader(value) & MarkBit); }
inline uint32_t forwardingEntryOf(oop obj) { return (baseHeader(obj) & 0x7FFFFFFC) << 1; }
inline oop forwardedAddress(oop obj) { return longAt(forwardingEntryOf(obj)); }
inline oop remapped(oop value) { return isForwarded(value) ? forwardedAddress(value) : value; }
// Where the object's real base header is kept right now.
inline uint32_t *headerSlotOf(oop obj) {
  return isForwarded(obj) ? wordPointer(forwardingEntryOf(obj) + 4) : wordPointer(obj);
}
inline uint32_t originalHeaderOf(oop obj) { return *headerSlotOf(obj); }

// Cuts the free chunk down to 4 bytes, moving spaceEnd (and the sentinel)
// right after it, so the space above holds the table.
void cutDownFreeChunk();
// Entries of entrySize bytes, the first firstOffset bytes above
// ((spaceEnd + 11) rounded down to 8); answers how many fit.
uint32_t layForwardingTable(uint32_t firstOffset, uint32_t entrySize);
// Forwards obj through the next entry; answers that entry.
uint32_t forwardObject(oop obj, oop target, uint32_t entrySize);
// Replaces every reference to a forwarded object, in the registers, the
// roots and every object from regionStart to spaceEnd (young roots below
// regionStart too).
void updatePointers(uint32_t regionStart);

// The free chunk from freeChunk, with spaceEnd kept survivorCount bytes
// (rounded down to 4) below heapLimit, at least 4 bytes above freeChunk.
void layFreeChunk();

#endif
