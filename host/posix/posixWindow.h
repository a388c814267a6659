// The window of the POSIX host and what its files share. Without SDL2, a
// display or with -headless there is no window and every display and input
// operation answers as a machine without a screen would.
#ifndef PLOVEX_POSIXWINDOW_H
#define PLOVEX_POSIXWINDOW_H

#include "host/posix/posixHost.h"
#include "host/posix/posixSdl.h"

extern SDL_Window *hostWindow;  // null: headless

// ---- Input (posixEvents.cpp) ---------------------------------------------

// Mouse, wheel and keyboard events; false when the event is none of them.
bool hostInputEvent(const SDL_Event &event);

#endif
