// Every host operation that needs a screen or a keyboard, for a build
// without the SDL2 headers: each answers what a machine without them would,
// nothing to show and no input.
#include <cstdio>

#include "host/hostinterface.h"
#include "host/posix/posixHost.h"
#include "interpreter/vm.h"

void hostOpenWindow() { std::fprintf(stderr, "plovex: no window (built without SDL2): running headless\n"); }
bool windowClipboardRead(std::string *text) { return false; }
bool windowClipboardWrite(const std::string &text) { return false; }

// ---- Dropped files: nothing can be dropped without a window ---------------

int32_t hostDropTargetStart(void) { return 0; }
void hostDropTargetStop(void) {}
void hostRecordDragEvent(int32_t kind, int32_t x, int32_t y, int32_t fileCount) {}

// ---- Window and display --------------------------------------------------

int32_t hostProcessMessages(void) { return 1; }

// Without a screen the drawable area is the size the image last saved.
uint32_t hostScreenSize(void) { return vmSavedWindowSize(); }
int32_t hostScreenDepth(void) { return 0; }
int32_t hostHasDisplayDepth(int32_t depth) { return 0; }
int32_t hostSetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t fullScreen) { return 0; }
void hostSetFullScreen(int32_t fullScreen) {}
// The display bits stay in the image; there is nowhere else to put them.
int32_t ioShowDisplayBits(const void *bits, int32_t width, int32_t height, int32_t depth, int32_t left,
                          int32_t right, int32_t top, int32_t bottom) {
  return 1;
}
int32_t hostForceDisplayUpdate(void) { return 1; }
void hostSetCursor(const uint32_t *bits, const uint32_t *maskBits, int32_t hotX, int32_t hotY) {}
void hostSetCursorNoMask(const uint32_t *bits, int32_t hotX, int32_t hotY) {}

// ---- Input ---------------------------------------------------------------

uint32_t hostMousePosition(void) { return 0; }
int32_t hostMouseButtons(void) { return 0; }
int32_t hostNextKeystroke(void) { return -1; }
int32_t hostPeekKeystroke(void) { return -1; }
// The queue is always empty: the caller's record stays as it was.
int32_t hostNextEvent(HostEventRecord record) { return 1; }
// Nothing ever arrives to signal it.
int32_t hostSetInputSemaphore(int32_t externalSemaphoreIndex) { return 1; }
