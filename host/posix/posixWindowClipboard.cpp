// The window system's clipboard, through SDL2.
#include "host/posix/posixClipboardText.h"
#include "host/posix/posixWindow.h"

// Both directions convert between UTF-8 and the image's text and answer false when headless; SDL's
// copy must go back through SDL_free once converted.
bool windowClipboardRead(std::string *text) {
  if (!hostWindow) return false;
  char *utf8 = sdl()->SDL_GetClipboardText();
  if (!utf8) return false;
  *text = imageTextFromUtf8(utf8);
  sdl()->SDL_free(utf8);
  return true;
}

bool windowClipboardWrite(const std::string &text) {
  return hostWindow && sdl()->SDL_SetClipboardText(utf8FromImageText(text).c_str()) == 0;
}
