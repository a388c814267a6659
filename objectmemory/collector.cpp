// Collector state, young roots, the protect stack, and the two collections
// put together from the phases: mark, sweep, compact; then tenure, grow or
// shrink.
#include "objectmemory/collector.h"

#include <cstring>

#include "interpreter/interpreter.h"
#include "objectmemory/collectorphases.h"
#include "objectmemory/forwarding.h"

uint32_t allocCount, allocsPerYoungGC, tenureThreshold, lowSpaceReserve, lowSpacePending;
uint32_t survivorCount, shrinkThreshold, growHeadroom, finalizationPending;
oop youngRoots[YoungRootsCapacity];
uint32_t youngRootCount;
oop protectStack[ProtectStackCapacity];
uint32_t protectCount;
uint32_t fullGCCount, fullGCMs, youngGCCount, youngGCMs, tenureCount, rootOverflowCount;
uint32_t compactStart, passEnd, forwardNext, forwardLimit;

void resetCollectorState() {
  allocCount = 0;
  allocsPerYoungGC = 4000;
  tenureThreshold = 2000;
  lowSpaceReserve = 0;
  lowSpacePending = 0;
  shrinkThreshold = 0x800000;
  growHeadroom = 0x400000;
  finalizationPending = 0;
  protectCount = 0;
  fullGCCount = fullGCMs = youngGCCount = youngGCMs = tenureCount = rootOverflowCount = 0;
  youngRootCount = 0;  // entries of an earlier heap are not followed
}

uint8_t cardTable[(uint64_t(1) << 32) >> CardShift];

void markCardsOf(oop obj) {
  for (uint32_t card = obj >> CardShift, last = (chunkEnd(obj) - 1) >> CardShift; card <= last; card++)
    cardTable[card] = 1;
}

static void clearCardsOf(oop obj) {
  uint32_t first = obj >> CardShift, last = (chunkEnd(obj) - 1) >> CardShift;
  std::memset(cardTable + first, 0, last - first + 1);
}

void clearYoungRoots() {
  for (uint32_t i = 0; i < youngRootCount; i++) {
    oop root = youngRoots[i];
    longAtPut(root, baseHeader(root) & ~RootBit);
    if (isLargeRoot(root)) clearCardsOf(root);
  }
  youngRootCount = 0;
}

// A full table records nothing more: the next young collection is a full one.
void recordYoungRoot(oop obj) {
  if (youngRootCount >= YoungRootsCapacity) return;
  longAtPut(obj, baseHeader(obj) | RootBit);
  youngRoots[youngRootCount++] = obj;
}

void protect(oop value) {
  if (protectCount >= ProtectStackCapacity) fatalError("protect stack overflow");
  protectStack[protectCount++] = value;
}

oop unprotect() {
  if (protectCount == 0) fatalError("protect stack underflow");
  return protectStack[--protectCount];
}

// ---- Free space ----------------------------------------------------------

void layFreeChunk() {
  uint32_t reserve = survivorCount & ~3u;
  if (heapLimit - freeChunk < reserve + 4) reserve = (heapLimit - freeChunk - 4) & ~3u;
  spaceEnd = heapLimit - reserve;
  longAtPut(freeChunk, (spaceEnd - freeChunk) | HeaderFree);
  longAtPut(spaceEnd, SentinelWord);
}

// The objects a collection freed without moving anything lay at and above
// the free chunk, where the next ones are made: the caches must not answer
// for them.
static void forgetFreedObjects() {
  invalidateMethodCacheRegion(freeChunk, heapLimit);
  clearIndexCache();
}

void cutDownFreeChunk() {
  longAtPut(freeChunk, SentinelWord);
  spaceEnd = freeChunk + 4;
  longAtPut(spaceEnd, SentinelWord);
}

uint32_t layForwardingTable(uint32_t firstOffset, uint32_t entrySize) {
  forwardNext = ((spaceEnd + 11) & ~7u) + firstOffset;
  forwardLimit = heapLimit - entrySize;
  if (forwardNext > forwardLimit || heapLimit < entrySize) return 0;
  return (forwardLimit - forwardNext) / entrySize + 1;
}

uint32_t forwardObject(oop obj, oop target, uint32_t entrySize) {
  uint32_t entry = forwardNext;
  forwardNext += entrySize;
  uint32_t header = baseHeader(obj);
  longAtPut(entry, target);
  longAtPut(entry + 4, header);
  longAtPut(obj, (entry >> 1) | MarkBit | (header & HeaderTypeMask));
  return entry;
}

// The host answers the end unchanged when it cannot grow or shrink.
static bool moveHeapLimit(uintptr_t newEnd) {
  uint32_t newLimit = static_cast<uint32_t>(newEnd) - 24;
  if (newLimit == heapLimit) return false;
  heapLimit = newLimit & ~3u;
  return true;
}

static bool growHeap(uint32_t bytes) {
  if (!moveHeapLimit(hostGrowHeap(uintptr_t(heapLimit) + 24, bytes))) return false;
  layFreeChunk();
  return true;
}

// Keeps growHeadroom free; a headroom larger than the free space shrinks
// nothing.
static void shrinkIfRoomy() {
  if (freeBytes() <= shrinkThreshold || freeBytes() <= growHeadroom) return;
  if (moveHeapLimit(hostShrinkHeap(uintptr_t(heapLimit) + 24, freeBytes() - growHeadroom))) layFreeChunk();
}

bool ensureFreeSpace(uint32_t bytes) {
  collectYoung();
  if (freeBytes() >= bytes) return true;
  if (lowSpacePending) return false;
  collectAll();
  uint64_t wanted = uint64_t(bytes) + 15000;
  if (freeBytes() >= wanted) return true;
  // The new space also has to hold the survivor reserve that the free
  // chunk keeps below heapLimit.
  uint64_t least = uint64_t(bytes) + growHeadroom + (survivorCount & ~3u) - freeBytes();
  // A heap that fills up grows by a quarter of what it holds, so that a
  // program that keeps allocating meets a number of full collections that
  // grows with the logarithm of its heap, not with its size.
  uint64_t generous = least + (freeChunk - heapBase) / 4;
  if (!(generous <= 0xFFFFFFFFu && growHeap(static_cast<uint32_t>(generous))) && least <= 0xFFFFFFFFu)
    growHeap(static_cast<uint32_t>(least));
  return freeBytes() >= wanted;
}

// ---- Collections ---------------------------------------------------------

static void beforeCollection(uint32_t full) {
  if (compilerActive)
    callCompilerHook(HookBeforeCollection, full);
  else
    saveRegisters();
}

static void afterCollection() {
  if (compilerActive) {
    callCompilerHook(HookAfterCollection);
  } else {
    loadRegisters();
    // The running chunk takes stores without the store check.
    if (vmStack != 0 && !isSmallInt(vmStack)) recordIfOld(vmStack);
  }
  shrinkIfRoomy();
}

void collectYoung() {
  if (youngRootCount >= YoungRootsCapacity) {
    rootOverflowCount++;
    collectAll();
    return;
  }
  beforeCollection(0);
  uint32_t start = hostPreciseMillisecondClock();
  markPhase();
  sweepPhase(true);
  if (compactStart == freeChunk) {
    layFreeChunk();
    forgetFreedObjects();
  } else {
    compactionPass();
  }
  allocCount = 0;
  youngGCCount++;
  youngGCMs += (hostPreciseMillisecondClock() - start) & 0x3FFFFFFF;
  if (survivorCount > tenureThreshold) {
    tenureCount++;
    clearYoungRoots();
    youngBase = freeChunk;
  }
  afterCollection();
}

// Forwarding entries the free space above the cut-down free chunk offers.
static uint32_t forwardingEntriesAvailable() {
  uint64_t start = (uint64_t(freeChunk) + 15) & ~7ull;
  return heapLimit < start + 8 ? 0 : static_cast<uint32_t>((heapLimit - 8 - start) / 8);
}

void collectAll() {
  freeStackChunks = nilOop;
  beforeCollection(1);
  uint32_t start = hostPreciseMillisecondClock();
  clearYoungRoots();
  youngBase = heapBase;
  markPhase();
  // Compacted in as many passes as it takes, from the first free space on.
  sweepPhase(false);
  if (compactStart == freeChunk) {
    layFreeChunk();
    forgetFreedObjects();
  } else {
    uint32_t entries = forwardingEntriesAvailable();
    if (entries < survivorCount) growHeap((survivorCount - entries) * 8 + 80000);
    // A pass that cannot move anything (no entry fits) ends the compaction
    // instead of repeating forever; the heap stays sound with a hole.
    for (uint32_t previous = 0; compactStart < freeChunk && compactStart != previous;) {
      previous = compactStart;
      compactionPass();
    }
  }
  allocCount = 0;
  fullGCCount++;
  fullGCMs += (hostPreciseMillisecondClock() - start) & 0x3FFFFFFF;
  youngBase = freeChunk;
  afterCollection();
}
