// Marking by pointer reversal: the traversal keeps its path in the fields it
// followed, so it needs no stack. While an object is being traced its header
// type bits read 2, which no field value can (oops are aligned, SmallIntegers
// odd), so a scan running down the fields knows when it reaches the header.
#include <initializer_list>

#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "objectmemory/collectorphases.h"

namespace {

// The compact classes array may hold reversed pointers while it is traced:
// classes are read from a copy taken before marking.
oop compactClassCopy[CompactClassMask + 1];

void copyCompactClasses() {
  for (oop &cls : compactClassCopy) cls = nilOop;
  if (fieldCountOf(specialObjects) <= CompactClasses) return;
  oop compact = splObj(CompactClasses);
  if (isSmallInt(compact) || !isPointers(compact)) return;
  uint32_t count = fieldCountOf(compact);
  for (uint32_t k = 1; k <= CompactClassMask && k <= count; k++) compactClassCopy[k] = fetchPointer(compact, k - 1);
}

uint32_t weakFixedFieldCount(oop obj) {
  uint32_t k = compactIndexOf(obj);
  oop cls = k ? compactClassCopy[k] : longAt(obj - 4) & ~HeaderTypeMask;
  oop layout = fetchPointer(cls, ClassLayout);
  uint32_t fixed = isSmallInt(layout) ? layoutFixedFields(layout & ~1u) : 0;
  uint32_t fields = fieldCountOf(obj);
  return fixed < fields ? fixed : fields;
}

// A weak object's indexable fields are traced only when it is a root.
uint32_t tracedFieldCount(oop obj, bool root) {
  if (formatBitsOf(obj) == FormatWeak && !root) return weakFixedFieldCount(obj);
  return liveFieldCountOf(obj);
}

inline bool shouldEnter(oop value) {
  return !isSmallInt(value) && value >= youngBase && !(baseHeader(value) & MarkBit);
}

// Puts obj in the tracing state; answers where its scan starts: its last
// traced field, or its header when it has none.
uint32_t enter(oop obj, bool root, bool mark) {
  uint32_t last = obj + 4 * tracedFieldCount(obj, root);
  uint32_t header = baseHeader(obj);
  if (mark) header |= MarkBit;
  longAtPut(obj, (header & ~HeaderTypeMask) | HeaderFree);
  return last;
}

// The header type follows from the header, as the allocator chose it.
inline uint32_t rebuiltHeaderType(uint32_t header) {
  if ((header & SizeFieldMask) == 0) return HeaderSizeAndClass;
  return ((header >> CompactClassShift) & CompactClassMask) ? HeaderShort : HeaderClass;
}

constexpr uint32_t ThroughClassWord = 1;  // tag of a parent link kept in a class word

// Old roots are traced but not marked; every field of a root counts, weak
// ones included. An object reached from a card is traced as any other.
void traceRoot(oop root, bool asRoot = true) {
  if (root == 0 || isSmallInt(root)) return;
  bool young = root >= youngBase;
  if (young && (baseHeader(root) & MarkBit)) return;
  uint32_t scan = enter(root, asRoot, young);
  uint32_t parent = 0;
  for (;;) {
    uint32_t word = longAt(scan);
    if ((word & HeaderTypeMask) != HeaderFree) {  // a field
      if (shouldEnter(word)) {
        longAtPut(scan, parent);
        parent = scan;
        scan = enter(word, false, true);
      } else {
        scan -= 4;
      }
      continue;
    }
    // The scan reached the header: the fields are done, the class is next.
    oop obj = scan;
    uint32_t type = rebuiltHeaderType(word);
    longAtPut(obj, (word & ~HeaderTypeMask) | type);
    if (type != HeaderShort) {
      oop cls = longAt(obj - 4) & ~HeaderTypeMask;
      if (shouldEnter(cls)) {
        longAtPut(obj - 4, parent);
        parent = (obj - 4) | ThroughClassWord;
        scan = enter(cls, false, true);
        continue;
      }
    }
    // obj is done: climb back, restoring the links, to a parent with fields
    // left to scan.
    for (;;) {
      if (parent == 0) return;
      if (parent & ThroughClassWord) {
        uint32_t classWord = parent & ~ThroughClassWord;
        oop owner = classWord + 4;
        parent = longAt(classWord);
        longAtPut(classWord, obj | headerTypeOf(owner));
        obj = owner;  // its class was the last thing it had to trace
        continue;
      }
      uint32_t field = parent;
      parent = longAt(field);
      longAtPut(field, obj);
      scan = field - 4;
      break;
    }
  }
}

// A large old root of a young collection: the young objects its marked
// cards hold, and its class.
void traceLargeRoot(oop root) {
  uint32_t first = fieldAddress(root, 0), end = fieldAddress(root, liveFieldCountOf(root));
  for (uint32_t card = first >> CardShift, last = (end - 1) >> CardShift; card <= last; card++) {
    if (!cardTable[card]) continue;
    uint32_t from = card << CardShift, to = from + CardBytes;
    for (uint32_t field = from < first ? first : from; field < to && field < end; field += 4)
      if (shouldEnter(longAt(field))) traceRoot(longAt(field), false);
  }
  if (headerTypeOf(root) != HeaderShort && shouldEnter(longAt(root - 4) & ~HeaderTypeMask))
    traceRoot(longAt(root - 4) & ~HeaderTypeMask, false);
}

void traceYoungRoot(oop root) {
  if (root < youngBase && isLargeRoot(root))
    traceLargeRoot(root);
  else
    traceRoot(root);
}

}  // namespace

void markPhase() {
  copyCompactClasses();
  traceRoot(specialObjects);
  if (compilerActive) {
    callCompilerHook(HookMarkRoots);
  } else {
    traceRoot(vmProcess);
    traceRoot(vmStack);
    traceRoot(freeStackChunks);
  }
  for (oop reg : {sendSelector, foundMethod, foundClass, lookupClass, sendReceiverClass}) traceRoot(reg);
  for (uint32_t i = 0; i < protectCount; i++) traceRoot(protectStack[i]);
  for (uint32_t i = 0; i < youngRootCount; i++) traceYoungRoot(youngRoots[i]);
}
