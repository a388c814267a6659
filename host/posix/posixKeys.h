// Keys of the window as the image's input rules (host/common/inputevents.h)
// expect them: the virtual key a key press stands for, and the character a
// key press types that the window system sends no text for (control
// letters, backspace, tab, return, escape), so that the records are the
// ones the Windows window gives for the same keys.
#ifndef PLOVEX_POSIXKEYS_H
#define PLOVEX_POSIXKEYS_H

#include <cstdint>

// SDL_Keycode in, virtual key out; 0 for a key without one.
uint32_t virtualKeyOf(int32_t keycode);
// The character a key-down types that comes with no text, or -1.
int32_t characterWithoutText(int32_t keycode, bool control);

#endif
