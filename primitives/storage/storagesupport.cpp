// Element access by kind, stack tops and the space check.
#include "primitives/storage/storagesupport.h"

#include "interpreter/framecheck.h"
#include "interpreter/frames.h"
#include "objectmemory/collector.h"
#include "objectmemory/objectchecks.h"

namespace {

// Room for the headers and up to 255 fixed fields of any instance.
constexpr uint64_t AllocationMargin = 2504;

// The field count check lets writeElement fetch field 0 without a further test; what that field
// holds is checked there.
bool isCharacter(oop value) {
  return !isSmallInt(value) && classOf(value) == splObj(ClassCharacter) && isPointers(value) &&
         fieldCountOf(value) >= 1;
}

}  // namespace

void noteLiveStackTop(oop obj) {
  if (obj != vmStack || isSmallInt(obj) || !isStackChunk(obj)) return;
  // A vmSP outside the chunk's slots cannot be turned into a slot index, so the saved top stays as
  // it was.
  if (vmSP < slotAddress(vmStack, 0) || vmSP > chunkLastSlot(vmStack)) return;
  storePointerUnchecked(vmStack, ChunkSavedTop, smallIntFor(static_cast<int32_t>(slotIndexOf(vmStack, vmSP))));
}

uint32_t readableFieldCountOf(oop obj) {
  if (!isStackChunk(obj)) return fieldCountOf(obj);
  // This must come first, because the live count depends on the saved top.
  noteLiveStackTop(obj);
  return liveFieldCountOf(obj);
}

bool indexAccessOf(oop obj, bool asString, IndexAccess *access) {
  uint32_t format = formatBitsOf(obj);
  if (asString && !isByteFormat(format)) return false;
  noteLiveStackTop(obj);
  access->kind = format + (asString ? StringKind : 0);
  access->fixed = isPointerFormat(format) ? namedFieldCountOf(obj) : 0;
  uint32_t size = format <= FormatFixed ? 0 : indexableCountOf(obj);
  // A damaged stack top never reaches past the chunk.
  if (isPointerFormat(format)) {
    // With 2 named fields out of 5, at most 3 elements remain, whatever the stack top claims.
    uint32_t room = fieldCountOf(obj) - access->fixed;
    if (size > room) size = room;
  }
  access->size = size;
  return true;
}

// The tests run upward through the kinds, so their order matters: pointers, words, bytes, then
// bytes as Characters. The index is not checked here; callers compare it with access.size first.
oop readElement(oop obj, const IndexAccess &access, uint32_t index) {
  uint32_t kind = access.kind;
  if (kind <= FormatWeak) return fetchPointer(obj, access.fixed + index - 1);
  if (kind < FormatBytes) return positive32BitIntegerFor(fetchPointer(obj, index - 1));
  uint8_t byte = firstByteOf(obj)[index - 1];
  if (kind < StringKind) return smallIntFor(byte);
  oop table = splObj(CharacterTable);
  // Byte 65 is read from field 65, so the table needs at least 66 fields.
  if (!isPointerObjectWith(table, byte + 1)) {
    primFail();
    return nilOop;
  }
  return fetchPointer(table, byte);
}

void storeField(oop obj, uint32_t index, oop value) {
  switch (guardStore(obj, index, value)) {
    case StoreAllowed:
      storePointer(obj, index, value);
      return;
    // The guard has already done the store, so storing again here would be wrong.
    case StoreMade:
      return;
    case StoreRefused:
      primFail();
  }
}

void writeElement(oop obj, const IndexAccess &access, uint32_t index, oop value) {
  uint32_t kind = access.kind;
  if (kind <= FormatWeak) return storeField(obj, access.fixed + index - 1, value);
  if (kind < FormatBytes) {
    uint32_t word = positive32BitValueOf(value);
    if (primOk) storePointerUnchecked(obj, index - 1, word);
    return;
  }
  if (kind >= StringKind) {
    if (!isCharacter(value)) return primFail();
    value = fetchPointer(value, 0);
  }
  // Plain bytes and the codes taken from Characters share this check, so 256 or -1 fails before
  // anything is written.
  if (!isSmallInt(value) || smallIntValue(value) < 0 || smallIntValue(value) > 255) return primFail();
  firstByteOf(obj)[index - 1] = static_cast<uint8_t>(smallIntValue(value));
}

bool hasRoomFor(uint64_t bytes) {
  uint64_t need = uint64_t(lowSpaceReserve) + AllocationMargin + bytes;
  if (freeBytes() >= need) return true;
  // ensureFreeSpace takes 32 bits: a need of 0x100000010 would be cut to 16 bytes and seem to fit.
  if (need > 0xFFFFFFFFu) return false;
  // Objects may move here, so callers must fetch their oops from the stack again afterwards.
  return ensureFreeSpace(static_cast<uint32_t>(need)) && freeBytes() >= need;
}
