// The hosts' entry to the virtual machine (interpreter/vm.h).
#include "interpreter/vm.h"

#include "interpreter/engine.h"
#include "interpreter/interpreter.h"
#include "interpreter/scheduler.h"
#include "objectmemory/objectmemory.h"
#include "plugins/SecurityPlugin/security.h"
#include "plugins/moduleregistry.h"
#include "primitives/display.h"

bool vmIsImageFile(HostImageFile file) { return holdsImageVersion(file); }

bool vmLoadImage(HostImageFile file, uint32_t heapBytes) {
  readImage(file, heapBytes, 0);
  return resumeSavedProcess();
}

void vmVerifyLoadedHeap() {
  oop bad = 0;
  if (const char *message = checkHeap(&bad)) fatalError(message);
}

void vmRun() { runInterpreter(); }

void vmShutdownModules() { shutdownAllModules(); }

void vmLoadSecuritySettings() { loadSecuritySettings(); }

void vmRequestInterrupt() {
  userInterruptPending = 1;
  checkCountdown = 0;
}

bool vmSignalPending() { return interruptCheckRequested(); }

void vmShowDisplay(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  showDisplayRectangle(splObj(TheDisplay), left, top, right, bottom);
}

uint32_t vmSavedWindowSize() { return imageWindowSize; }

const char *vmVersion() { return InterpreterVersion; }

int32_t vmCurrentBytecode() {
  return vmIP >= heapBase && vmIP < heapLimit ? *reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(vmIP)) : -1;
}

int32_t vmPrimitiveIndex() { return primIndex; }

void vmPrintActiveStack() {
  if (vmStack && vmStack != nilOop) writeActiveStack();
}
