// Field reads and writes by field number, 16-bit and signed 32-bit element
// access, identity, hash and class, and storing arguments into fields.
#include <cstdint>

#include "interpreter/frames.h"
#include "objectmemory/collector.h"
#include "objectmemory/objectchecks.h"
#include "primitives/storage/storagerows.h"
#include "primitives/storage/storagesupport.h"

namespace {

// The 1-based index, when it names one of count elements.
bool indexWithin(oop index, uint32_t count, uint32_t *out) {
  int32_t i;
  if (!smallIntArgument(index, &i) || i < 1 || static_cast<uint32_t>(i) > count) return false;
  *out = static_cast<uint32_t>(i);
  return true;
}

// Word or byte bodies, counted in 16-bit units.
bool holdsShorts(oop obj) {
  if (isSmallInt(obj)) return false;
  uint32_t format = formatBitsOf(obj);
  return format == FormatWords || (format >= FormatBytes && format < FormatBytes + 4);
}

// A 4-byte large integer of that class, as its magnitude.
bool largeMagnitude(oop value, uint32_t classIndex, uint32_t *magnitude) {
  if (classOf(value) != splObj(classIndex) || !isBytes(value) || byteCountOf(value) != 4) return false;
  const uint8_t *b = firstByteOf(value);
  *magnitude = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

// SmallIntegers, and 4-byte large integers whose magnitude fits 32 signed bits.
bool signed32ValueOf(oop value, int32_t *out) {
  if (isSmallInt(value)) {
    *out = smallIntValue(value);
    return true;
  }
  uint32_t magnitude;
  if (largeMagnitude(value, ClassLargePositiveInteger, &magnitude)) {
    if (magnitude > 0x7FFFFFFFu) return false;
    *out = static_cast<int32_t>(magnitude);
    return true;
  }
  if (largeMagnitude(value, ClassLargeNegativeInteger, &magnitude)) {
    if (magnitude > 0x80000000u) return false;
    *out = static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    return true;
  }
  return false;
}

oop signed32ObjectFor(int32_t value) {
  if (isIntegerValue(value)) return smallIntFor(value);
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  oop large = allocate(splObj(value < 0 ? ClassLargeNegativeInteger : ClassLargePositiveInteger), 4);
  uint8_t *b = firstByteOf(large);
  for (int i = 0; i < 4; i++) b[i] = static_cast<uint8_t>(magnitude >> (8 * i));
  return large;
}

}  // namespace

// Any field of a pointer object, header words excluded: compiled methods
// are read this way. Raw bodies are left to the indexed primitives.
void primitiveObjectAt() {
  oop receiver = stackValue(1);
  uint32_t index;
  if (!isPointerObject(receiver) || !indexWithin(stackValue(0), readableFieldCountOf(receiver), &index))
    return primFail();
  answer(fetchPointer(receiver, index - 1));
}

void primitiveObjectAtPut() {
  oop receiver = stackValue(2), value = stackValue(0);
  uint32_t index;
  if (!isPointerObject(receiver) || !indexWithin(stackValue(1), fieldCountOf(receiver), &index)) return primFail();
  storeField(receiver, index - 1, value);
  if (primOk) answer(value);
}

void primitiveInstVarAt() {
  oop receiver = stackValue(1);
  uint32_t index;
  if (!isPointerObject(receiver) || !indexWithin(stackValue(0), namedFieldCountOf(receiver), &index))
    return primFail();
  answer(fetchPointer(receiver, index - 1));
}

void primitiveInstVarAtPut() {
  oop receiver = stackValue(2), value = stackValue(0);
  uint32_t index;
  if (!isPointerObject(receiver) || !indexWithin(stackValue(1), namedFieldCountOf(receiver), &index))
    return primFail();
  storeField(receiver, index - 1, value);
  if (primOk) answer(value);
}

// Little-endian 16-bit units; the unused bytes of the last word count.
void primitiveShortAt() {
  oop receiver = stackValue(1);
  uint32_t index;
  if (!holdsShorts(receiver) || !indexWithin(stackValue(0), 2 * fieldCountOf(receiver), &index)) return primFail();
  const uint8_t *b = firstByteOf(receiver) + 2 * (index - 1);
  answer(smallIntFor(static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8))));
}

void primitiveShortAtPut() {
  oop receiver = stackValue(2);
  uint32_t index;
  int32_t value;
  if (!holdsShorts(receiver) || !indexWithin(stackValue(1), 2 * fieldCountOf(receiver), &index) ||
      !smallIntArgument(stackValue(0), &value) || value < INT16_MIN || value > INT16_MAX)
    return primFail();
  uint8_t *b = firstByteOf(receiver) + 2 * (index - 1);
  b[0] = static_cast<uint8_t>(value);
  b[1] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8);
  answer(receiver);
}

void primitiveIntegerAt() {
  oop receiver = stackValue(1);
  uint32_t index;
  if (!isWordObject(receiver) || !indexWithin(stackValue(0), fieldCountOf(receiver), &index)) return primFail();
  answer(signed32ObjectFor(static_cast<int32_t>(fetchPointer(receiver, index - 1))));
}

void primitiveIntegerAtPut() {
  oop receiver = stackValue(2), value = stackValue(0);
  uint32_t index;
  int32_t word;
  if (!isWordObject(receiver) || !indexWithin(stackValue(1), fieldCountOf(receiver), &index) ||
      !signed32ValueOf(value, &word))
    return primFail();
  storePointerUnchecked(receiver, index - 1, static_cast<uint32_t>(word));
  answer(value);
}

void primitiveIdentityHash() {
  oop receiver = stackValue(0);
  if (isSmallInt(receiver)) return primFail();
  answer(smallIntFor(static_cast<int32_t>(hashOf(receiver))));
}

void primitiveIdentical() { answer(booleanOop(stackValue(1) == stackValue(0))); }

void primitiveClass() { answer(classOf(stackValue(0))); }

// Argument k (0 the last) goes to the field named by byte k mod 4 of the
// found method's literal k div 4. Every target is checked before any store.
void primitiveStoreArgumentsIntoFields() {
  uint32_t argc = static_cast<uint32_t>(sendArgCount);
  oop receiver = stackValue(argc);
  if (!isPointerObject(receiver) || isStackChunk(receiver)) return primFail();
  uint32_t literals = (argc + 3) / 4;
  if (!isPointerObjectWith(foundMethod, MethodFirstLiteral + literals))
    return primFail();
  uint32_t fields = fieldCountOf(receiver);
  auto fieldFor = [](oop literal, uint32_t k) { return (positive32BitValueOf(literal) >> (8 * (k % 4))) & 0xFF; };
  for (uint32_t k = 0; k < argc; k++) {
    uint32_t field = fieldFor(methodLiteral(foundMethod, k / 4), k);
    if (!primOk || field >= fields) return primFail();
  }
  for (uint32_t k = 0; k < argc; k++)
    storePointer(receiver, fieldFor(methodLiteral(foundMethod, k / 4), k), stackValue(k));
  answer(receiver);
}
