// Proxy slots for indexable elements, by the rule the at: and at:put:
// primitives follow: pointer formats hold oops after their named fields,
// words hold positive 32-bit values, bytes hold 0..255.
#include "objectmemory/collector.h"
#include "plugins/proxyslots.h"
#include "plugins/proxysupport.h"
#include "primitives/primitives.h"

namespace {

// A LargePositiveInteger of 4 bytes.
constexpr uint64_t LargeWordBytes = 8;

struct Indexable {
  uint32_t size;   // elements, 1-based access
  uint32_t fixed;  // named fields in front (pointer formats)
};

bool indexableOf(oop object, Indexable *shape) {
  if (!isHeapObject(object)) return false;
  noteRunningStackTop(object);
  uint32_t format = formatBitsOf(object);
  shape->fixed = isPointerFormat(format) ? namedFieldCountOf(object) : 0;
  shape->size = format <= FormatFixed ? 0 : indexableCountOf(object);
  // A damaged stack top never reaches past the chunk.
  if (isPointerFormat(format) && shape->size > fieldCountOf(object) - shape->fixed)
    shape->size = fieldCountOf(object) - shape->fixed;
  return true;
}

bool inRange(const Indexable &shape, int32_t index) {
  return index >= 1 && static_cast<uint32_t>(index) <= shape.size;
}

}  // namespace

ProxyOop proxyIndexedAt(ProxyOop object, int32_t index) {
  Indexable shape;
  if (!indexableOf(object, &shape) || !inRange(shape, index)) return proxyFail();
  uint32_t i = static_cast<uint32_t>(index) - 1;
  if (isPointers(object)) return fetchPointer(object, shape.fixed + i);
  if (isBytes(object)) return smallIntFor(firstByteOf(object)[i]);
  uint32_t word = fetchPointer(object, i);
  if (word > static_cast<uint32_t>(SmallIntegerMax) && !roomForObject(LargeWordBytes)) return proxyFail();
  return positive32BitIntegerFor(word);
}

ProxyOop proxyIndexedAtPut(ProxyOop object, int32_t index, ProxyOop value) {
  Indexable shape;
  if (!indexableOf(object, &shape) || !inRange(shape, index)) return proxyFail();
  uint32_t i = static_cast<uint32_t>(index) - 1;
  if (isPointers(object)) {
    storePointer(object, shape.fixed + i, value);
  } else if (isBytes(object)) {
    if (!isSmallInt(value) || value >= 512) return proxyFail();
    firstByteOf(object)[i] = static_cast<uint8_t>(smallIntValue(value));
  } else {
    int32_t wasOk = primOk;
    primOk = 1;
    uint32_t word = positive32BitValueOf(value);
    if (!primOk) return proxyFail();
    primOk = wasOk;
    storePointerUnchecked(object, i, word);
  }
  return value;
}

int32_t proxyIndexedSizeOf(ProxyOop object) {
  Indexable shape;
  if (!indexableOf(object, &shape)) return proxyFail<int32_t>();
  return static_cast<int32_t>(shape.size);
}
