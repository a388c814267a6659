// Become: every reference to the elements of one Array is redirected to the
// elements of another (one-way) or the two sets are exchanged (two-way),
// through the forwarding machinery of compaction. Nothing moves; only
// references and identity hashes change.
#include <initializer_list>

#include "interpreter/frames.h"
#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "objectmemory/objectchecks.h"
#include "objectmemory/forwarding.h"

namespace {

constexpr uint32_t HashBits = HashMask << HashShift;

bool holdsOnlyObjects(oop array) {
  for (uint32_t i = 0, n = fieldCountOf(array); i < n; i++)
    if (isSmallInt(fetchPointer(array, i))) return false;
  return true;
}

// Marks the elements that will be forwarded: an object met twice would be
// forwarded twice and its header lost.
bool forwardsEachOnce(oop array1, oop array2, bool twoWay) {
  uint32_t n = fieldCountOf(array1), total = (twoWay ? 2 : 1) * n, marked = 0;
  auto element = [&](uint32_t k) { return fetchPointer(k < n ? array1 : array2, k % n); };
  for (; marked < total; marked++) {
    oop obj = element(marked);
    if (baseHeader(obj) & MarkBit) break;
    longAtPut(obj, baseHeader(obj) | MarkBit);
  }
  for (uint32_t k = 0; k < marked; k++) longAtPut(element(k), baseHeader(element(k)) & ~MarkBit);
  return marked == total;
}

bool allYoung(oop array1, oop array2) {
  if (array1 < youngBase || array2 < youngBase) return false;
  for (oop array : {array1, array2})
    for (uint32_t i = 0, n = fieldCountOf(array); i < n; i++)
      if (fetchPointer(array, i) < youngBase) return false;
  return true;
}

bool isElementOf(oop obj, oop array) {
  if (!isPointerObject(array)) return false;
  for (uint32_t i = 0, n = fieldCountOf(array); i < n; i++)
    if (fetchPointer(array, i) == obj) return true;
  return false;
}

// Objects the engine holds in registers or follows without a check: nil,
// true and false, the special objects and the compact classes, the
// scheduler and the running process, Array's superclasses up to the root,
// stack chunks and methods. Exchanging any of them would leave it running
// on something else.
bool isEngineObject(oop obj) {
  if (obj == nilOop || obj == falseOop || obj == trueOop || obj == specialObjects || obj == vmProcess ||
      isStackChunk(obj))
    return true;
  if (isElementOf(obj, specialObjects) || isElementOf(obj, splObj(CompactClasses))) return true;
  oop association = splObj(SchedulerAssociation);
  if (isPointerObject(association) && fieldCountOf(association) > 1 && obj == fetchPointer(association, 1))
    return true;
  oop cls = splObj(ClassArray);
  for (uint32_t depth = 0; depth < 1000 && cls != nilOop && isPointerObject(cls) && fieldCountOf(cls) > 0; depth++) {
    if (obj == cls) return true;
    cls = fetchPointer(cls, ClassSuperclass);
  }
  return classOf(obj) == splObj(ClassCompiledMethod);
}

bool holdsEngineObjects(oop array) {
  for (uint32_t i = 0, n = fieldCountOf(array); i < n; i++)
    if (isEngineObject(fetchPointer(array, i))) return true;
  return false;
}

// Whether a method's bytecodes are among the objects that would change:
// run while they carry the mark that forwardsEachOnce also uses.
bool changesBytecodes(oop array1, oop array2, bool twoWay) {
  uint32_t n = fieldCountOf(array1);
  auto mark = [&](bool on) {
    for (uint32_t k = 0; k < (twoWay ? 2 * n : n); k++) {
      oop obj = fetchPointer(k < n ? array1 : array2, k % n);
      longAtPut(obj, on ? baseHeader(obj) | MarkBit : baseHeader(obj) & ~MarkBit);
    }
  };
  mark(true);
  oop methodClass = splObj(ClassCompiledMethod);
  bool found = false;
  for (oop obj = firstHeapObject(); obj != 0 && !found; obj = followingObject(obj)) {
    if (!isPointers(obj) || fieldCountOf(obj) <= MethodBytecodes || classOf(obj) != methodClass) continue;
    oop bytecodes = fetchPointer(obj, MethodBytecodes);
    found = !isSmallInt(bytecodes) && (baseHeader(bytecodes) & MarkBit) != 0;
  }
  mark(false);
  return found;
}

inline uint32_t withHashOf(uint32_t header, uint32_t hashSource) {
  return (header & ~HashBits) | (hashSource & HashBits);
}

}  // namespace

bool become(oop array1, oop array2, bool twoWay) {
  if (!isExactArray(array1) || !isExactArray(array2)) return false;
  uint32_t n = fieldCountOf(array1);
  if (fieldCountOf(array2) != n || !holdsOnlyObjects(array1) || !holdsOnlyObjects(array2)) return false;
  if (!forwardsEachOnce(array1, array2, twoWay)) return false;
  if (holdsEngineObjects(array1) || (twoWay && holdsEngineObjects(array2))) return false;
  if (changesBytecodes(array1, array2, twoWay)) return false;

  // Two 8-byte entries per pair, or one 16-byte entry that also names the
  // forwarded object.
  uint32_t entrySize = twoWay ? 8 : 16;
  cutDownFreeChunk();
  uint32_t firstEntry = ((spaceEnd + 11) & ~7u) + entrySize;
  if (layForwardingTable(entrySize, entrySize) < (twoWay ? 2 * n : n)) {
    layFreeChunk();
    return false;
  }
  for (uint32_t i = n; i-- > 0;) {
    oop from = fetchPointer(array1, i), to = fetchPointer(array2, i);
    uint32_t entry = forwardObject(from, to, entrySize);
    if (twoWay)
      forwardObject(to, from, entrySize);
    else
      longAtPut(entry + 8, from);
  }
  uint32_t lastEntry = forwardNext;
  saveRegisters();
  updatePointers(allYoung(array1, array2) ? youngBase : heapBase);

  if (twoWay) {
    // Each pair: the entry of one object, then the entry of the other, whose
    // target is the first.
    for (uint32_t entry = firstEntry; entry < lastEntry; entry += 16) {
      oop first = longAt(entry + 8), second = longAt(entry);
      uint32_t firstHeader = longAt(entry + 4), secondHeader = longAt(entry + 12);
      longAtPut(first, withHashOf(firstHeader, secondHeader));
      longAtPut(second, withHashOf(secondHeader, firstHeader));
    }
  } else {
    for (uint32_t entry = firstEntry; entry < lastEntry; entry += 16) longAtPut(longAt(entry + 8), longAt(entry + 4));
    // The target answers the hash the references it now receives expect.
    for (uint32_t entry = firstEntry; entry < lastEntry; entry += 16) {
      oop target = longAt(entry);
      longAtPut(target, withHashOf(baseHeader(target), longAt(entry + 4)));
    }
  }
  layFreeChunk();
  loadRegisters();
  return true;
}
