// Checks of image-written frames, and the guarded stores of the primitives
// that can reach a stack chunk or a method's code.
#include "interpreter/framecheck.h"

#include "interpreter/frames.h"
#include "interpreter/interpreter.h"
#include "interpreter/methodcheck.h"
#include "interpreter/scheduler.h"
#include "objectmemory/collector.h"

bool isResumableMethodAt(oop method, uint32_t instructionOffset) {
  if (!isPointerObjectWith(method, MethodFirstLiteral) || !isSmallInt(methodHeaderOf(method))) return false;
  if (!isVerifiedMethod(method)) return false;
  if (fieldCountOf(specialObjects) > ClassCompiledMethod && classOf(method) != splObj(ClassCompiledMethod))
    return false;
  oop bytecodes = methodBytecodes(method);
  if (!isByteObject(bytecodes)) return false;
  return instructionOffset >= 1 && instructionOffset <= byteCountOf(bytecodes);
}

namespace {

uint32_t slotCountOf(oop chunk) { return fieldCountOf(chunk) - ChunkFirstSlot; }

// The frame at fpIndex, given that nothing of it may lie at or above
// topIndex but its stack, which reaches exactly up to its saved stack
// offset or (for callers) below the callee's receiver. Answers the caller's
// fp index, 0 for the bottom frame, or -1 when the frame is unsound.
int64_t checkFrame(oop chunk, uint32_t fpIndex, uint32_t topIndex) {
  uint32_t slots = slotCountOf(chunk);
  if (fpIndex < 1 || uint64_t(fpIndex) + 3 > topIndex || topIndex >= slots) return -1;
  uint32_t fp = slotAddress(chunk, fpIndex);
  oop method = frameMethod(fp), info = frameInfo(fp);
  if (!isSmallInt(info) || !isResumableMethodAt(method, infoInstructionOffset(info))) return -1;
  oop header = methodHeaderOf(method);
  uint32_t args = headerArgCount(header), temps = headerTempCount(header);
  uint32_t stackOffset = infoStackOffset(info), link = infoCallerLink(info);
  // The receiver and arguments, and the room activation reserves.
  if (args + 1 > fpIndex) return -1;
  if (uint64_t(fpIndex) + temps + 4 * headerStackReserve(header) + 3 >= slots - 1) return -1;
  if (stackOffset < 3 + temps || uint64_t(fpIndex) + stackOffset > topIndex) return -1;
  if (link == 0) return 0;
  if (link >= fpIndex) return -1;
  return fpIndex - link;
}

}  // namespace

bool isSoundFrameChain(oop chunk, uint32_t fpIndex, uint32_t topIndex) {
  for (;;) {
    int64_t caller = checkFrame(chunk, fpIndex, topIndex);
    if (caller <= 0) return caller == 0;
    // The caller's stack ends below this frame's receiver.
    topIndex = fpIndex - headerArgCount(methodHeaderOf(frameMethod(slotAddress(chunk, fpIndex))));
    fpIndex = static_cast<uint32_t>(caller);
  }
}

bool isResumableChunk(oop chunk) {
  if (!isStackChunkObject(chunk)) return false;
  oop top = fetchPointer(chunk, ChunkSavedTop), frame = fetchPointer(chunk, ChunkSavedFrame);
  if (!isSmallInt(top) || !isSmallInt(frame) || smallIntValue(top) < 0 || smallIntValue(frame) < 0) return false;
  return isSoundFrameChain(chunk, static_cast<uint32_t>(smallIntValue(frame)), static_cast<uint32_t>(smallIntValue(top)));
}

// The running frame's info word holds the offsets of its last send, which
// the next save overwrites; its method must still be the one running.
bool isSoundRunningChunk() {
  if (!isStackChunkObject(vmStack) || vmFP < slotAddress(vmStack, 1) || vmSP > chunkLastSlot(vmStack) ||
      vmSP < vmFP + 12)
    return false;
  oop info = frameInfo(vmFP);
  if (frameMethod(vmFP) != vmMethod || !isSmallInt(info)) return false;
  uint32_t fpIndex = slotIndexOf(vmStack, vmFP), args = methodArgCount(vmMethod);
  uint32_t link = infoCallerLink(info);
  if (args + 1 > fpIndex) return false;
  if (link == 0) return true;
  if (link >= fpIndex) return false;
  return isSoundFrameChain(vmStack, fpIndex - link, fpIndex - args);
}

bool storeIntoStackChunk(oop chunk, uint32_t index, oop value) {
  if (index == ChunkSavedTop || index >= fieldCountOf(chunk)) return false;
  bool running = chunk == vmStack;
  uint32_t liveTop = running ? slotIndexOf(vmStack, vmSP) : stackChunkSavedTop(chunk);
  if (index >= ChunkFirstSlot && index - ChunkFirstSlot > liveTop) return false;
  oop previous = fetchPointer(chunk, index);
  storePointer(chunk, index, value);
  if (!running || isSoundRunningChunk()) return true;
  storePointer(chunk, index, previous);
  return false;
}

GuardedStore guardStore(oop obj, uint32_t index, oop value) {
  if (isSmallInt(obj)) return StoreAllowed;
  if (isStackChunk(obj)) return storeIntoStackChunk(obj, index, value) ? StoreMade : StoreRefused;
  // The header, the bytecodes and the class a super send starts from.
  bool codeField = index <= MethodBytecodes || index + 1 == fieldCountOf(obj);
  if (!codeField || fieldCountOf(specialObjects) <= ClassCompiledMethod || classOf(obj) != splObj(ClassCompiledMethod))
    return StoreAllowed;
  oop bytecodes = fetchPointer(obj, MethodBytecodes);
  return !isSmallInt(bytecodes) && isBytes(bytecodes) ? StoreRefused : StoreAllowed;
}
