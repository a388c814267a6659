/*
 * Translates SDL keycodes in two independent ways, with no state kept between calls. One way turns
 * contiguous ranges into virtual keys by arithmetic and looks up the rest in a table. The other
 * yields a character code, and there the control state can change the answer.
 */
#include "host/posix/posixKeys.h"

#include <SDL2/SDL_keycode.h>

namespace {

struct KeyRow {
  int32_t keycode;
  uint32_t virtualKey;
};

// Left and right modifiers share a value, as do Return and keypad Enter, so the two sides cannot
// be told apart afterwards.
constexpr KeyRow NamedKeys[] = {
    {SDLK_BACKSPACE, 8},   {SDLK_TAB, 9},        {SDLK_RETURN, 13},     {SDLK_KP_ENTER, 13},  {SDLK_PAUSE, 19},
    {SDLK_ESCAPE, 27},     {SDLK_SPACE, 32},     {SDLK_PAGEUP, 33},     {SDLK_PAGEDOWN, 34},  {SDLK_END, 35},
    {SDLK_HOME, 36},       {SDLK_LEFT, 37},      {SDLK_UP, 38},         {SDLK_RIGHT, 39},     {SDLK_DOWN, 40},
    {SDLK_INSERT, 45},     {SDLK_DELETE, 46},    {SDLK_LSHIFT, 16},     {SDLK_RSHIFT, 16},    {SDLK_LCTRL, 17},
    {SDLK_RCTRL, 17},      {SDLK_LALT, 18},      {SDLK_RALT, 18},       {SDLK_CAPSLOCK, 20},  {SDLK_SEMICOLON, 186},
    {SDLK_EQUALS, 187},    {SDLK_COMMA, 188},    {SDLK_MINUS, 189},     {SDLK_PERIOD, 190},   {SDLK_SLASH, 191},
    {SDLK_BACKQUOTE, 192}, {SDLK_LEFTBRACKET, 219}, {SDLK_BACKSLASH, 220}, {SDLK_RIGHTBRACKET, 221},
    {SDLK_QUOTE, 222},
};

constexpr uint32_t FunctionKeyBase = 112;  // F1; F1-F12 follow in order

}  // namespace

uint32_t virtualKeyOf(int32_t keycode) {
  // Letters answer their uppercase code with or without shift: SDLK_c is two past SDLK_a and gives
  // 67.
  if (keycode >= SDLK_a && keycode <= SDLK_z) return static_cast<uint32_t>('A' + (keycode - SDLK_a));
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return static_cast<uint32_t>(keycode);
  if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return FunctionKeyBase + static_cast<uint32_t>(keycode - SDLK_F1);
  for (const KeyRow &row : NamedKeys)
    if (row.keycode == keycode) return row.virtualKey;
  return 0;
}

int32_t characterWithoutText(int32_t keycode, bool control) {
  // Control letters number from 1, so control with SDLK_c gives 3.
  if (control && keycode >= SDLK_a && keycode <= SDLK_z) return keycode - SDLK_a + 1;
  switch (keycode) {
    case SDLK_BACKSPACE: return control ? 127 : 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    default: return -1;
  }
}
