// The window's rules that need no window: the virtual keys and typed
// characters of the keys, which must be those the Windows window gives, and
// the clipboard text between UTF-8 with LF and the image's form.
#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

#include "host/posix/posixClipboardText.h"
#include "host/posix/posixKeys.h"

namespace {

// Letters take the code of their capital, so SDLK_a, which is 97, gives 65. The left or right key
// of a modifier gives the common code, and 0 means that the key has none here.
TEST(Keys, VirtualKeys) {
  struct Case {
    int32_t keycode;
    uint32_t virtualKey;
  };
  const Case Cases[] = {
      {SDLK_a, 65},       {SDLK_z, 90},       {SDLK_0, 48},        {SDLK_9, 57},       {SDLK_F1, 112},
      {SDLK_F12, 123},    {SDLK_LEFT, 37},    {SDLK_UP, 38},       {SDLK_RIGHT, 39},   {SDLK_DOWN, 40},
      {SDLK_RETURN, 13},  {SDLK_ESCAPE, 27},  {SDLK_BACKSPACE, 8}, {SDLK_DELETE, 46},  {SDLK_HOME, 36},
      {SDLK_END, 35},     {SDLK_PAGEUP, 33},  {SDLK_PAGEDOWN, 34}, {SDLK_INSERT, 45},  {SDLK_LSHIFT, 16},
      {SDLK_RCTRL, 17},   {SDLK_LALT, 18},    {SDLK_PAUSE, 19},    {SDLK_SPACE, 32},   {SDLK_F13, 0},
      {SDLK_MENU, 0},
  };
  for (const Case &c : Cases) EXPECT_EQ(virtualKeyOf(c.keycode), c.virtualKey) << c.keycode;
}

// With the second argument true, letters give their control characters, 1 for a up to 26 for z,
// and backspace changes from 8 to 127. The answer -1 means that the key yields no character this
// way.
TEST(Keys, CharactersWithoutText) {
  EXPECT_EQ(characterWithoutText(SDLK_a, true), 1);
  EXPECT_EQ(characterWithoutText(SDLK_z, true), 26);
  EXPECT_EQ(characterWithoutText(SDLK_a, false), -1);  // comes as text
  EXPECT_EQ(characterWithoutText(SDLK_BACKSPACE, false), 8);
  EXPECT_EQ(characterWithoutText(SDLK_BACKSPACE, true), 127);
  EXPECT_EQ(characterWithoutText(SDLK_TAB, false), 9);
  EXPECT_EQ(characterWithoutText(SDLK_RETURN, false), 13);
  EXPECT_EQ(characterWithoutText(SDLK_ESCAPE, false), 27);
  EXPECT_EQ(characterWithoutText(SDLK_LEFT, false), -1);
  EXPECT_EQ(characterWithoutText(SDLK_1, true), -1);
}

// A character the image cannot hold becomes one question mark, however many bytes it had: the
// three bytes of the euro sign give a single "?". Broken input is replaced in the same way and the
// text after it is kept.
TEST(ClipboardText, FromTheWindowSystem) {
  struct Case {
    const char *name, *utf8, *image;
  };
  // e acute is 233 in Latin-1 and 142 in the image.
  const Case Cases[] = {
      {"LF becomes CR", "one\ntwo\n", "one\rtwo\r"},
      {"CR LF becomes CR", "one\r\ntwo", "one\rtwo"},
      {"a lone CR stays", "a\rb", "a\rb"},
      {"Latin-1 letters", "x\xc3\xa9y", "x\x8ey"},
      {"beyond Latin-1", "\xe2\x82\xac!", "?!"},
      {"a broken sequence", "a\xc3", "a?"},
      {"a stray continuation byte", "\x80z", "?z"},
  };
  for (const Case &c : Cases) EXPECT_EQ(imageTextFromUtf8(c.utf8), c.image) << c.name;
}

TEST(ClipboardText, ToTheWindowSystem) {
  EXPECT_EQ(utf8FromImageText("one\rtwo"), "one\ntwo");
  EXPECT_EQ(utf8FromImageText("x\x8ey"), "x\xc3\xa9y");
  // The length is given because a plain literal would end at the zero byte.
  EXPECT_EQ(utf8FromImageText(std::string("a\0b", 3)), std::string("a\0b", 3));
  std::string all;
  // Both line ends are left out, since LF comes in as CR and could not return unchanged; zero is
  // covered above.
  for (int c = 1; c < 256; c++)
    if (c != '\r' && c != '\n') all += static_cast<char>(c);
  EXPECT_EQ(imageTextFromUtf8(utf8FromImageText(all)), all) << "every character round trips";
}

}  // namespace
