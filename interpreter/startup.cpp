// Start-up steps of the interpreter. The engine, the method cache, the
// process scheduler and the module tables are not built yet: until they are,
// each step resets only the registers that exist.
#include "interpreter/interpreter.h"

static void uninitialisedCompilerHook(uint32_t, uint32_t) { fatalError("uninitialised compiler hook called"); }

void resetCompilerHooks() {
  for (CompilerHook &hook : nativeCompilerHooks) hook = uninitialisedCompilerHook;
  compilerActive = false;
}

void flushMethodCache() {}
void invalidateMethodCacheRegion(uint32_t start, uint32_t end) {}
void clearIndexCache() {}
void flushExternalPrimitives() {}

void resetSendRegisters() {
  sendSelector = foundMethod = foundClass = lookupClass = sendReceiverClass = nilOop;
  freeStackChunks = vmProcess = vmStack = nilOop;
}

// The engine does not run yet; the scheduler's active process stays as saved
// and no frame registers exist to save or load.
void resumeSavedProcess() {}
void saveRegisters() {}
void loadRegisters() {}
void resetInterruptRegisters() {}

// No frames can be active before the engine runs.
void printCallStackForFatalError() {}

// The signal queues come with the process scheduler; until then there is no
// semaphore a signal could reach.
void semaphoreSignalLater(int32_t externalSemaphoreIndex) {}
