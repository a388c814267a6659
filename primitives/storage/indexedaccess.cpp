// at:, at:put:, size and the string and stream forms, with the at-cache the
// engine's at: and at:put: bytecodes read.
#include "interpreter/send.h"
#include "objectmemory/collector.h"
#include "primitives/storage/storagerows.h"
#include "primitives/storage/storagesupport.h"
#include "objectmemory/objectchecks.h"

namespace {

// Fields of the special selectors array holding at: and at:put:.
constexpr uint32_t AtSelectorField = 32;
constexpr uint32_t AtPutSelectorField = 34;
constexpr uint32_t AtPutLines = 8;

enum StreamField : uint32_t { StreamCollection = 0, StreamPosition = 1, StreamLimit = 2 };

uint32_t *lineFor(oop obj, bool forAtPut) { return indexCache[(forAtPut ? AtPutLines : 0) + (obj & 0x1C) / 4]; }

IndexAccess accessOfLine(const uint32_t *line) { return {line[LineSize], line[LineKind], line[LineFixed]}; }

// Whether this primitive runs for the special at: or at:put: send, whose
// lines the engine reads.
bool isSpecialIndexSend(oop receiver, bool forAtPut) {
  oop selectors = splObj(SpecialSelectors);
  uint32_t field = forAtPut ? AtPutSelectorField : AtSelectorField;
  if (!isPointerObjectWith(selectors, field + 1)) return false;
  return sendSelector == fetchPointer(selectors, field) && classOf(receiver) == lookupClass;
}

// The access to receiver, through its cache line when the send qualifies
// (filling the line first if it describes another object, or was filled for
// the other kind of primitive). False when the primitive cannot use it.
bool accessFor(oop receiver, bool forAtPut, bool asString, IndexAccess *access) {
  if (!isSpecialIndexSend(receiver, forAtPut) || isStackChunk(receiver))
    return indexAccessOf(receiver, asString, access);
  uint32_t *line = lineFor(receiver, forAtPut);
  if (line[LineObject] != receiver || (line[LineKind] >= StringKind) != asString) {
    IndexAccess fresh;
    if (!indexAccessOf(receiver, asString, &fresh)) return false;
    line[LineObject] = receiver;
    line[LineSize] = fresh.size;
    line[LineKind] = fresh.kind;
    line[LineFixed] = fresh.fixed;
  }
  *access = accessOfLine(line);
  return true;
}

bool inRange(uint32_t index, const IndexAccess &access) { return index >= 1 && index <= access.size; }

void atRead(bool asString) {
  oop receiver = stackValue(1);
  uint32_t index = positive32BitValueOf(stackValue(0));
  if (!primOk || isSmallInt(receiver)) return primFail();
  IndexAccess access;
  if (!accessFor(receiver, false, asString, &access) || !inRange(index, access)) return primFail();
  oop value = readElement(receiver, access, index);
  if (primOk) answer(value);
}

void atWrite(bool asString) {
  oop receiver = stackValue(2), value = stackValue(0);
  uint32_t index = positive32BitValueOf(stackValue(1));
  if (!primOk || isSmallInt(receiver)) return primFail();
  IndexAccess access;
  if (!accessFor(receiver, true, asString, &access) || !inRange(index, access)) return primFail();
  writeElement(receiver, access, index, value);
  if (primOk) answer(value);
}

// The stream's collection and next index, when its collection is the
// object of its line and the next index lies inside both limits.
bool streamStep(oop stream, bool forAtPut, oop *collection, uint32_t *index) {
  if (!isPointerObjectWith(stream, StreamLimit + 1)) return false;
  int32_t position, limit;
  if (!smallIntArgument(fetchPointer(stream, StreamPosition), &position) ||
      !smallIntArgument(fetchPointer(stream, StreamLimit), &limit) || position >= limit || position < 0)
    return false;
  *collection = fetchPointer(stream, StreamCollection);
  const uint32_t *line = lineFor(*collection, forAtPut);
  if (isSmallInt(*collection) || line[LineObject] != *collection) return false;
  *index = static_cast<uint32_t>(position) + 1;
  return inRange(*index, accessOfLine(line));
}

}  // namespace

void primitiveAt() { atRead(false); }
void primitiveAtPut() { atWrite(false); }
void primitiveStringAt() { atRead(true); }
void primitiveStringAtPut() { atWrite(true); }

void primitiveSize() {
  oop receiver = stackValue(0);
  if (isSmallInt(receiver) || formatBitsOf(receiver) <= FormatFixed) return primFail();
  IndexAccess access;
  indexAccessOf(receiver, false, &access);
  answer(positive32BitIntegerFor(access.size));
}

// Unlike size, a stack chunk counts all its slots.
void primitiveIndexableSize() {
  oop receiver = stackValue(0);
  if (isSmallInt(receiver) || formatBitsOf(receiver) <= FormatFixed) return primFail();
  uint32_t size = isPointers(receiver) ? fieldCountOf(receiver) - namedFieldCountOf(receiver) : indexableCountOf(receiver);
  answer(positive32BitIntegerFor(size));
}

void primitiveStreamNext() {
  oop collection;
  uint32_t index;
  if (!streamStep(stackValue(0), false, &collection, &index)) return primFail();
  oop value = readElement(collection, accessOfLine(lineFor(collection, false)), index);
  if (!primOk) return;
  storePointerUnchecked(stackValue(0), StreamPosition, smallIntFor(static_cast<int32_t>(index)));
  answer(value);
}

void primitiveStreamNextPut() {
  oop collection, value = stackValue(0);
  uint32_t index;
  if (!streamStep(stackValue(1), true, &collection, &index)) return primFail();
  writeElement(collection, accessOfLine(lineFor(collection, true)), index, value);
  if (!primOk) return;
  storePointerUnchecked(stackValue(1), StreamPosition, smallIntFor(static_cast<int32_t>(index)));
  answer(value);
}

void primitiveStreamAtEnd() {
  oop stream = stackValue(0);
  if (!isPointerObjectWith(stream, StreamLimit + 1)) return primFail();
  oop position = fetchPointer(stream, StreamPosition), limit = fetchPointer(stream, StreamLimit);
  if (!isSmallInt(position) || !isSmallInt(limit)) return primFail();
  answer(booleanOop(smallIntValue(position) >= smallIntValue(limit)));
}
