// Start-up steps of the interpreter. The engine, the method cache, the
// process scheduler and the module tables are not built yet: until they are,
// each step resets only the registers that exist.
#include "interpreter/interpreter.h"

void resetCompilerHooks() {}
void flushMethodCache() {}
void clearIndexCache() {}
void flushExternalPrimitives() {}

void resetSendRegisters() {
  sendSelector = foundMethod = foundClass = lookupClass = sendReceiverClass = nilOop;
  freeStackChunks = vmProcess = vmStack = nilOop;
}

// The engine does not run yet; the scheduler's active process stays as saved.
void resumeSavedProcess() {}
void resetInterruptRegisters() {}

// No frames can be active before the engine runs.
void printCallStackForFatalError() {}

// The signal queues come with the process scheduler; until then there is no
// semaphore a signal could reach.
void semaphoreSignalLater(int32_t externalSemaphoreIndex) {}
