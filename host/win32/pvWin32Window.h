// The main window and what its files share: the window and console
// handles, the message being dispatched, the preferences, and the entry
// points the window procedure hands messages to.
#ifndef PLOVEX_PVWIN32WINDOW_H
#define PLOVEX_PVWIN32WINDOW_H

#include <windows.h>
#include <ole2.h>

#include <cstdint>

#include "interpreter/vm.h"

// A hook answers non-zero when it has handled the message. Modules set the
// hooks (vmWindowHook) by name.
typedef int (*WindowMessageHook)(void *window, unsigned message, unsigned wParam, long lParam);

// Exported by name, for modules that work with the window; the module
// registry hands out the same handle as "stWindow".
extern __declspec(dllexport) HWND stWindow;  // 0 before creation or when none could be made

extern HWND consoleWindow;
extern const MSG *currentMessage;  // the message the pump dispatches, or none
extern bool windowHasFocus;

// ---- Window (pvWin32Window.cpp) ------------------------------------------

void hostCreateMainWindow(HINSTANCE instance);
// Client area of the size the image saved, centred; then shown unless
// headless.
void hostSizeWindowForImage();
void hostShowMainWindow(int showCommand);
void hostSetWindowTitle();

// ---- Console ---------------------------------------------------------------

// Appends log text to the console; only the main thread touches it.
void hostConsoleWrite(const char *text, size_t length);
void hostShowConsole(bool show);

// ---- Preferences and menu (pvWin32Menu.cpp) -----------------------------

extern Preferences hostPreferences;
extern bool hostUseDirectSound;
void hostReadPreferences();
void hostShowPreferencesMenu();
// A menu command id (wParam & 0xFFF0); false when it is not one.
bool hostPreferencesCommand(uint32_t id);
bool isPreferencesCommand(uint32_t id);

// ---- Input (pvWin32Events.cpp) -------------------------------------------

// Mouse, keyboard and wheel messages of the main window; false when the
// message is not one of them, else *result holds the answer and
// *useDefault says whether default processing follows.
bool hostInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result,
                      bool *useDefault);
extern UINT wheelMessage;
// A drag-and-drop record with the modifiers the drop target was told of.
void hostRecordDragEventWithModifiers(int32_t kind, int32_t x, int32_t y, int32_t modifiers, int32_t fileCount);

// ---- Drop target (pvWin32Drop.cpp) ----------------------------------------

// The object registered for the window; a test drives it as the system would.
IDropTarget *hostDropTargetObject();

// ---- Display (pvWin32Display.cpp) ----------------------------------------

void hostBuildPalette();
void hostDeletePalette();
void hostPaint(HWND window);
// The image's cursor, 0 when it has set none.
HCURSOR hostImageCursor();
extern HRGN updateRegion;

// ---- Printing (pvWin32Print.cpp) -----------------------------------------

void hostFetchDefaultPrinter();
void hostPrinterSetup();

#endif
