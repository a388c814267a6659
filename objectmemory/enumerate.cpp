// Walking the objects in address order, garbage included.
#include "objectmemory/collector.h"

uint32_t fixedFieldsOfWeak(oop obj) {
  if (formatBitsOf(obj) != FormatWeak) fatalError("Called fixedFieldsOfWeak: with a non-weak oop");
  oop layout = fetchPointer(classOf(obj), ClassLayout);
  uint32_t fixed = isSmallInt(layout) ? layoutFixedFields(layout & ~1u) : 0;
  uint32_t fields = fieldCountOf(obj);
  return fixed < fields ? fixed : fields;
}

oop firstObject() {
  oop obj = firstHeapObject();
  if (obj < spaceEnd && headerTypeOf(obj) != HeaderFree) return obj;
  obj = obj < spaceEnd ? followingObject(obj) : 0;
  if (obj == 0) fatalError("heap is empty");
  return obj;
}

oop nextObject(oop obj) { return followingObject(obj); }

static oop nextInstanceFrom(oop obj, oop cls) {
  for (; obj != 0; obj = followingObject(obj))
    if (classOf(obj) == cls) return obj;
  return 0;
}

// nil means "nothing found" to the callers, so nil's class has no first instance.
oop firstInstanceOf(oop cls) {
  oop found = nextInstanceFrom(firstObject(), cls);
  return found == nilOop ? 0 : found;
}

oop nextInstanceAfter(oop obj) {
  if (isSmallInt(obj)) return 0;
  return nextInstanceFrom(followingObject(obj), classOf(obj));
}
