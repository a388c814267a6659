// Helpers for the collector tests: loading a writer heap with a chosen
// amount of room, a root table the test owns in an unused special object
// slot, and whole-heap checks written without any collector code.
#ifndef PLOVEX_TESTS_COLLECTORFIXTURE_H
#define PLOVEX_TESTS_COLLECTORFIXTURE_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "tests/objectmemory/imagefixture.h"

constexpr uint32_t RootTableIndex = 8;  // the VM never reads this special object slot

// Loads the writer's heap with `room` bytes beyond its data (at least the
// loader's minimum).
inline bool loadWithRoom(const HeapWriter &heap, uint32_t room) {
  uint32_t size = heap.dataSize() + std::max(room, ImageHeapSlack);
  ImageLoadResult result = loadBytes(imageBytes(heap, {}), size);
  return result.status == ImageLoaded;
}

inline oop loadedAddress(const HeapWriter &heap, oop written) { return written - heap.base() + heapBase; }
inline oop rootTable() { return splObj(RootTableIndex); }

inline std::string hexWord(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", word);
  return text;
}

// "" when the verifier passes, the chunk walk ends exactly on the sentinel
// and the last chunk is the free chunk reaching spaceEnd.
inline std::string heapSoundness() {
  oop bad = 0;
  if (const char *message = checkHeap(&bad)) return std::string("checkHeap: ") + message + " at " + hexWord(bad);
  uint32_t last = 0;
  oop chunk = firstHeapObject();
  for (; chunk < spaceEnd; chunk = followingChunk(chunk)) last = chunk;
  if (chunk != spaceEnd) return "the walk overshoots spaceEnd";
  if (longAt(spaceEnd) != SentinelWord) return "no sentinel at spaceEnd";
  if (last != freeChunk || headerTypeOf(freeChunk) != HeaderFree || objectByteSize(freeChunk) != spaceEnd - freeChunk)
    return "the free chunk is not the last chunk or does not reach spaceEnd";
  return "";
}

inline uint32_t heapObjectCount(uint32_t from = 0) {
  uint32_t count = 0;
  for (oop obj = firstHeapObject(); obj < spaceEnd; obj = followingChunk(obj))
    if (headerTypeOf(obj) != HeaderFree && obj >= from) count++;
  return count;
}

// Fixed fields from the class's layout word.
inline uint32_t fixedFieldsFromClass(oop obj) {
  oop layout = fetchPointer(classOf(obj), ClassLayout);
  return layoutFixedFields(layout & ~1u);
}

// Objects reachable from the collector's roots, counted by a walk of its
// own: roots keep every field, other weak objects only their fixed ones.
inline uint32_t strongReachableCount() {
  std::unordered_set<oop> seen;
  std::vector<oop> pending;
  auto push = [&](oop value) {
    if (value != 0 && !isSmallInt(value)) pending.push_back(value);
  };
  auto trace = [&](oop obj, bool root) {
    uint32_t live = liveFieldCountOf(obj);
    if (formatBitsOf(obj) == FormatWeak && !root) live = std::min(live, fixedFieldsFromClass(obj));
    for (uint32_t i = 0; i < live; i++) push(fetchPointer(obj, i));
    if (headerTypeOf(obj) != HeaderShort) push(classOf(obj));
  };
  std::vector<oop> roots = {specialObjects, vmProcess, vmStack, freeStackChunks, sendSelector,
                            foundMethod,    foundClass, lookupClass, sendReceiverClass};
  roots.insert(roots.end(), protectStack, protectStack + protectCount);
  for (oop root : roots)
    if (root != 0 && !isSmallInt(root) && seen.insert(root).second) trace(root, true);
  while (!pending.empty()) {
    oop obj = pending.back();
    pending.pop_back();
    if (seen.insert(obj).second) trace(obj, false);
  }
  return static_cast<uint32_t>(seen.size());
}

#endif
