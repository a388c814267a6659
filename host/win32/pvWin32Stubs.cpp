// Every host operation that needs the window, the keyboard, a printer or
// the system clipboard. The window comes later; until then each answers
// what a machine without them would: nothing to show, no input, a failed
// request, and a clipboard kept in the process.
#include <windows.h>

#include <algorithm>
#include <string>

#include "host/hostinterface.h"
#include "objectmemory/objectmemory.h"

// ---- Window and display --------------------------------------------------

// No window yet, but the thread's queue is emptied all the same: a message
// left in it would end every idle wait at once.
int32_t hostProcessMessages(void) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 1;
}

// Without a screen the drawable area is the size the image last saved.
uint32_t hostScreenSize(void) { return imageWindowSize; }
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
int32_t hostPrintDisplay(const void *bits, int32_t width, int32_t height, int32_t depth, double hScale,
                         double vScale, int32_t landscape) {
  return 0;
}

// ---- Input ---------------------------------------------------------------

static int32_t inputSemaphore = 0;

uint32_t hostMousePosition(void) { return 0; }
int32_t hostMouseButtons(void) { return 0; }
int32_t hostNextKeystroke(void) { return -1; }
int32_t hostPeekKeystroke(void) { return -1; }
// The queue is always empty: the caller's record stays as it was.
int32_t hostNextEvent(HostEventRecord record) { return 1; }
int32_t hostSetInputSemaphore(int32_t externalSemaphoreIndex) {
  inputSemaphore = externalSemaphoreIndex;
  return 1;
}

// ---- Power manager and primitive hooks -----------------------------------

int32_t hostDisablePowerManager(int32_t flag) { return 0; }
int32_t hostPrimitiveHook250(void) { return 1; }
int32_t hostPrimitiveHook251(void) { return 1; }
int32_t hostPrimitiveHook252(void) { return 1; }
int32_t hostPrimitiveHook253(void) { return 1; }

// ---- Clipboard -----------------------------------------------------------

// What the image writes it can read back.
static std::string clipboardText;

int32_t hostClipboardSize(void) { return static_cast<int32_t>(clipboardText.size()); }

// Copies at most count characters, never more than were written.
int32_t hostClipboardRead(int32_t count, char *buffer, int32_t startIndex) {
  if (clipboardText.empty() || count <= 0 || startIndex < 0) return 0;
  size_t n = std::min(static_cast<size_t>(count), clipboardText.size());
  std::copy_n(clipboardText.data(), n, buffer + startIndex);
  return static_cast<int32_t>(n);
}

void hostClipboardWrite(int32_t count, const char *buffer, int32_t startIndex) {
  if (count < 0 || startIndex < 0) return;
  clipboardText.assign(buffer + startIndex, static_cast<size_t>(count));
}
