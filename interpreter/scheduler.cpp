// Run queues, semaphores and the process switch. Lists and processes are
// image objects the image's own code can rewrite, so a link is checked
// before it is followed.
#include "interpreter/scheduler.h"

#include "interpreter/framecheck.h"
#include "interpreter/stack.h"
#include "interpreter/stackdepth.h"
#include "objectmemory/collector.h"

namespace {

constexpr uint32_t ProcessFields = ProcessList + 1;

oop activeProcess() { return fetchPointer(schedulerObject(), SchedulerActiveProcess); }

// The run queue the process's priority names, or 0 when it names none.
oop runQueueOf(oop process) {
  oop priority = fetchPointer(process, ProcessPriority);
  oop lists = fetchPointer(schedulerObject(), SchedulerProcessLists);
  if (!isSmallInt(priority) || !isPointerObjectWith(lists, 0)) return 0;
  int32_t p = smallIntValue(priority);
  // Priorities count from 1 and the lists from 0: with 8 lists, priority 8 reads element 7, while
  // 0 and 9 name no queue.
  if (p < 1 || static_cast<uint32_t>(p) > fieldCountOf(lists)) return 0;
  oop queue = fetchPointer(lists, static_cast<uint32_t>(p) - 1);
  return isPointerObjectWith(queue, ListLastLink + 1) ? queue : 0;
}

// Reads the priority unchecked, so runQueueOf must have found a queue for the process first, as
// makeRunnable sees to.
int32_t priorityOf(oop process) { return smallIntValue(fetchPointer(process, ProcessPriority)); }

// The running chunk takes stores without the store check, so an old one
// must be a young root while it runs.
void resumeProcess(oop process) {
  vmProcess = process;
  vmStack = fetchPointer(process, ProcessStackChunk);
  forgetStackDepth();
  recordIfOld(vmStack);
  loadRegisters();
  // While a process runs, vmStack holds its chunk and this field only a SmallInteger, until
  // switchToProcess writes the chunk back. The chunk must be read above before this overwrites it.
  storePointerUnchecked(process, ProcessStackChunk, smallIntFor(0));
}

// Takes a process that can never run out of its queue; answers false when
// the queue's links are beyond repair and the queue has been emptied.
bool dropFirst(oop list) {
  oop first = fetchPointer(list, ListFirstLink);
  // Without a next-link field the rest of the list cannot be reached, so whatever was linked
  // behind is given up.
  if (!isPointerObjectWith(first, ProcessNextLink + 1)) {
    storePointer(list, ListFirstLink, nilOop);
    storePointer(list, ListLastLink, nilOop);
    return false;
  }
  removeFirst(list);
  if (isPointerObjectWith(first, ProcessFields)) storePointer(first, ProcessList, nilOop);
  return true;
}

}  // namespace

bool isRunnableProcess(oop process) {
  return isPointerObjectWith(process, ProcessFields) && isResumableChunk(fetchPointer(process, ProcessStackChunk)) &&
         runQueueOf(process) != 0;
}

// Needs a non-empty list whose first object has a next-link field; callers check this beforehand.
// The ProcessList field of the process taken out is left as it was.
oop removeFirst(oop list) {
  oop first = fetchPointer(list, ListFirstLink);
  if (first == fetchPointer(list, ListLastLink)) {
    storePointer(list, ListFirstLink, nilOop);
    storePointer(list, ListLastLink, nilOop);
  } else {
    storePointer(list, ListFirstLink, fetchPointer(first, ProcessNextLink));
  }
  storePointer(first, ProcessNextLink, nilOop);
  return first;
}

// A nil first link or an unusable last link makes the process the only entry, dropping what was
// linked before.
void addLast(oop list, oop process) {
  oop last = fetchPointer(list, ListLastLink);
  if (fetchPointer(list, ListFirstLink) == nilOop || !isPointerObjectWith(last, ProcessNextLink + 1))
    storePointer(list, ListFirstLink, process);
  else
    storePointer(last, ProcessNextLink, process);
  storePointer(list, ListLastLink, process);
  storePointer(process, ProcessList, list);
}

void makeRunnable(oop process) {
  oop active = activeProcess();
  // These checks precede the first store, so a refusal here leaves the queues alone. The active
  // process is not tested for a chunk, since its field holds a SmallInteger while it runs.
  if (process == active || !isRunnableProcess(process) || !isPointerObjectWith(active, ProcessFields) ||
      runQueueOf(active) == 0) {
    primFail();
    return;
  }
  oop queue = runQueueOf(process);
  // Equal priority does not preempt: with the active process at 4, another at 4 is queued, while
  // one at 5 runs at once and the active one goes to the end of its queue.
  if (priorityOf(process) <= priorityOf(active)) {
    addLast(queue, process);
    return;
  }
  addLast(runQueueOf(active), active);
  storePointer(process, ProcessList, queue);
  switchToProcess(process);
}

void signalNow(oop semaphore) {
  oop first = fetchPointer(semaphore, ListFirstLink);
  if (first != nilOop) {
    // Tested before removeFirst, so a process refused here stays at the head of the semaphore's
    // list.
    if (!isRunnableProcess(first) || first == activeProcess()) {
      primFail();
      return;
    }
    makeRunnable(removeFirst(semaphore));
    return;
  }
  oop excess = fetchPointer(semaphore, SemaphoreExcessSignals);
  int32_t count = 0;
  if (isSmallInt(excess))
    count = smallIntValue(excess);
  else
    primFail();
  // One more would not fit a SmallInteger, so the count stays at its maximum and the signal fails.
  if (count >= SmallIntegerMax) {
    primFail();
    return;
  }
  storePointer(semaphore, SemaphoreExcessSignals, smallIntFor(count + 1));
}

void waitOn(oop semaphore) {
  oop excess = fetchPointer(semaphore, SemaphoreExcessSignals);
  if (isSmallInt(excess) && smallIntValue(excess) > 0) {
    storePointer(semaphore, SemaphoreExcessSignals, smallIntFor(smallIntValue(excess) - 1));
    return;
  }
  // Waiters join at the end and signalNow takes from the front, so they wake in order of arrival.
  addLast(semaphore, activeProcess());
  switchToProcess(takeHighestRunnable());
}

void suspendActive() {
  storePointer(activeProcess(), ProcessList, nilOop);
  // Must precede the switch, while vmSP still belongs to the process being suspended; with one
  // argument, two slots give way to a single nil.
  popThenPush(static_cast<uint32_t>(sendArgCount) + 1, nilOop);
  switchToProcess(takeHighestRunnable());
}

oop takeHighestRunnable() {
  oop lists = fetchPointer(schedulerObject(), SchedulerProcessLists);
  uint32_t priorities = isPointerObjectWith(lists, 0) ? fieldCountOf(lists) : 0;
  // Counts down from the highest priority to 1, so p - 1 never wraps. Without usable lists the
  // loop is skipped and the fatal error follows.
  for (uint32_t p = priorities; p >= 1; p--) {
    oop list = fetchPointer(lists, p - 1);
    if (!isPointerObjectWith(list, ListLastLink + 1)) continue;
    // Each pass takes one process out, so a cycle of links ends too.
    while (fetchPointer(list, ListFirstLink) != nilOop) {
      if (isRunnableProcess(fetchPointer(list, ListFirstLink))) return removeFirst(list);
      if (!dropFirst(list)) break;
    }
  }
  fatalError("scheduler could not find a runnable process");
}

void switchToProcess(oop process) {
  oop old = vmProcess;
  storePointer(schedulerObject(), SchedulerActiveProcess, process);
  if (compilerActive) {
    callCompilerHook(HookProcessSwitch, old, process);
    return;
  }
  // The registers go into the outgoing chunk, and the chunk into its process, before resumeProcess
  // overwrites them; otherwise the old process would lose its place.
  saveRegisters();
  storePointer(old, ProcessStackChunk, vmStack);
  resumeProcess(process);
}

void processEnded() {
  oop ended = vmProcess;
  // Cleared before the search, so a queue that still links to the ended process cannot bring it
  // back. Its registers are not saved, as nothing resumes them.
  storePointer(ended, ProcessStackChunk, nilOop);
  storePointer(ended, ProcessList, nilOop);
  oop next = takeHighestRunnable();
  storePointer(schedulerObject(), SchedulerActiveProcess, next);
  if (compilerActive) {
    callCompilerHook(HookProcessSwitch, ended, next);
    return;
  }
  resumeProcess(next);
}
