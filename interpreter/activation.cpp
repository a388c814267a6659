// Frames: activation (moving to a fresh stack chunk when the current one is
// full), returns across chunks, non-local returns and context handles.
#include "interpreter/framecheck.h"
#include "interpreter/frames.h"
#include "interpreter/scheduler.h"
#include "interpreter/send.h"
#include "interpreter/stack.h"
#include "interpreter/stackdepth.h"
#include "objectmemory/collector.h"

namespace {

// A chunk of the free list is taken only whole: the image can reach a
// released chunk through an old context handle and rewrite its link.
bool isWholeFreeChunk(oop chunk) {
  return isStackChunkObject(chunk) && fieldCountOf(chunk) == ChunkFirstSlot + stackChunkSlots;
}

oop takeStackChunk() {
  if (isWholeFreeChunk(freeStackChunks)) {
    oop chunk = freeStackChunks;
    freeStackChunks = fetchPointer(chunk, ChunkLink);
    if (!isWholeFreeChunk(freeStackChunks)) freeStackChunks = nilOop;
    recordIfOld(chunk);
    return chunk;
  }
  oop chunk = allocateUnfilled(splObj(ClassStackChunk), stackChunkSlots);
  storePointerUnchecked(chunk, ChunkSavedTop, smallIntFor(0));
  storePointerUnchecked(chunk, ChunkSavedFrame, smallIntFor(0));
  storePointerUnchecked(chunk, ChunkLink, nilOop);
  storePointerUnchecked(chunk, ChunkFirstSlot, nilOop);
  return chunk;
}

void releaseChunk(oop chunk) {
  storePointerUnchecked(chunk, ChunkSavedTop, smallIntFor(0));
  storePointerUnchecked(chunk, ChunkSavedFrame, smallIntFor(0));
  storePointerUnchecked(chunk, ChunkFirstSlot, nilOop);
  storePointer(chunk, ChunkLink, freeStackChunks);
  freeStackChunks = chunk;
}

// The pending send's receiver and arguments continue in the fresh chunk;
// the old chunk keeps them as its top, for the answer to land on.
void continueInChunk(oop chunk, uint32_t argc, uint32_t receiverSlot) {
  storePointerUnchecked(vmStack, ChunkSavedTop, smallIntFor(static_cast<int32_t>(slotIndexOf(vmStack, receiverSlot))));
  storePointerUnchecked(vmStack, ChunkSavedFrame, smallIntFor(static_cast<int32_t>(slotIndexOf(vmStack, vmFP))));
  storePointerUnchecked(chunk, ChunkLink, vmStack);
  storePointerUnchecked(chunk, ChunkFirstSlot, vmProcess);
  for (uint32_t i = 0; i <= argc; i++) longAtPut(slotAddress(chunk, 1 + i), longAt(receiverSlot + 4 * i));
  vmStack = chunk;
  vmStackLimit = chunkLastSlot(chunk);
  vmSP = slotAddress(chunk, argc + 1);
  noteChunkTaken();
}

void resumeFrame() {
  vmMethod = frameMethod(vmFP);
  oop info = frameInfo(vmFP);
  vmIP = methodBytecodes(vmMethod) + 2 + infoInstructionOffset(info);
  vmSP = vmFP + 4 * infoStackOffset(info);
}

// The chunk a bottom frame's caller is in, when the engine can resume it:
// the link is image-writable, so an older chunk must be sound, and another
// than this one.
bool isOlderChunk(oop older, oop chunk) { return older != chunk && isResumableChunk(older); }

// From the bottom frame of a chunk to the top frame of the older one,
// releasing this chunk; false at the bottom of the process (or where the
// older chunk cannot be resumed).
bool leaveChunk() {
  oop older = fetchPointer(vmStack, ChunkLink);
  if (!isOlderChunk(older, vmStack)) return false;
  releaseChunk(vmStack);
  noteChunkLeft();
  vmStack = older;
  recordIfOld(older);
  vmStackLimit = chunkLastSlot(older);
  vmFP = slotAddress(older, static_cast<uint32_t>(smallIntValue(fetchPointer(older, ChunkSavedFrame))));
  return true;
}

bool stepToCaller() {
  uint32_t link = infoCallerLink(frameInfo(vmFP));
  if (link == 0) return leaveChunk();
  vmFP -= 4 * link;
  return true;
}

void sendSpecialObject(uint32_t selectorIndex, int32_t argc) {
  sendSelector = splObj(selectorIndex);
  sendArgCount = argc;
  commonSend();
}

// At an unwind-marked frame: its caller takes the value in the marked
// frame's fp slot, which is then sent the selector with the two arguments.
void sendThroughMarkedFrame(uint32_t selectorIndex, oop first, oop second) {
  oop marker = longAt(vmFP);
  if (!stepToCaller()) {
    processEnded();
    return;
  }
  resumeFrame();
  longAtPut(vmSP, marker);
  push(first);
  push(second);
  sendSpecialObject(selectorIndex, 2);
}

// In place of the send that would take the process past its stack limit,
// the process is sent the stack-overflow selector; its answer is the send's.
// An image without that selector is not told.
bool sendStackOverflow(uint32_t argc) {
  if (fieldCountOf(specialObjects) <= SelectorStackOverflow) return false;
  oop selector = splObj(SelectorStackOverflow);
  if (selector == nilOop || isSmallInt(selector)) return false;
  popThenPush(argc + 1, vmProcess);
  sendSelector = selector;
  sendArgCount = 0;
  commonSend();
  return true;
}

// The frame may be linked one slot short of 128: the link has 7 bits.
constexpr uint32_t LongestCallerLink = 0x7F;

}  // namespace

void activateMethod() {
  uint32_t argc = static_cast<uint32_t>(sendArgCount);
  oop header = methodHeaderOf(foundMethod);
  uint32_t temps = headerTempCount(header);
  uint32_t needed = 4 * (temps + 4 * headerStackReserve(header) + 3);
  uint32_t link = (vmSP - vmFP) / 4;
  bool overflow = vmSP + needed >= vmStackLimit || link > LongestCallerLink;
  if (overflow && stackGrowthOverflows() && sendStackOverflow(argc)) return;
  oop chunk = overflow ? takeStackChunk() : 0;  // may collect; the registers follow the heap
  uint32_t receiverSlot = vmSP - 4 * argc;
  uint32_t instructionOffset = vmIP - methodBytecodes(vmMethod) - 2;
  longAtPut(frameInfoAddress(vmFP), infoWithOffsets(frameInfo(vmFP), instructionOffset, (receiverSlot - vmFP) / 4));
  if (overflow) {
    continueInChunk(chunk, argc, receiverSlot);
    link = 0;
  }
  vmFP = vmSP;
  vmMethod = foundMethod;
  push(foundMethod);
  push(infoForActivation(link));
  push(nilOop);
  for (uint32_t i = 0; i < temps; i++) push(nilOop);
  vmIP = methodBytecodes(foundMethod) + 3;
}

bool moveTopFrameToFreshChunk() {
  uint32_t args = methodArgCount(vmMethod);
  uint32_t receiverSlot = vmFP - 4 * args, count = (vmSP - receiverSlot) / 4 + 1;
  if (count + 1 >= stackChunkSlots) return false;
  oop chunk = takeStackChunk();  // may collect; the registers follow the heap
  receiverSlot = vmFP - 4 * args;
  oop older = vmStack, info = frameInfo(vmFP);
  uint32_t link = infoCallerLink(info);
  if (link != 0) {
    // The caller stays on top of the old chunk, its stack reaching the slot
    // the answer will land on.
    storePointerUnchecked(older, ChunkSavedTop, smallIntFor(static_cast<int32_t>(slotIndexOf(older, receiverSlot))));
    storePointerUnchecked(older, ChunkSavedFrame, smallIntFor(static_cast<int32_t>(slotIndexOf(older, vmFP - 4 * link))));
  } else {
    // The frame was all the old chunk held.
    older = fetchPointer(vmStack, ChunkLink);
  }
  storePointer(chunk, ChunkLink, older);
  storePointerUnchecked(chunk, ChunkFirstSlot, vmProcess);
  for (uint32_t i = 0; i < count; i++) longAtPut(slotAddress(chunk, 1 + i), longAt(receiverSlot + 4 * i));
  if (link == 0)
    releaseChunk(vmStack);
  else
    noteChunkTaken();
  uint32_t fpIndex = 1 + args;
  oop context = frameContext(vmFP);
  vmStack = chunk;
  vmStackLimit = chunkLastSlot(chunk);
  vmFP = slotAddress(chunk, fpIndex);
  vmSP = slotAddress(chunk, count);
  longAtPut(frameInfoAddress(vmFP), info & ~(LongestCallerLink << 25));
  if (!isSmallInt(context) && context != nilOop && classOf(context) == splObj(ClassContextHandle) &&
      fieldCountOf(context) >= 2) {
    storePointer(context, ContextChunk, chunk);
    storePointer(context, ContextFrameIndex, smallIntFor(static_cast<int32_t>(fpIndex)));
  }
  return true;
}

void returnFromFrame(oop value, bool keepResultSlot) {
  if (infoCallerLink(frameInfo(vmFP)) != 0) {
    vmFP -= 4 * infoCallerLink(frameInfo(vmFP));
  } else if (!leaveChunk()) {
    processEnded();
    return;
  }
  resumeFrame();
  if (!keepResultSlot) longAtPut(vmSP, value);
}

oop contextOfCurrentFrame() {
  oop context = frameContext(vmFP);
  if (context != nilOop) return context;
  context = allocate(splObj(ClassContextHandle), 0);  // may collect
  storePointer(context, ContextChunk, vmStack);
  storePointer(context, ContextFrameIndex, smallIntFor(static_cast<int32_t>(slotIndexOf(vmStack, vmFP))));
  longAtPut(frameContextAddress(vmFP), context);
  return context;
}

namespace {

// The context names a frame of the active process that still carries it
// and that a return or an unwind from the current frame would reach: a
// frame above the current one may still hold its old handle.
bool isLiveContextOfActiveProcess(oop context) {
  if (isSmallInt(context) || classOf(context) != splObj(ClassContextHandle) || fieldCountOf(context) < 2) return false;
  oop chunk = vmStack;
  uint32_t fp = vmFP;
  // Each step goes down a frame or into another chunk; a ring of chunks the
  // image has linked ends when it has visited as many chunks as fit the heap.
  for (uint32_t chunksLeft = (freeChunk - heapBase) / (4 * stackChunkSlots) + 1;;) {
    if (frameContext(fp) == context) return true;
    uint32_t link = infoCallerLink(frameInfo(fp));
    if (link != 0) {
      fp -= 4 * link;
      continue;
    }
    oop older = fetchPointer(chunk, ChunkLink);
    if (chunksLeft-- == 0 || !isOlderChunk(older, chunk)) return false;
    chunk = older;
    fp = slotAddress(older, static_cast<uint32_t>(smallIntValue(fetchPointer(older, ChunkSavedFrame))));
  }
}

}  // namespace

// The value is on top of the stack.
void nonLocalReturn(oop value) {
  oop closure = frameReceiver(vmFP);
  bool isClosure = !isSmallInt(closure) && isPointers(closure) && fieldCountOf(closure) > ClosureOuterContext;
  oop home = isClosure ? fetchPointer(closure, ClosureOuterContext) : nilOop;
  // A home frame that has returned cannot be found below: the image hears of
  // it as of a block without a home, rather than the walk running off the
  // process's stack.
  if (home == nilOop || !isLiveContextOfActiveProcess(home)) {
    oop context = contextOfCurrentFrame();
    value = popStack();
    push(context);
    push(value);
    sendSpecialObject(SelectorCannotReturn, 1);
    return;
  }
  while (frameContext(vmFP) != home) {
    if (infoFlags(frameInfo(vmFP)) == UnwindMarked) {
      sendThroughMarkedFrame(SelectorAboutToReturn, value, home);
      return;
    }
    // The home was found on the way down from here, so a caller is there.
    if (!stepToCaller()) return;
  }
  returnFromFrame(value, false);
}


bool unwindTo(oop process, oop value, oop target) {
  if (process != vmProcess) return false;
  if (target != nilOop && !isLiveContextOfActiveProcess(target)) return false;
  for (;;) {
    if (target != nilOop && frameContext(vmFP) == target) {
      resumeFrame();
      longAtPut(vmSP, value);
      return true;
    }
    if (infoFlags(frameInfo(vmFP)) == UnwindMarked) {
      sendThroughMarkedFrame(SelectorUnwindPassesMarkedFrame, target == nilOop ? nilOop : value, target);
      return true;
    }
    // A target was found on the way down, so only an unwind to the end
    // reaches the bottom.
    if (!stepToCaller()) {
      processEnded();
      return true;
    }
  }
}
