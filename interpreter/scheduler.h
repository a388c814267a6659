// Processes, semaphores, the interrupt check and the signal requests of other
// threads. One process runs at a time; switching happens only when a process
// waits, suspends or ends, or a signal or resume readies a higher priority.
#ifndef PLOVEX_SCHEDULER_H
#define PLOVEX_SCHEDULER_H

#include <atomic>

#include "interpreter/frames.h"
#include "interpreter/interpreter.h"
#include "objectmemory/objectchecks.h"

// Interrupt state.
extern int32_t checkReload;        // 1000: what checkCountdown is reloaded with
extern uint32_t checkIntervalMs;   // 5
extern uint32_t lastCheckMs;
extern uint32_t nextEventPollMs;
extern uint32_t timerDueMs;        // 0: no timer
extern uint32_t userInterruptPending;
extern uint32_t userInterruptKey;  // 2094

constexpr uint32_t SignalQueueCapacity = 500;

// The clock of the interrupt check: hostMillisecondClock reduced to 29 bits.
uint32_t interruptClock();

oop removeFirst(oop list);
void addLast(oop list, oop process);
void makeRunnable(oop process);
void signalNow(oop semaphore);
void waitOn(oop semaphore);  // the "wait" operation
void suspendActive();
oop takeHighestRunnable();
void switchToProcess(oop process);
void processEnded();
void interruptCheck();
// What a host thread asks to run at the next interrupt check (vm.h).
void requestSafePoint(void (*action)());

// Prints the active process's call stack (at most 1000 frames) after saving
// the registers; and the pieces it is made of.
void writeActiveStack();
void writeCallStack(oop process, uint32_t maxFrames);
void writeClassName(oop cls, int32_t depth);
void writeByteString(oop obj);

// ---- Details of the operations above ---------------------------------------
//
// makeRunnable and signalNow clear primOk and change nothing when the process
// could not run (see isRunnableProcess) or is the active one. suspendActive
// is called by the suspend primitive: it replaces the receiver and arguments
// of that send (sendArgCount + 1 slots) with nil, the answer the process will
// see when it is resumed. takeHighestRunnable drops from its queue a process
// that has no stack chunk left.

inline bool isStackChunkObject(oop obj) { return isPointerObjectWith(obj, ChunkFirstSlot + 1) && isStackChunk(obj); }
inline bool isSemaphore(oop obj) {
  return isPointerObjectWith(obj, SemaphoreExcessSignals + 1) && classOf(obj) == splObj(ClassSemaphore);
}
// A process that owns a stack chunk and whose priority names a run queue.
bool isRunnableProcess(oop process);

// Queues a signal for the semaphore at that index of the external objects
// array, from any thread; semaphoreSignalLater (host/hostinterface.h) is the
// same without the answer. Answers the entry count of the queue the request
// went to (a full queue drops it), or 0 for an index below 1.
uint32_t queueSemaphoreSignal(int32_t externalSemaphoreIndex);
// Signals the semaphores of the queued requests, oldest first, and empties
// the queue; the last step of interruptCheck.
void drainSignalRequests();
// Empties both queues.
void resetSignalQueues();

// A signal request cannot write checkCountdown, which the engine reads and
// writes without synchronisation: it raises this flag instead. The engine
// treats a raised flag like a countdown that reached 0; interruptCheck
// lowers it.
extern std::atomic<bool> signalCheckRequested;
inline bool interruptCheckRequested() { return signalCheckRequested.load(std::memory_order_relaxed); }

#endif
