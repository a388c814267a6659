// Processes, chunks, frames and other objects made in the loaded heap.
#include "interpreter/frames.h"
#include "objectmemory/collector.h"
#include "tests/scheduler/schedulerfixture.h"

// Makes test objects directly in the loaded heap, so a kernel has to be loaded before any of these
// calls. A process gets a fresh chunk whose first slot points back to it and whose frames
// ChunkWriter lays down, keeping the saved frame and top in step. The new process is on no queue
// until a test puts it there.
oop newChunk() {
  oop chunk = allocate(splObj(ClassStackChunk), stackChunkSlots);
  storePointerUnchecked(chunk, ChunkSavedTop, smallIntFor(0));
  storePointerUnchecked(chunk, ChunkSavedFrame, smallIntFor(0));
  return chunk;
}

oop newProcess(int32_t priority, oop receiver, oop method) {
  oop process = allocate(classOf(fetchPointer(schedulerObject(), SchedulerActiveProcess)), 0);
  oop chunk = newChunk();
  storePointer(chunk, ChunkFirstSlot, process);
  ChunkWriter(chunk).frame(receiver, {}, method);
  storePointer(process, ProcessStackChunk, chunk);
  storePointer(process, ProcessPriority, smallIntFor(priority));
  return process;
}

// Takes the count as an oop, so that tests can also store something that is no integer.
oop newSemaphore(oop excessSignals) {
  oop semaphore = allocate(splObj(ClassSemaphore), 0);
  storePointer(semaphore, SemaphoreExcessSignals, excessSignals);
  return semaphore;
}

oop newArray(const std::vector<oop> &elements) {
  oop array = allocate(splObj(ClassArray), static_cast<uint32_t>(elements.size()));
  for (uint32_t i = 0; i < elements.size(); i++) storePointer(array, i, elements[i]);
  return array;
}

oop newByteString(const std::string &text) {
  oop string = allocate(splObj(ClassString), static_cast<uint32_t>(text.size()));
  for (uint32_t i = 0; i < text.size(); i++) firstByteOf(string)[i] = static_cast<uint8_t>(text[i]);
  return string;
}

// Priorities count from 1 and the lists from 0, so priority 4 is element 3; 0 is not allowed.
oop runQueue(int32_t priority) {
  return fetchPointer(fetchPointer(schedulerObject(), SchedulerProcessLists), static_cast<uint32_t>(priority) - 1);
}

std::vector<oop> listMembers(oop list) {
  std::vector<oop> members;
  // The cap of 100 ends the walk even when a damaged list links back to itself.
  for (oop p = fetchPointer(list, ListFirstLink); p != nilOop && members.size() < 100;
       p = fetchPointer(p, ProcessNextLink))
    members.push_back(p);
  return members;
}

uint32_t ChunkWriter::frame(oop receiver, const std::vector<oop> &args, oop method) {
  uint32_t argCount = static_cast<uint32_t>(args.size());
  // Slot 0 belongs to the process, so the first receiver is in slot 1. A frame ends at fp + 3 and
  // the next receiver follows at once: after a first frame without arguments (fp 1, top 4), one
  // with two has its receiver in slot 5, arguments in 6 and 7, and fp 7.
  uint32_t fp = lastFp == 0 ? 1 + argCount : lastFp + 4 + argCount;
  uint32_t base = slotAddress(chunk, fp - argCount);
  longAtPut(base, receiver);
  for (uint32_t i = 0; i < argCount; i++) longAtPut(base + 4 * (i + 1), args[i]);
  uint32_t fpAddress = slotAddress(chunk, fp);
  longAtPut(fpAddress + 4, method);
  // Resuming advances onto byte 0; the stack offset names the context slot.
  oop info = infoWithOffsets(infoForActivation(lastFp == 0 ? 0 : fp - lastFp), 1, 3);
  longAtPut(frameInfoAddress(fpAddress), info);
  longAtPut(frameContextAddress(fpAddress), nilOop);
  storePointerUnchecked(chunk, ChunkSavedFrame, smallIntFor(static_cast<int32_t>(fp)));
  storePointerUnchecked(chunk, ChunkSavedTop, smallIntFor(static_cast<int32_t>(fp + 3)));
  lastFp = fp;
  return fp;
}

