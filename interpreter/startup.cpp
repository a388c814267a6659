// Start-up steps of the interpreter that belong to no other file.
#include "interpreter/interpreter.h"

// Puts the interpreter into its blank state: compiler hooks that end in a fatal error if called,
// flushed caches and reset registers.
static void uninitialisedCompilerHook(uint32_t, uint32_t) { fatalError("uninitialised compiler hook called"); }

void resetCompilerHooks() {
  for (CompilerHook &hook : nativeCompilerHooks) hook = uninitialisedCompilerHook;
  compilerActive = false;
}

// Copies nilOop, so nilOop must be set before this runs.
void resetSendRegisters() {
  sendSelector = foundMethod = foundClass = lookupClass = sendReceiverClass = nilOop;
  freeStackChunks = vmProcess = vmStack = nilOop;
}


void forgetInterpreterState() {
  resetCompilerHooks();
  flushMethodCache();
  clearIndexCache();
  flushExternalPrimitives();
  resetSendRegisters();
  resetInterruptRegisters();
}
