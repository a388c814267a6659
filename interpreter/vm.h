// Everything a host calls in the virtual machine. A host implements
// host/hostinterface.h (what the machine calls) and reaches the machine
// through these operations only.
#ifndef PLOVEX_VM_H
#define PLOVEX_VM_H

#include <cstdint>

#include "host/hostinterface.h"

// ---- Loading and running -------------------------------------------------

// Whether the open file holds this interpreter's image format number, in
// either byte order, at its start or behind a 512-byte prefix.
bool vmIsImageFile(HostImageFile file);
// Reads the image into a fresh heap that starts with heapBytes committed
// and makes its saved active process the one to run. A file that cannot be
// read ends the program with the reason and status 255. Answers whether
// the image holds a process the interpreter can run.
bool vmLoadImage(HostImageFile file, uint32_t heapBytes);
// Checks the loaded heap; an inconsistent one is a fatal error.
void vmVerifyLoadedHeap();
// Runs the loaded image until it quits.
[[noreturn]] void vmRun();
// At program exit: every loaded module's shutdown.
void vmShutdownModules();
// Reads the security settings now rather than at their first use.
void vmLoadSecuritySettings();

// ---- While it runs -------------------------------------------------------

// The user-interrupt key: the image hears of it at its next interrupt check.
void vmRequestInterrupt();
// Whether a signal waits for the next interrupt check; an idle wait that
// starts now would keep it waiting.
bool vmSignalPending();
// Shows that rectangle of the image's display again (a repaint).
void vmShowDisplay(int32_t left, int32_t top, int32_t right, int32_t bottom);

// ---- What the image was saved with, and what the machine is --------------

uint32_t vmSavedWindowSize();  // packed (width, height)
const char *vmVersion();

// ---- Crash reports -------------------------------------------------------

// The bytecode under the instruction pointer, or -1 when that lies outside
// the heap: a report must not fault itself.
int32_t vmCurrentBytecode();
int32_t vmPrimitiveIndex();
// The active process's call stack, through hostLog; nothing when there is
// no process.
void vmPrintActiveStack();

#endif
