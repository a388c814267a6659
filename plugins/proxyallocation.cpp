// Proxy slots that make objects or move them. A request the heap cannot
// meet fails the slot (answer 0) instead of ending the program.
#include <cstring>

#include "objectmemory/collector.h"
#include "plugins/proxyslots.h"
#include "plugins/proxysupport.h"

namespace {

constexpr uint64_t PointBytes = 12;
constexpr uint32_t PointFields = 2;

uint32_t layoutOf(oop cls) {
  oop word = fetchPointer(cls, ClassLayout);
  return isSmallInt(word) ? word & ~1u : 0;
}

bool isClassObject(oop cls) { return isHeapObject(cls) && isPointers(cls) && fieldCountOf(cls) > ClassLayout; }

// Bytes an instance with that many indexable elements takes, in 64 bits.
uint64_t instanceBytes(uint32_t layout, uint64_t count) {
  uint64_t indexable = isByteFormat(layoutFormat(layout)) ? (count + 3) & ~3ull : count * 4;
  return layoutFixedBytes(layout) + indexable;
}

// The indexable count that gives a copy of object the same shape when made
// from its class; false when the class cannot make such an object.
bool copyShape(oop object, oop cls, uint32_t *count) {
  uint32_t layout = layoutOf(cls);
  uint32_t format = formatBitsOf(object);
  uint32_t classFormat = layoutFormat(layout);
  bool sameKind = isByteFormat(format) ? isByteFormat(classFormat) : format == classFormat;
  if (!sameKind) return false;
  if (isByteFormat(format)) {
    *count = byteCountOf(object);
  } else {
    uint32_t fixed = layoutFixedFields(layout), fields = fieldCountOf(object);
    if (fields < fixed || (format <= FormatFixed && fields != fixed)) return false;
    *count = fields - fixed;
  }
  return instanceBytes(layout, *count) == objectByteSize(object);
}

}  // namespace

ProxyOop proxyInstantiateClassSized(ProxyOop cls, int32_t size) {
  if (!isClassObject(cls) || size < 0) return proxyFail();
  uint32_t layout = layoutOf(cls);
  if (layout == 0 || (layoutFormat(layout) <= FormatFixed && size != 0)) return proxyFail();
  protect(cls);
  bool room = roomForObject(instanceBytes(layout, static_cast<uint32_t>(size)));
  cls = unprotect();
  if (!room) return proxyFail();
  return allocate(cls, static_cast<uint32_t>(size));
}

// A copy with its own identity hash: the fields are copied, the header comes
// fresh from the class (clear mark and root bits, a new hash).
ProxyOop proxyCloneObject(ProxyOop object) {
  if (!isHeapObject(object)) return proxyFail();
  oop cls = classOf(object);
  uint32_t count;
  if (!isClassObject(cls) || !copyShape(object, cls, &count)) return proxyFail();
  protect(object);
  bool room = roomForObject(objectByteSize(object));
  object = unprotect();
  if (!room) return proxyFail();
  protect(object);
  oop copy = allocateUnfilled(classOf(object), count);
  object = unprotect();
  std::memcpy(firstByteOf(copy), firstByteOf(object), objectByteSize(object) - 4);
  return copy;
}

ProxyOop proxyNewPoint(int32_t x, int32_t y) {
  if (!isIntegerValue(x) || !isIntegerValue(y)) return proxyFail();
  oop cls = splObj(ClassPoint);
  if (!isClassObject(cls) || layoutFixedFields(layoutOf(cls)) < PointFields) return proxyFail();
  if (!roomForObject(PointBytes)) return proxyFail();
  oop point = allocate(splObj(ClassPoint), 0);
  storePointerUnchecked(point, 0, smallIntFor(x));
  storePointerUnchecked(point, 1, smallIntFor(y));
  return point;
}

int32_t proxyRemapPush(ProxyOop value) {
  if (protectCount >= ProtectStackCapacity) return proxyFail<int32_t>();
  protect(value);
  return 0;
}

ProxyOop proxyRemapPop() {
  if (protectCount == 0) return proxyFail();
  return unprotect();
}

int32_t proxyBecomeBoth(ProxyOop array1, ProxyOop array2) {
  if (!isHeapObject(array1) || !isHeapObject(array2) || !become(array1, array2, true)) return proxyFail<int32_t>();
  return 1;
}
