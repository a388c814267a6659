// What the engine takes from a loaded image without checking it again: the
// special objects array's length, the classes it names and the pairs of the
// special selectors, and every class an object has, with its superclasses.
// An image that fails here is refused at load rather than crashing the first
// time the engine follows one of them.
#include <cstdio>
#include <unordered_set>

#include "objectmemory/objectchecks.h"

namespace {

struct ClassSlot {
  uint32_t index;
  bool required;  // the engine makes or sends to instances without asking
};

constexpr ClassSlot ClassSlots[] = {
    {ClassBitmap, false},         {ClassSmallInteger, false},  {ClassString, false},
    {ClassArray, true},           {ClassFloat, false},         {ClassContextHandle, false},
    {ClassClosure, true},         {ClassPoint, false},         {ClassLargePositiveInteger, false},
    {ClassMessage, true},         {ClassCompiledMethod, false}, {ClassSemaphore, false},
    {ClassCharacter, false},      {ClassByteArray, false},     {ClassStackChunk, false},
    {ClassLargeNegativeInteger, false},
};

// Superclass chains are followed this far; a longer one, or a cycle, is the
// lookup's to report when it runs.
constexpr uint32_t SuperclassSteps = 1000;

// A class the allocator and the method lookup can follow: its layout a
// SmallInteger, its superclass nil or an object, its method dictionary nil
// or an object.
bool isSoundClass(oop cls) {
  if (!isPointerObjectWith(cls, ClassLayout + 1) || !isSmallInt(fetchPointer(cls, ClassLayout))) return false;
  oop superclass = fetchPointer(cls, ClassSuperclass), methods = fetchPointer(cls, ClassMethodDictionary);
  return (superclass == nilOop || isPointerObject(superclass)) && (methods == nilOop || isPointerObject(methods));
}

bool isSoundClassChain(oop cls) {
  for (uint32_t step = 0; step < SuperclassSteps && cls != nilOop; step++) {
    if (!isSoundClass(cls)) return false;
    cls = fetchPointer(cls, ClassSuperclass);
  }
  return true;
}

const char *withNumber(const char *format, uint32_t number) {
  static char message[112];
  std::snprintf(message, sizeof message, format, number);
  return message;
}

}  // namespace

const char *checkSpecialObjects() {
  if (!isPointerObjectWith(specialObjects, SpecialObjectCount))
    return "Malformed image file: the special objects array is not an array of enough fields";
  for (const ClassSlot &slot : ClassSlots) {
    oop cls = splObj(slot.index);
    if ((cls != nilOop || slot.required) && !isSoundClassChain(cls))
      return withNumber("Malformed image file: special object %u is not a class", slot.index);
  }
  if (!isPointerObjectWith(splObj(SpecialSelectors), 2 * SpecialSelectorCount))
    return withNumber("Malformed image file: special object %u is not an array of the special selectors",
                      SpecialSelectors);
  return nullptr;
}

const char *checkClasses() {
  std::unordered_set<oop> sound;
  for (oop obj = firstHeapObject(); obj < freeChunk; obj = oopOfChunk(obj + objectByteSize(obj))) {
    if (headerTypeOf(obj) == HeaderFree) continue;
    oop cls = classOf(obj);
    if (sound.count(cls)) continue;
    if (!isSoundClassChain(cls))
      return withNumber("Malformed image file: the object at offset %u has a class that is not a class", obj - heapBase);
    sound.insert(cls);
  }
  return nullptr;
}
