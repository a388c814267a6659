// Number 117: the method's first literal names a module function, which is
// looked up once and then called through the external primitive table.
#include "primitives/externalcall.h"

#include <cstring>

#include "interpreter/frames.h"
#include "interpreter/send.h"
#include "objectmemory/collector.h"
#include "objectmemory/objectchecks.h"
#include "primitives/forwarding.h"
#include "primitives/oldnames.h"
#include "primitives/routines.h"

namespace {

NamedFunction externalPrimitives[ExternalPrimitiveCapacity];

// A name as a zero-terminated string; false when it cannot name anything:
// too long, or holding a zero byte the lookup would stop at.
struct Name {
  char text[MaxExternalNameLength + 1];
  uint32_t length;
};

bool nameOf(oop string, Name *name) {
  name->length = string == nilOop ? 0 : byteCountOf(string);
  if (name->length > MaxExternalNameLength) return false;
  if (name->length > 0) std::memcpy(name->text, firstByteOf(string), name->length);
  name->text[name->length] = 0;
  return std::strlen(name->text) == name->length;
}


// Literal 0 of foundMethod when it is an Array of exactly four elements.
oop externalCallRecord() {
  if (!isPointerObjectWith(foundMethod, MethodFirstLiteral + 1))
    return 0;
  oop record = methodLiteral(foundMethod, 0);
  if (isSmallInt(record) || classOf(record) != splObj(ClassArray) || !isPointers(record) ||
      fieldCountOf(record) != ExternalCallRecordSize)
    return 0;
  return record;
}

// A method with no module named may use an old function name.
void *lookUp(const Name &module, const Name &function) {
  void *address = nullptr;
  if (module.length == 0) {
    const OldName *renamed = findOldName(reinterpret_cast<const uint8_t *>(function.text), function.length);
    if (renamed) address = namedFunctionLookup(renamed->module, renamed->newName);
  }
  if (!address) address = namedFunctionLookup(module.text, function.text);
  return address;
}

// The position + 1 of the first free entry, now holding the function; 0
// when the table is full (the function is then called but not remembered).
int32_t remember(NamedFunction function) {
  for (uint32_t i = 0; i < ExternalPrimitiveCapacity; i++)
    if (!externalPrimitives[i]) {
      externalPrimitives[i] = function;
      return static_cast<int32_t>(i + 1);
    }
  return 0;
}

// Later sends of this selector to this class run the method's code at once.
void failWithoutPrimitive() {
  setCachedPrimitive(sendSelector, lookupClass, 0);
  primFail();
}

// Resolves the record's names; answers false (primOk cleared) when the
// record is malformed, else the function found (null when missing) with the
// record's index updated.
bool resolveRecord(oop record, NamedFunction *found) {
  storePointerUnchecked(record, RecordLookupFlag, smallIntFor(0));
  storePointerUnchecked(record, RecordIndex, smallIntFor(0));
  oop moduleName = fetchPointer(record, RecordModuleName);
  oop functionName = fetchPointer(record, RecordFunctionName);
  if ((moduleName != nilOop && !isByteObject(moduleName)) || !isByteObject(functionName)) {
    primFail();
    return false;
  }
  Name module, function;
  void *address = nullptr;
  if (nameOf(moduleName, &module) && nameOf(functionName, &function)) {
    // Loading a module may allocate and so move the record.
    protect(record);
    address = lookUp(module, function);
    record = unprotect();
  }
  *found = asNamedFunction(address);
  int32_t index = address ? remember(*found) : -1;
  storePointer(record, RecordIndex, smallIntFor(index));
  return true;
}

}  // namespace

NamedFunction externalPrimitiveAt(uint32_t index) {
  return index < ExternalPrimitiveCapacity ? externalPrimitives[index] : nullptr;
}

void flushExternalPrimitives() {
  for (NamedFunction &entry : externalPrimitives) entry = nullptr;
  flushForwardingCaches();
}

void primitiveExternalCall() {
  oop record = externalCallRecord();
  if (!record) return primFail();
  oop indexWord = fetchPointer(record, RecordIndex);
  if (!isSmallInt(indexWord)) return primFail();
  int32_t index = smallIntValue(indexWord);
  if (index < 0) return failWithoutPrimitive();
  if (index >= 1 && static_cast<uint32_t>(index) <= ExternalPrimitiveCapacity) {
    NamedFunction function = externalPrimitives[index - 1];
    if (!function) return primFail();
    return function();
  }
  NamedFunction function;
  if (!resolveRecord(record, &function)) return;
  if (function && primOk) return function();
  failWithoutPrimitive();
}
