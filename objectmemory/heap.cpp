// Boundary pointers, field counts and the object walk.
#include "objectmemory/objectmemory.h"

uint32_t heapBase, youngBase, freeChunk, spaceEnd, heapLimit;
oop specialObjects, nilOop, falseOop, trueOop;
uint32_t hashSeed = 999;
uint32_t imageWindowSize, savedFullScreen, extraMemory;

// Fixed fields come from the class's layout word for the formats that mix
// fixed and indexable fields; a damaged layout can never claim more fields
// than the object has.
uint32_t namedFieldCountOf(oop obj) {
  uint32_t format = formatBitsOf(obj);
  uint32_t fields = fieldCountOf(obj);
  if (format <= FormatFixed) return fields;
  if (format != FormatFixedAndIndexable && format != FormatWeak) return 0;
  oop layout = fetchPointer(classOf(obj), ClassLayout);
  uint32_t fixed = isSmallInt(layout) ? layoutFixedFields(layout & ~1u) : 0;
  return fixed < fields ? fixed : fields;
}

uint32_t indexableCountOf(oop obj) {
  if (isStackChunk(obj)) return stackChunkSavedTop(obj);
  uint32_t format = formatBitsOf(obj);
  if (isByteFormat(format)) return byteCountOf(obj);
  if (format == FormatWords) return fieldCountOf(obj);
  return fieldCountOf(obj) - namedFieldCountOf(obj);
}

oop followingObject(oop obj) {
  for (oop next = followingChunk(obj); next < spaceEnd; next = followingChunk(next))
    if (headerTypeOf(next) != HeaderFree) return next;
  return 0;
}

// A named-primitive method keeps {module, function, 0, index} in its first
// literal; forgetting the binding makes the next call look it up again.
void forgetNamedPrimitiveBindings() {
  constexpr uint32_t NamedPrimitiveIndex = 117;
  if (fieldCountOf(specialObjects) <= ClassCompiledMethod) return;
  oop methodClass = splObj(ClassCompiledMethod), arrayClass = splObj(ClassArray);
  for (oop obj = firstHeapObject(); obj != 0; obj = followingObject(obj)) {
    if (headerTypeOf(obj) == HeaderFree || classOf(obj) != methodClass || fieldCountOf(obj) < 4) continue;
    oop header = fetchPointer(obj, 0);
    if (!isSmallInt(header) || ((header >> 1) & 0x7FF) != NamedPrimitiveIndex) continue;
    oop literal = fetchPointer(obj, 3);
    if (isSmallInt(literal) || classOf(literal) != arrayClass || fieldCountOf(literal) != 4) continue;
    storePointerUnchecked(literal, 2, smallIntFor(0));
    storePointerUnchecked(literal, 3, smallIntFor(0));
  }
}
