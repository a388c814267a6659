// Loading an image segment: the copies in the segment become heap objects
// where they lie. The segment comes from outside the image, so all of it is
// checked before anything is changed: the copies must tile the segment with
// headers the allocator could have written, every reference must name the
// start of a copy or a slot of the out-pointers Array, and every class must
// be a class whose layout agrees with its instance. A refused segment is
// left exactly as it was.
#include <algorithm>
#include <vector>

#include "objectmemory/collector.h"
#include "primitives/segments/segmentformat.h"
#include "primitives/segments/segmentrows.h"
#include "objectmemory/objectchecks.h"

namespace {

struct Copy {
  oop obj;
  uint32_t header;  // in this machine's byte order
  uint32_t size;    // base header and fields
};

struct Segment {
  oop segment, outPointers;
  uint32_t end;          // just past the last body word
  bool swapWords;        // written on a machine of the other byte order
  bool swapByteObjects;  // byte objects are in the other order still
  std::vector<Copy> copies;  // in address order
};

uint32_t wordAt(const Segment &g, uint32_t address) {
  uint32_t word = longAt(address);
  return g.swapWords ? byteSwapped(word) : word;
}

const Copy *copyAt(const Segment &g, uint32_t address) {
  auto it = std::lower_bound(g.copies.begin(), g.copies.end(), address,
                             [](const Copy &c, uint32_t a) { return c.obj < a; });
  return it != g.copies.end() && it->obj == address ? &*it : nullptr;
}

// The collector rebuilds a header's type from its size field and compact
// index, so a copy must carry the type the allocator would have given it.
uint32_t allocatorHeaderType(uint32_t header) {
  if ((header & SizeFieldMask) == 0) return HeaderSizeAndClass;
  return ((header >> CompactClassShift) & CompactClassMask) ? HeaderShort : HeaderClass;
}

bool headerAcceptable(const Segment &g, uint32_t chunk, oop obj, uint32_t header) {
  uint32_t type = header & HeaderTypeMask;
  if (type != allocatorHeaderType(header) || (wordAt(g, chunk) & HeaderTypeMask) != type) return false;
  if (type != HeaderShort && (wordAt(g, obj - 4) & HeaderTypeMask) != type) return false;
  uint32_t format = (header >> FormatShift) & FormatMask;
  if (format == 5 || format == 7 || format >= MethodFormat) return false;
  return (header & (MarkBit | RootBit | ReservedBit)) == 0;
}

// The copies must fill the body after the version word exactly.
bool parseCopies(Segment &g) {
  uint32_t chunk = g.segment + 8;
  while (chunk < g.end) {
    uint32_t type = wordAt(g, chunk) & HeaderTypeMask;
    if (type == HeaderFree) return false;
    uint32_t prefix = headerPrefixBytes(type);
    if (uint64_t(chunk) + prefix + 4 > g.end) return false;
    oop obj = chunk + prefix;
    uint32_t header = wordAt(g, obj);
    if (!headerAcceptable(g, chunk, obj, header)) return false;
    uint32_t size = type == HeaderSizeAndClass ? wordAt(g, chunk) & ~HeaderTypeMask : header & SizeFieldMask;
    if (size < 4 || uint64_t(obj) + size > g.end) return false;
    g.copies.push_back({obj, header, size});
    chunk = obj + size;
  }
  return chunk == g.end && !g.copies.empty();
}

// The object an encoded reference names; false when it names none.
bool decodeReference(const Segment &g, uint32_t value, oop *target) {
  if (isSmallInt(value)) {
    *target = value;
    return true;
  }
  if (value & 2) return false;
  if (value & OutPointerBit) {
    uint32_t offset = value & ~OutPointerBit;
    if (offset < 4 || (offset - 4) / 4 >= fieldCountOf(g.outPointers)) return false;
    *target = fetchPointer(g.outPointers, (offset - 4) / 4);
    return true;
  }
  uint64_t address = uint64_t(g.segment) + value;
  if (address >= g.end || copyAt(g, static_cast<uint32_t>(address)) == nullptr) return false;
  *target = static_cast<uint32_t>(address);
  return true;
}

uint32_t liveFieldsOfCopy(const Segment &g, const Copy &c) {
  if (!isPointerFormat((c.header >> FormatShift) & FormatMask)) return 0;
  uint32_t count = (c.size - 4) / 4;
  if (isStackChunkHeader(c.header) && count > 0) {
    oop top = wordAt(g, fieldAddress(c.obj, 0));
    uint32_t live = 4 + (isSmallInt(top) && smallIntValue(top) > 0 ? static_cast<uint32_t>(smallIntValue(top)) : 0);
    if (live < count) count = live;
  }
  return count;
}

bool compactClassAt(uint32_t k, oop *cls) {
  if (fieldCountOf(specialObjects) <= CompactClasses) return false;
  oop compact = splObj(CompactClasses);
  if (!isPointerObjectWith(compact, k)) return false;
  *cls = fetchPointer(compact, k - 1);
  return true;
}

// The format of cls's instances; false when cls is no class, or the class
// of compiled methods.
bool instanceFormatOf(const Segment &g, oop cls, uint32_t *format) {
  if (isSmallInt(cls) || cls == splObj(ClassCompiledMethod)) return false;
  const Copy *copy = copyAt(g, cls);
  uint32_t header = copy ? copy->header : baseHeader(cls);
  uint32_t size = copy ? copy->size : objectByteSize(cls);
  if (!isPointerFormat((header >> FormatShift) & FormatMask) || size < 16) return false;
  oop layout = copy ? wordAt(g, fieldAddress(cls, ClassLayout)) : fetchPointer(cls, ClassLayout);
  if (!isSmallInt(layout)) return false;
  *format = layoutFormat(layout & ~1u);
  return true;
}

bool formatsAgree(uint32_t format, uint32_t classFormat) {
  return isByteFormat(format) ? (format >> 2) == (classFormat >> 2) : format == classFormat;
}

bool copyValid(const Segment &g, const Copy &c) {
  oop cls = 0;
  if ((c.header & HeaderTypeMask) != HeaderShort &&
      !decodeReference(g, wordAt(g, c.obj - 4) & ~HeaderTypeMask, &cls))
    return false;
  uint32_t k = (c.header >> CompactClassShift) & CompactClassMask;
  if (k != 0 && !compactClassAt(k, &cls)) return false;
  uint32_t classFormat;
  if (!instanceFormatOf(g, cls, &classFormat) || !formatsAgree((c.header >> FormatShift) & FormatMask, classFormat))
    return false;
  uint32_t live = liveFieldsOfCopy(g, c);
  oop target;
  for (uint32_t i = 0; i < live; i++)
    if (!decodeReference(g, wordAt(g, fieldAddress(c.obj, i)), &target)) return false;
  return true;
}

// Reads the version word and decides which words need swapping.
bool readVersion(Segment &g) {
  uint32_t ours;
  if (!segmentVersionWord(&ours)) return false;
  uint32_t first = longAt(g.segment + 4);
  if ((first & SegmentVersionMask) == ImageFormatVersion)
    g.swapWords = false;
  else if ((byteSwapped(first) & SegmentVersionMask) == ImageFormatVersion)
    g.swapWords = true;
  else
    return false;
  g.swapByteObjects = wordAt(g, g.segment + 4) != ours;
  return true;
}

void swapWordsBetween(uint32_t start, uint32_t end) {
  for (uint32_t a = start; a < end; a += 4) longAtPut(a, byteSwapped(longAt(a)));
}

void bringToThisByteOrder(Segment &g) {
  if (g.swapWords) swapWordsBetween(g.segment + 4, g.end);
  g.swapWords = false;
  if (!g.swapByteObjects) return;
  for (const Copy &c : g.copies)
    if (isByteFormat((c.header >> FormatShift) & FormatMask)) swapWordsBetween(c.obj + 4, c.obj + c.size);
}

void translate(const Segment &g) {
  oop target = 0;
  for (const Copy &c : g.copies) {
    if ((c.header & HeaderTypeMask) != HeaderShort) {
      uint32_t classWord = longAt(c.obj - 4);
      decodeReference(g, classWord & ~HeaderTypeMask, &target);
      longAtPut(c.obj - 4, target | (classWord & HeaderTypeMask));
      storeCheck(c.obj, target);
    }
    uint32_t live = liveFieldsOfCopy(g, c);
    for (uint32_t i = 0; i < live; i++) {
      decodeReference(g, fetchPointer(c.obj, i), &target);
      storePointer(c.obj, i, target);
    }
  }
}

// The segment keeps only its version word; the copies follow it in the heap.
void shortenToVersionWord(oop segment) {
  if (headerTypeOf(segment) == HeaderSizeAndClass)
    longAtPut(segment - 8, 8 | HeaderSizeAndClass);
  else
    longAtPut(segment, (baseHeader(segment) & ~SizeFieldMask) | 8);
}

}  // namespace

void primitiveLoadImageSegment() {
  Segment g;
  g.segment = stackValue(1);
  g.outPointers = stackValue(0);
  if (isSmallInt(g.segment) || isSmallInt(g.outPointers) || formatBitsOf(g.segment) != FormatWords ||
      formatBitsOf(g.outPointers) != FormatIndexable || fieldCountOf(g.segment) < 1)
    return primFail();
  g.end = chunkEnd(g.segment);
  if (!readVersion(g) || !parseCopies(g)) return primFail();
  for (const Copy &c : g.copies)
    if (!copyValid(g, c)) return primFail();
  bringToThisByteOrder(g);
  translate(g);
  shortenToVersionWord(g.segment);
  popThenPush(3, g.copies.front().obj);
}
