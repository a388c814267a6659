/*
 * Logs a fatal message and the call stack, then exits; the checked heap read ends bad addresses
 * this way.
 */
#include "interpreter/interpreter.h"
#include "objectmemory/objectmemory.h"

void (*fatalErrorHandler)(const char *message);

void fatalError(const char *message) {
  if (fatalErrorHandler) fatalErrorHandler(message);
  hostLog("\n%s\n\n", message);
  printCallStackForFatalError();
  hostExitWithStatus(-1);
}

uint32_t checkedLongAt(uint32_t address) {
  if (address < heapBase) fatalError("bad address: negative");
  // The second test catches wraparound: 0xFFFFFFFE + 4 gives 2, which the first would let through.
  if (address + 4 > heapLimit || address + 4 < address) fatalError("bad address: past end of heap");
  return longAt(address);
}
