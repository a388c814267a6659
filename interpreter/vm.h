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

// The user-interrupt key was pressed: the image hears of it at its next
// interrupt check. vmInterruptKey is that key as the image set it.
void vmRequestInterrupt();
uint32_t vmInterruptKey();
// Whether that key was pressed and the image has not heard of it yet: a
// host call that waits (for input, say) gives up so that it can.
bool vmInterruptRequested();
// Asks the interpreter to call action at its next interrupt check: between
// bytecodes and primitives, never inside one (a snapshot being written,
// say), on the interpreter's own thread. Safe from any thread; a later
// request before that check replaces an earlier one.
void vmRequestSafePoint(void (*action)());
// Whether a signal waits for the next interrupt check; an idle wait that
// starts now would keep it waiting.
bool vmSignalPending();
// Shows that rectangle of the image's display again (a repaint); nothing
// before an image is loaded.
void vmShowDisplay(int32_t left, int32_t top, int32_t right, int32_t bottom);

// ---- The window and the display -----------------------------------------

uint32_t vmSavedWindowSize();  // packed (width, height), as the image was saved
bool vmFullScreen();           // as saved, then as last set
void vmNoteFullScreen(bool on);
// The main window's handle, handed to modules that ask for it (0: none).
void vmSetMainWindow(uintptr_t handle);
// The window-message hooks modules may set; 0 when unset.
enum VmWindowHook { VmFirstMessageHook, VmPreMessageHook };
uintptr_t vmWindowHook(VmWindowHook which);
// While set, the image has asked that display updates wait.
bool vmDisplayUpdatesDeferred();

// ---- Settings ------------------------------------------------------------

// The switches of the security settings, and the preferences of the
// installation settings file's [Global] section.
enum VmSecuritySwitch { VmFileAccess, VmImageWrite, VmSocketAccess };
bool vmSecuritySwitchOn(VmSecuritySwitch which);
void vmSetSecuritySwitch(VmSecuritySwitch which, bool on);

struct Preferences {
  bool deferUpdate;
  bool showConsole;
  bool dynamicConsole;
  bool reduceCpuUsage;
  bool reduceCpuInBackground;
  bool oneButtonMouse;
  bool threeButtonMouse;
};
Preferences vmInstallationPreferences();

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
