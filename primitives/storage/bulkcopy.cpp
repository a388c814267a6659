// Loops over many elements at once: character scanning for text layout,
// replacing a range of elements, and filling a raw body with one value.
#include <cstdint>

#include "objectmemory/collector.h"
#include "primitives/storage/storagerows.h"
#include "primitives/storage/storagesupport.h"
#include "objectmemory/objectchecks.h"

namespace {

// ---- Scanning -------------------------------------------------------------

enum ScannerField : uint32_t { ScannerDestX = 0, ScannerLastIndex = 1, ScannerXTable = 2, ScannerMap = 3 };
constexpr uint32_t EndOfRunStop = 256;
constexpr uint32_t CrossedXStop = 257;

bool isArrayObject(oop obj) { return !isSmallInt(obj) && classOf(obj) == splObj(ClassArray) && isPointers(obj); }

struct Scan {
  oop scanner, source, stops, xTable, map;
  int32_t start, stop, rightX, kernDelta;
};

// Reads and checks the operands; false when any is unfit.
bool scanOperands(Scan *s) {
  oop kern = stackValue(0), right = stackValue(2), start = stackValue(5), stop = stackValue(4);
  if (!isSmallInt(kern) || !isSmallInt(right) || !isSmallInt(start) || !isSmallInt(stop)) return false;
  s->kernDelta = smallIntValue(kern);
  s->rightX = smallIntValue(right);
  s->start = smallIntValue(start);
  s->stop = smallIntValue(stop);
  s->stops = stackValue(1);
  s->source = stackValue(3);
  s->scanner = stackValue(6);
  if (!isArrayObject(s->stops) || fieldCountOf(s->stops) <= CrossedXStop) return false;
  if (isSmallInt(s->source) || !isBytes(s->source) || s->start <= 0 || s->stop <= 0 ||
      byteCountOf(s->source) < static_cast<uint32_t>(s->stop))
    return false;
  oop scanner = s->scanner;
  if (!isPointerObjectWith(scanner, ScannerMap + 1)) return false;
  if (!isSmallInt(fetchPointer(scanner, ScannerDestX)) || !isSmallInt(fetchPointer(scanner, ScannerLastIndex)))
    return false;
  s->xTable = fetchPointer(scanner, ScannerXTable);
  s->map = fetchPointer(scanner, ScannerMap);
  return isArrayObject(s->xTable) && isArrayObject(s->map) && fieldCountOf(s->map) == 256;
}

// Records where the scan stopped and answers the stop's entry.
void finishScan(const Scan &s, int64_t destX, int64_t lastIndex, uint32_t stopEntry) {
  if (destX < SmallIntegerMin || destX > SmallIntegerMax) return primFail();
  storePointerUnchecked(s.scanner, ScannerDestX, smallIntFor(static_cast<int32_t>(destX)));
  storePointerUnchecked(s.scanner, ScannerLastIndex, smallIntFor(static_cast<int32_t>(lastIndex)));
  answer(fetchPointer(s.stops, stopEntry));
}

// The width of glyph g from the x table, when the table holds it.
bool glyphWidth(const Scan &s, oop glyph, int64_t *width) {
  if (!isSmallInt(glyph) || smallIntValue(glyph) < 0) return false;
  uint32_t g = static_cast<uint32_t>(smallIntValue(glyph));
  if (uint64_t(g) + 2 > fieldCountOf(s.xTable)) return false;
  oop left = fetchPointer(s.xTable, g), right = fetchPointer(s.xTable, g + 1);
  if (!isSmallInt(left) || !isSmallInt(right)) return false;
  *width = int64_t(smallIntValue(right)) - smallIntValue(left);
  return true;
}

// ---- Replacing ------------------------------------------------------------

// Named fields and total elements (bytes for byte formats).
struct Extent {
  int64_t fixed, total;
};

Extent extentOf(oop obj) {
  if (isBytes(obj)) return {0, byteCountOf(obj)};
  if (!isPointers(obj)) return {0, fieldCountOf(obj)};
  return {namedFieldCountOf(obj), readableFieldCountOf(obj)};
}

bool formatsAgree(uint32_t target, uint32_t source) {
  if (isByteFormat(target)) return isByteFormat(source) && (target >= 12) == (source >= 12);
  return target == source;
}

}  // namespace

void primitiveScanCharacters() {
  Scan s;
  if (!scanOperands(&s)) return primFail();
  int64_t destX = smallIntValue(fetchPointer(s.scanner, ScannerDestX));
  const uint8_t *bytes = firstByteOf(s.source);
  for (int64_t index = s.start; index <= s.stop; index++) {
    uint8_t ch = bytes[index - 1];
    if (fetchPointer(s.stops, ch) != nilOop) return finishScan(s, destX, index, ch);
    int64_t width;
    if (!glyphWidth(s, fetchPointer(s.map, ch), &width)) return primFail();
    if (destX + width > s.rightX) return finishScan(s, destX, index, CrossedXStop);
    destX += width + s.kernDelta;
  }
  finishScan(s, destX, s.stop, EndOfRunStop);
}

// Elements start..stop of the receiver from the replacement, one at a time
// in increasing order, so an overlapping copy within one object repeats
// what it copied. Weak objects keep the store check too: their strong
// fields are traced like any other.
void primitiveReplaceFromToWithStartingAt() {
  oop target = stackValue(4), replacement = stackValue(1);
  oop startOop = stackValue(3), stopOop = stackValue(2), repStartOop = stackValue(0);
  if (isSmallInt(target) || isSmallInt(replacement) || !isSmallInt(startOop) || !isSmallInt(stopOop) ||
      !isSmallInt(repStartOop))
    return primFail();
  int64_t start = smallIntValue(startOop), stop = smallIntValue(stopOop), repStart = smallIntValue(repStartOop);
  Extent r = extentOf(target), s = extentOf(replacement);
  if (start <= 0 || stop < start || stop + r.fixed > r.total) return primFail();
  if (repStart <= 0 || s.total < stop + repStart + s.fixed - start) return primFail();
  // Frames are written one checked store at a time.
  if (isStackChunk(target)) return primFail();
  uint32_t format = formatBitsOf(target);
  if (!formatsAgree(format, formatBitsOf(replacement))) return primFail();
  uint32_t count = static_cast<uint32_t>(stop - start + 1);
  uint32_t to = static_cast<uint32_t>(r.fixed + start - 1), from = static_cast<uint32_t>(s.fixed + repStart - 1);
  if (isPointerFormat(format)) {
    for (uint32_t i = 0; i < count; i++) storePointer(target, to + i, fetchPointer(replacement, from + i));
  } else if (isByteFormat(format)) {
    uint8_t *dst = firstByteOf(target);
    const uint8_t *src = firstByteOf(replacement);
    for (uint32_t i = 0; i < count; i++) dst[to + i] = src[from + i];
  } else {
    for (uint32_t i = 0; i < count; i++) storePointerUnchecked(target, to + i, fetchPointer(replacement, from + i));
  }
  answer(target);
}

void primitiveConstantFill() {
  oop receiver = stackValue(1);
  uint32_t value = positive32BitValueOf(stackValue(0));
  if (!primOk || isSmallInt(receiver)) return primFail();
  uint32_t format = formatBitsOf(receiver);
  bool bytes = format >= FormatBytes && format < FormatBytes + 4;
  if (!(bytes || format == FormatWords) || (bytes && value > 255)) return primFail();
  uint32_t words = fieldCountOf(receiver);
  uint32_t word = bytes ? value * 0x01010101u : value;
  for (uint32_t i = 0; i < words; i++) storePointerUnchecked(receiver, i, word);
  answer(receiver);
}
