// Proxy slots that read and write objects, their fields and methods. A
// SmallInteger where an object is wanted, or a field index outside the
// object, fails the slot.
#include <cstring>

#include "interpreter/frames.h"
#include "objectmemory/collector.h"
#include "plugins/proxyslots.h"
#include "plugins/proxysupport.h"

namespace {

// Superclass chains of a damaged image may loop: walks stop after this many
// classes.
constexpr uint32_t LongestClassChain = 1u << 16;

// A class without that field answers nil, which ends the walks below without failing the slot.
oop superclassOf(oop cls) { return hasField(cls, ClassSuperclass) ? fetchPointer(cls, ClassSuperclass) : nilOop; }

// Class names carry no terminating zero, so the lengths are compared first and memcmp then reads
// exactly that many bytes. A malformed class or name simply does not match.
bool classIsNamed(oop cls, const char *name) {
  if (!isHeapObject(cls) || fieldCountOf(cls) <= ClassNameField) return false;
  oop className = fetchPointer(cls, ClassNameField);
  if (!isHeapObject(className) || !isBytes(className)) return false;
  size_t length = std::strlen(name);
  return byteCountOf(className) == length && std::memcmp(firstByteOf(className), name, length) == 0;
}

// Makes no check of its own: hasField must have accepted the index and object first.
uint32_t fieldOf(int32_t index, oop object) { return fetchPointer(object, static_cast<uint32_t>(index)); }

}  // namespace

// The address is that of the object's body at this moment. An operation that moves objects makes
// it stale, so it has to be fetched again afterwards.
void *proxyDataPointerOf(ProxyOop object) {
  if (!isHeapObject(object) || !isWordOrBytes(object)) return proxyFail<void *>();
  return firstByteOf(object);
}

// A SmallInteger has no body and answers 0 without failing. Byte objects give their exact length,
// others whole words: 6 bytes answer 6, three fields answer 12.
int32_t proxyDataByteSizeOf(ProxyOop object) {
  if (isSmallInt(object)) return 0;
  if (!isHeapObject(object)) return proxyFail<int32_t>();
  return static_cast<int32_t>(isBytes(object) ? byteCountOf(object) : 4 * fieldCountOf(object));
}

// Two things can fail: the index may lie outside the object, or the field's value may not be a
// word or byte object.
void *proxyFieldDataPointerOf(int32_t index, ProxyOop object) {
  if (!hasField(object, index)) return proxyFail<void *>();
  return proxyDataPointerOf(fieldOf(index, object));
}

ProxyOop proxyClassOf(ProxyOop value) {
  if (!isSmallInt(value) && !isHeapObject(value)) return proxyFail();
  return classOf(value);
}

double proxyFieldFloatOf(int32_t index, ProxyOop object) {
  if (!hasField(object, index)) return proxyFail(0.0);
  return proxyFloatOf(fieldOf(index, object));
}

int32_t proxyFieldSmallIntOf(int32_t index, ProxyOop object) {
  if (!hasField(object, index)) return proxyFail<int32_t>();
  oop value = fieldOf(index, object);
  if (!isSmallInt(value)) return proxyFail<int32_t>();
  return smallIntValue(value);
}

ProxyOop proxyFieldAt(int32_t index, ProxyOop object) {
  if (!hasField(object, index)) return proxyFail();
  return fieldOf(index, object);
}

// Accepts every object format, unlike proxyDataPointerOf, so the fields behind the pointer may be
// oops. Writing through it bypasses storePointer.
void *proxyFixedFieldsPointerOf(ProxyOop object) {
  if (!isHeapObject(object)) return proxyFail<void *>();
  return firstByteOf(object);
}

// Pointer formats other than 2 start their indexable part after the named
// fields (for 0 and 1 that is the end of the object).
void *proxyIndexedFieldsPointerOf(ProxyOop object) {
  if (!isHeapObject(object)) return proxyFail<void *>();
  uint32_t format = formatBitsOf(object);
  // With two named fields the indexable part begins 8 bytes into the body. Words, bytes and
  // FormatIndexable have no named fields to skip, so they begin at field 0.
  uint32_t first = isPointerFormat(format) && format != FormatIndexable ? namedFieldCountOf(object) : 0;
  return bytePointer(fieldAddress(object, first));
}

int32_t proxyMethodArgCountOf(ProxyOop method) {
  if (!isMethodObject(method)) return proxyFail<int32_t>();
  return static_cast<int32_t>(methodArgCount(method));
}

int32_t proxyMethodPrimitiveIndexOf(ProxyOop method) {
  if (!isMethodObject(method)) return proxyFail<int32_t>();
  return static_cast<int32_t>(headerPrimitive(methodHeaderOf(method)));
}

ProxyOop proxyMethodLiteralAt(int32_t index, ProxyOop method) {
  // The sign is tested before the cast, which would turn -1 into a huge index. The fields before
  // MethodFirstLiteral are not literals and are left out of the limit, so index 0 is the first
  // literal.
  if (!isMethodObject(method) || index < 0 || static_cast<uint32_t>(index) >= fieldCountOf(method) - MethodFirstLiteral)
    return proxyFail();
  return methodLiteral(method, static_cast<uint32_t>(index));
}

int32_t proxyMethodLiteralCountOf(ProxyOop method) {
  if (!isMethodObject(method)) return proxyFail<int32_t>();
  return static_cast<int32_t>(fieldCountOf(method) - MethodFirstLiteral);
}

// Goes back from a body address to its object, whose header is the 4 bytes in front: 0x1004 gives
// the oop 0x1000. The range test keeps the subtraction from wrapping and the cast from cutting off
// high bits. The pointer must be to the first field, not into the middle.
int32_t proxyElementCountAtPointer(const void *firstField) {
  uintptr_t address = reinterpret_cast<uintptr_t>(firstField);
  if (address < 4 || address > 0xFFFFFFFFu) return proxyFail<int32_t>();
  oop object = static_cast<oop>(address - 4);
  if (!isHeapObject(object) || !isWordOrBytes(object)) return proxyFail<int32_t>();
  return static_cast<int32_t>(isBytes(object) ? byteCountOf(object) : fieldCountOf(object));
}

// Counts elements where proxyDataByteSizeOf counts bytes: three words answer 3 here and 12 there.
// Named fields are included.
int32_t proxySlotCountOf(ProxyOop object) {
  if (isSmallInt(object)) return 0;
  if (!isHeapObject(object)) return proxyFail<int32_t>();
  return static_cast<int32_t>(isBytes(object) ? byteCountOf(object) : fieldCountOf(object));
}

int32_t proxyStoreSmallIntField(int32_t index, ProxyOop object, int32_t value) {
  if (!hasField(object, index) || !isIntegerValue(value)) return proxyFail<int32_t>();
  // The stored value is a SmallInteger and refers to no object, so the unchecked store will do;
  // proxyStoreField, which may store a reference, goes through storePointer.
  storePointerUnchecked(object, static_cast<uint32_t>(index), smallIntFor(value));
  return value;
}

ProxyOop proxyStoreField(int32_t index, ProxyOop object, ProxyOop value) {
  if (!hasField(object, index)) return proxyFail();
  storePointer(object, static_cast<uint32_t>(index), value);
  return value;
}

// Fails the slot when the field is missing, where superclassOf quietly answers nil.
ProxyOop proxySuperclassField(ProxyOop cls) {
  if (!hasField(cls, ClassSuperclass)) return proxyFail();
  return fetchPointer(cls, ClassSuperclass);
}

int32_t proxyIsKindOfClassNamed(ProxyOop value, const char *className) {
  if (!className || (!isSmallInt(value) && !isHeapObject(value))) return 0;
  oop cls = classOf(value);
  // Begins with the value's own class, so an instance of the named class itself counts. The walk
  // ends at nil or after 65536 classes, whichever comes first.
  for (uint32_t steps = 0; cls != nilOop && steps < LongestClassChain; steps++, cls = superclassOf(cls))
    if (classIsNamed(cls, className)) return 1;
  return 0;
}

// Looks at the value's own class only; an instance of a subclass answers 0.
int32_t proxyIsMemberOfClassNamed(ProxyOop value, const char *className) {
  if (!className || (!isSmallInt(value) && !isHeapObject(value))) return 0;
  return classIsNamed(classOf(value), className) ? 1 : 0;
}

// A class includes itself. Nil as other is answered before the walk, which stops at nil and so
// could never match it.
int32_t proxyIncludesBehavior(ProxyOop cls, ProxyOop other) {
  if (other == nilOop) return 1;
  for (uint32_t steps = 0; cls != nilOop && steps < LongestClassChain; steps++, cls = superclassOf(cls))
    if (cls == other) return 1;
  return 0;
}
