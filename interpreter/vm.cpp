// The hosts' entry to the virtual machine (interpreter/vm.h).
#include "interpreter/vm.h"

#include "interpreter/engine.h"
#include "interpreter/interpreter.h"
#include "interpreter/scheduler.h"
#include "objectmemory/objectmemory.h"
#include "plugins/SecurityPlugin/security.h"
#include "plugins/moduleregistry.h"
#include "plugins/vmentries.h"
#include "primitives/display.h"

// Gives the hosts plain functions over the interpreter's globals and services, so that they need
// not touch its registers themselves. Loading an image prepares the saved process, and vmRun then
// enters the interpreter; the requests and queries work on state shared with it.
bool vmIsImageFile(HostImageFile file) { return holdsImageVersion(file); }

// The heap must be read first, since the process to resume lies in it; the answer is that of the
// resume step alone.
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

// Zeroing the countdown makes the check due at once instead of after the remaining sends. Call it
// on the interpreter's thread: other threads must not write checkCountdown.
void vmRequestInterrupt() {
  userInterruptPending = 1;
  checkCountdown = 0;
}

void vmRequestSafePoint(void (*action)()) { requestSafePoint(action); }

uint32_t vmInterruptKey() { return userInterruptKey; }

bool vmInterruptRequested() { return userInterruptPending != 0; }

bool vmSignalPending() { return interruptCheckRequested(); }

// While specialObjects is 0 there is no display object to look up, so the request is dropped.
void vmShowDisplay(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (specialObjects) showDisplayRectangle(splObj(TheDisplay), left, top, right, bottom);
}

uint32_t vmSavedWindowSize() { return imageWindowSize; }

bool vmFullScreen() { return savedFullScreen != 0; }

void vmNoteFullScreen(bool on) { savedFullScreen = on ? 1 : 0; }

void vmSetMainWindow(uintptr_t handle) { mainWindowHandle = handle; }

uintptr_t vmWindowHook(VmWindowHook which) { return which == VmFirstMessageHook ? firstMessageHook : preMessageHook; }

bool vmDisplayUpdatesDeferred() { return displayUpdatesDeferred; }

// The switches in the order of VmSecuritySwitch.
static const SecuritySwitch Switches[] = {FileAccessSwitch, ImageWriteSwitch, SocketAccessSwitch};

bool vmSecuritySwitchOn(VmSecuritySwitch which) { return securitySwitchOn(Switches[which]); }

void vmSetSecuritySwitch(VmSecuritySwitch which, bool on) { setSecuritySwitch(Switches[which], on); }

Preferences vmInstallationPreferences() { return loadPreferences(); }

const char *vmVersion() { return InterpreterVersion; }

// Reads the byte only when vmIP lies inside the heap; -1 cannot be mistaken for a bytecode, which
// is 0 to 255.
int32_t vmCurrentBytecode() {
  return vmIP >= heapBase && vmIP < heapLimit ? *reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(vmIP)) : -1;
}

int32_t vmPrimitiveIndex() { return primIndex; }

// vmStack is nil after resetSendRegisters, so both 0 and nil mean there is no stack to print.
void vmPrintActiveStack() {
  if (vmStack && vmStack != nilOop) writeActiveStack();
}
