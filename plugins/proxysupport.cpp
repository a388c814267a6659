// The checks the proxy's slots share.
#include "plugins/proxysupport.h"

#include "interpreter/frames.h"
#include "objectmemory/collector.h"

namespace {

// Room for up to three header words and the free chunk's own header.
constexpr uint64_t HeaderAllowance = 16;

}  // namespace

bool isMethodObject(oop value) {
  return isHeapObject(value) && isPointers(value) && fieldCountOf(value) >= MethodFirstLiteral;
}

bool roomForObject(uint64_t bytes) {
  uint64_t need = bytes + HeaderAllowance;
  if (need > 0xFFFFFFFFu) return false;
  return freeBytes() >= need || ensureFreeSpace(static_cast<uint32_t>(need));
}

void noteRunningStackTop(oop object) {
  if (object != vmStack || !isStackChunk(object)) return;
  if (vmSP < slotAddress(vmStack, 0) || vmSP > chunkLastSlot(vmStack)) return;
  storePointerUnchecked(vmStack, ChunkSavedTop, smallIntFor(static_cast<int32_t>(slotIndexOf(vmStack, vmSP))));
}
