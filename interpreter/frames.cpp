// Moving the frame registers to and from the active stack chunk, and taking
// up the process an image was saved in.
#include "interpreter/frames.h"

#include "interpreter/framecheck.h"
#include "interpreter/interpreter.h"
#include "interpreter/scheduler.h"
#include "interpreter/stackdepth.h"
#include "objectmemory/collector.h"

static bool hasFrames() { return vmStack != 0 && vmStack != nilOop && !isSmallInt(vmStack); }

void saveRegisters() {
  if (!hasFrames()) return;
  oop info = frameInfo(vmFP);
  uint32_t instructionOffset = vmIP - methodBytecodes(vmMethod) - 2;
  longAtPut(frameInfoAddress(vmFP), infoWithOffsets(info, instructionOffset, (vmSP - vmFP) / 4));
  storePointerUnchecked(vmStack, ChunkSavedTop, smallIntFor(static_cast<int32_t>(slotIndexOf(vmStack, vmSP))));
  storePointerUnchecked(vmStack, ChunkSavedFrame, smallIntFor(static_cast<int32_t>(slotIndexOf(vmStack, vmFP))));
}

void loadRegisters() {
  if (!hasFrames()) return;
  vmFP = slotAddress(vmStack, static_cast<uint32_t>(smallIntValue(fetchPointer(vmStack, ChunkSavedFrame))));
  vmSP = slotAddress(vmStack, static_cast<uint32_t>(smallIntValue(fetchPointer(vmStack, ChunkSavedTop))));
  vmMethod = frameMethod(vmFP);
  vmIP = methodBytecodes(vmMethod) + 2 + infoInstructionOffset(frameInfo(vmFP));
  vmStackLimit = chunkLastSlot(vmStack);
}

bool resumeSavedProcess() {
  vmProcess = vmStack = nilOop;
  if (fieldCountOf(specialObjects) <= SchedulerAssociation) return false;
  oop association = splObj(SchedulerAssociation);
  if (!isPointerObjectWith(association, 2)) return false;
  oop scheduler = fetchPointer(association, 1);
  if (!isPointerObjectWith(scheduler, 2)) return false;
  oop process = fetchPointer(scheduler, SchedulerActiveProcess);
  if (!isPointerObjectWith(process, 4) || !isResumableChunk(fetchPointer(process, ProcessStackChunk))) return false;
  vmProcess = process;
  vmStack = fetchPointer(process, ProcessStackChunk);
  forgetStackDepth();
  // The running chunk is written without the store check: as an old object
  // it must be a young root, or a collection would not update its slots.
  recordIfOld(vmStack);
  loadRegisters();
  storePointerUnchecked(process, ProcessStackChunk, smallIntFor(0));
  oop lists = fetchPointer(scheduler, SchedulerProcessLists);
  oop priority = fetchPointer(process, ProcessPriority);
  if (fetchPointer(process, ProcessList) == nilOop && isSmallInt(priority) && isPointerObjectWith(lists, 0) &&
      smallIntValue(priority) >= 1 && static_cast<uint32_t>(smallIntValue(priority)) <= fieldCountOf(lists))
    storePointer(process, ProcessList, fetchPointer(lists, static_cast<uint32_t>(smallIntValue(priority)) - 1));
  return true;
}
