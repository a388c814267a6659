// Allocation, the store check and young roots, the protect stack, and the
// two collections (young region only, or the whole heap), with become, weak
// references and enumeration built on the same machinery.
#ifndef PLOVEX_COLLECTOR_H
#define PLOVEX_COLLECTOR_H

#include "objectmemory/objectmemory.h"

// ---- State and tunables (the VM parameters expose them) -------------------

constexpr uint32_t YoungRootsCapacity = 2500;
constexpr uint32_t ProtectStackCapacity = 256;

extern uint32_t allocCount;        // objects allocated since the last collection
extern uint32_t allocsPerYoungGC;  // 4000
extern uint32_t tenureThreshold;   // 2000
extern uint32_t lowSpaceReserve;   // bytes kept free beyond each allocation
extern uint32_t lowSpacePending;   // the reserve was broken
extern uint32_t survivorCount;     // objects that survived the last collection
extern uint32_t shrinkThreshold;   // 8 MB
extern uint32_t growHeadroom;      // 4 MB
extern uint32_t finalizationPending;

extern oop youngRoots[YoungRootsCapacity];
extern uint32_t youngRootCount;
extern oop protectStack[ProtectStackCapacity];
extern uint32_t protectCount;

// Statistics.
extern uint32_t fullGCCount, fullGCMs, youngGCCount, youngGCMs, tenureCount, rootOverflowCount;

// Start values of the counters and tunables, after loading an image.
void resetCollectorState();
void clearYoungRoots();

// ---- Allocation ----------------------------------------------------------

// No heap an oop can address holds a larger object (base header and fields);
// allocating one is fatal, so the primitives refuse it first.
constexpr uint64_t LargestObjectBytes = 0x7FFFFFF0;

// An instance of classOop with n indexable fields (bytes for byte formats),
// pointer fields nil and others 0. May collect: every oop the caller holds
// must be protected.
oop allocate(oop classOop, uint32_t indexableCount);
// The same, fields left as they are: the caller fills every one.
oop allocateUnfilled(oop classOop, uint32_t indexableCount);
// Fewer than 256 bytes (byteSize counts the base header), no indexable part,
// fields unfilled.
oop allocateSmall(oop classOop, uint32_t byteSize);

inline uint32_t freeBytes() { return spaceEnd - freeChunk; }
// Tries to make bytes free, collecting and growing as needed.
bool ensureFreeSpace(uint32_t bytes);

// ---- Stores --------------------------------------------------------------

void recordYoungRoot(oop obj);

// A young root is traced whole, except a large one: of an old object with
// at least LargeRootFields fields a young collection visits only the cards
// (CardBytes of the address space each) that a store of a young object has
// marked, so a big collection that keeps growing does not cost its whole
// size at every young collection. The table covers the 4 GiB an oop can
// address; the cards of a root are cleared with the roots.
constexpr uint32_t CardShift = 9;
constexpr uint32_t CardBytes = 1u << CardShift;
constexpr uint32_t LargeRootFields = 1024;
extern uint8_t cardTable[];
inline void markCard(uint32_t address) { cardTable[address >> CardShift] = 1; }
inline bool isLargeRoot(oop obj) { return fieldCountOf(obj) >= LargeRootFields; }
// Every card of a large object, for stores the check did not see one by one.
void markCardsOf(oop obj);

// For an old object that will be written without store checks (the running
// stack chunk, an Array filled in place): makes it a young root.
inline void recordIfOld(oop obj) {
  if (obj >= youngBase) return;
  if (isLargeRoot(obj)) markCardsOf(obj);
  if (!(baseHeader(obj) & RootBit)) recordYoungRoot(obj);
}
// After storing value into obj, where the field is not known.
inline void storeCheck(oop obj, oop value) {
  if (obj < youngBase && !isSmallInt(value) && value >= youngBase) recordIfOld(obj);
}
inline void storePointer(oop obj, uint32_t index, oop value) {
  storePointerUnchecked(obj, index, value);
  if (obj < youngBase && !isSmallInt(value) && value >= youngBase) {
    markCard(fieldAddress(obj, index));
    if (!(baseHeader(obj) & RootBit)) recordYoungRoot(obj);
  }
}

// ---- Protect stack -------------------------------------------------------

void protect(oop value);
oop unprotect();

// ---- Collections ---------------------------------------------------------

void collectYoung();
void collectAll();

// ---- Become, weak objects, enumeration -----------------------------------

// Exchanges (twoWay) or redirects the references to the elements of array1
// with those of array2. Answers false, changing nothing, for arrays that are
// not both exact Arrays of one size, hold SmallIntegers, name an object twice
// among the forwarded elements, or when the free space cannot hold the table.
bool become(oop array1, oop array2, bool twoWay);
void clearDeadWeakRefs(oop weakObject);
uint32_t fixedFieldsOfWeak(oop obj);

oop firstObject();                  // fatal on an empty heap
oop nextObject(oop obj);            // 0 after the last
oop firstInstanceOf(oop classOop);  // 0 when there is none
oop nextInstanceAfter(oop obj);     // 0 when there is none, or obj is a SmallInteger

#endif
