// Drives Plovex.exe's window test from outside, as a person would: it waits
// for each step's marker file in the test directory, reads the window back
// from the screen and compares it with the Display Form the image wrote
// there, and sends real input (mouse moves, clicks, keys) with SendInput.
// Prints "ok: ..." or "FAIL: ..." per check; the exit status counts the
// failures.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/common/displaypixels.h"

namespace {

// Set from the first argument before any helper runs; the helpers add a backslash and the file
// name.
std::string directory;
int failures = 0;

// Flushed after each line, so that results already printed survive if the driver is stopped while
// it waits.
void check(bool ok, const std::string &what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) failures++;
}

// Looks 20 times a second, so 60 seconds are 1200 tries. Only the existence of the file is tested,
// and nothing here deletes a marker: one left from an earlier run would end the wait at once.
bool waitForFile(const std::string &name, int seconds) {
  std::string path = directory + "\\" + name;
  for (int i = 0; i < seconds * 20; i++) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(50);
  }
  return false;
}

// Reads 32-bit words in the machine's own byte order. A missing file gives an empty vector and an
// incomplete last word is dropped; compareDisplay notices both by the size.
std::vector<uint32_t> readWords(const std::string &name) {
  std::vector<uint32_t> words;
  FILE *file = std::fopen((directory + "\\" + name).c_str(), "rb");
  if (!file) return words;
  uint32_t word;
  while (std::fread(&word, 4, 1, file) == 1) words.push_back(word);
  std::fclose(file);
  return words;
}

HWND findWindow(int seconds) {
  for (int i = 0; i < seconds * 20; i++) {
    if (HWND window = FindWindowA("PlovexWindowClass", nullptr)) return window;
    Sleep(50);
  }
  return nullptr;
}

// ---- Reading the screen --------------------------------------------------

POINT clientOrigin(HWND window) {
  // Asked for again at each use, so that a window that has moved is still read and clicked in the
  // right place.
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  return origin;
}

// The client area's top-left width x height pixels as 0x00RRGGBB.
std::vector<uint32_t> capture(HWND window, int width, int height) {
  POINT origin = clientOrigin(window);
  // Copies from the screen, not from the window's own context, so the result is what a person
  // would see, including anything that covers the window.
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the rows run from the top down, so pixel x, y is at y * width + x. At
  // 32 bits a pixel the rows need no padding.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
  // GDI may still hold the BitBlt in its batch; it has to be carried out before the bits are read
  // directly.
  GdiFlush();
  // The pixels are copied out here because deleting the bitmap frees the memory behind bits.
  std::vector<uint32_t> pixels(static_cast<const uint32_t *>(bits),
                               static_cast<const uint32_t *>(bits) + static_cast<size_t>(width) * height);
  // The top byte carries no colour and may hold anything, so it is cleared before comparing.
  for (uint32_t &p : pixels) p &= 0xFFFFFF;
  // A bitmap cannot be deleted properly while it is selected, so the old one goes back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

void savePicture(const std::vector<uint32_t> &pixels, int width, int height, const std::string &name) {
  FILE *file = std::fopen((directory + "\\" + name).c_str(), "wb");
  if (!file) return;
  // A binary PPM: a text header, then three bytes per pixel in the order red, green, blue. The
  // file is opened in binary mode so that no pixel byte of value 10 is expanded to CR LF.
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (uint32_t p : pixels) {
    unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                            static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, file);
  }
  std::fclose(file);
}

// The colour the image's pixel at x, y stands for.
uint32_t expectedColour(const std::vector<uint32_t> &words, int width, uint32_t depth, int x, int y) {
  uint32_t pitch = wordsPerRow(width, depth);
  uint32_t perWord = 32 / depth;
  uint32_t word = words[static_cast<size_t>(y) * pitch + static_cast<uint32_t>(x) / perWord];
  // The leftmost pixel is in the highest bits of its word. At depth 4 a word holds 8 pixels, so x
  // = 9 is the second pixel of the row's second word and is shifted down by 32 - 2 * 4 = 24.
  uint32_t shift = 32 - (static_cast<uint32_t>(x) % perWord + 1) * depth;
  // Depth 32 takes the whole word, since shifting 1u by 32 bits would be undefined.
  uint32_t value = depth == 32 ? word : (word >> shift) & ((1u << depth) - 1);
  if (depth == 32) return value & 0xFFFFFF;
  if (depth == 16) {  // 5-5-5, each channel widened to 8 bits
    // Repeats the top bits in the low ones, so that the full range is reached: 0 stays 0, 16
    // becomes 132 and 31 becomes 255.
    auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return (widen((value >> 10) & 31) << 16) | (widen((value >> 5) & 31) << 8) | widen(value & 31);
  }
  // At 8 bits and less the value is an index into the palette; the mask has already kept it below
  // 2 to the power of depth.
  const PaletteColour &c = displayPalette()[value];
  return (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}

// Compares red, green and blue separately, so that a difference in one channel cannot be hidden by
// another.
bool close(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    int d = static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Compares until the window shows the Form (the window system may take a
// moment to put it on the screen); answers the number of differing pixels.
void compareDisplay(HWND window, uint32_t depth, std::string name = "") {
  if (name.empty()) name = "display" + std::to_string(depth);
  // The image writes the marker to say that the step is on show, so the words are read only after
  // it has appeared.
  if (!waitForFile(name + ".ready", 60)) return check(false, name + ": the image did not show it");
  std::vector<uint32_t> words = readWords(name + ".bits");
  RECT client;
  GetClientRect(window, &client);
  // At depth 32 the Form has the size of the client area; at the other depths it is 136 x 72, and
  // only that corner is compared.
  int width = depth == 32 ? client.right : 136;
  int height = depth == 32 ? client.bottom : 72;
  // Besides reporting a wrong Form, this keeps the indexing in expectedColour within words.
  if (words.size() != wordsPerRow(width, depth) * static_cast<size_t>(height))
    return check(false, name + ": the Form has " + std::to_string(words.size()) + " words, not a " +
                            std::to_string(width) + "x" + std::to_string(height) + " one");
  // At 16 bits a channel may be off by up to 4, so 128 passes for an expected 132 and 127 does
  // not. The other depths must match exactly.
  int tolerance = depth == 16 ? 4 : 0;
  int differing = 0, firstX = -1, firstY = -1;
  std::vector<uint32_t> pixels;
  for (int attempt = 0; attempt < 30; attempt++) {
    Sleep(100);
    pixels = capture(window, width, height);
    differing = 0;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        if (!close(pixels[static_cast<size_t>(y) * width + x], expectedColour(words, width, depth, x, y), tolerance)) {
          // Only the first difference in reading order is noted, as a starting point for looking
          // at the saved picture.
          if (differing++ == 0) firstX = x, firstY = y;
        }
    if (differing == 0) break;
  }
  // The last capture is saved whether it matched or not.
  savePicture(pixels, width, height, name + ".ppm");
  char detail[160];
  std::snprintf(detail, sizeof detail, "%s: %dx%d pixels on the screen as the image computed them (%d differ, first at %d,%d)",
                name.c_str(), width, height, differing, firstX, firstY);
  check(differing == 0, detail);
}

// ---- Input ---------------------------------------------------------------

void sendInputs(std::vector<INPUT> inputs) {
  // All events go in with one call, so no other input can come between a press and its release.
  // The pause then gives the window time to handle them.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  Sleep(150);
}

INPUT keyInput(WORD virtualKey, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  // The scan code is filled in as a real keyboard would, though the virtual key decides which key
  // is meant.
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(virtualKey, 0));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

void pressKey(WORD virtualKey) { sendInputs({keyInput(virtualKey, false), keyInput(virtualKey, true)}); }

// The low byte is the virtual key; the shift state in the high byte is dropped, so this suits only
// characters typed without Shift.
void typeLetter(char letter) { pressKey(static_cast<WORD>(VkKeyScanA(letter) & 0xFF)); }

INPUT mouseInput(DWORD flags, int screenX, int screenY) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute positions run from 0 to 65535 across the primary screen. On one 1024 pixels wide, x =
  // 1023 gives 65535 and x = 100 gives 6406.
  input.mi.dx = screenX * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = screenY * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
  return input;
}

void moveTo(HWND window, int x, int y) {
  POINT origin = clientOrigin(window);
  sendInputs({mouseInput(MOUSEEVENTF_MOVE, origin.x + x, origin.y + y)});
}

void clickAt(HWND window, int x, int y) {
  POINT origin = clientOrigin(window);
  DWORD move = MOUSEEVENTF_MOVE;  // the position is taken only with it
  sendInputs({mouseInput(move | MOUSEEVENTF_LEFTDOWN, origin.x + x, origin.y + y),
              mouseInput(move | MOUSEEVENTF_LEFTUP, origin.x + x, origin.y + y)});
}

// ---- Clipboard ---------------------------------------------------------

std::string clipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return "(cannot open)";
  // The handle still belongs to the clipboard, so it is locked and copied from but not freed.
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char *p = static_cast<const char *>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void setClipboardText(const std::string &text) {
  // The clipboard needs movable memory, and CF_TEXT ends with a NUL, hence the extra byte.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    // Once this succeeds the system owns the block, so it must not be freed here.
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
  }
}

// ---- Closing -------------------------------------------------------------

bool answerQuitBox(int seconds) {
  for (int i = 0; i < seconds * 20; i++) {
    // #32770 is the window class of system dialogs; the title narrows the search to the program's
    // own box.
    HWND box = FindWindowA("#32770", "Plovex");
    if (box) {
      HWND yes = GetDlgItem(box, IDYES);
      if (!yes) return false;
      // SendMessage returns only after the button has handled the click.
      SendMessageA(yes, BM_CLICK, 0, 0);
      return true;
    }
    Sleep(50);
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  directory = argv[1];
  HWND window = findWindow(60);
  if (!window) {
    check(false, "no Plovex window appeared");
    // Without a window no later step can work, so the run ends here with one failure.
    return 1;
  }
  SetForegroundWindow(window);
  compareDisplay(window, 32);
  // A click gives the window the focus the keys need.
  clickAt(window, 5, 5);
  typeLetter('n');
  // The demonstration, drawn with BitBlt; then a click and a key it answers.
  compareDisplay(window, 32, "demo");
  clickAt(window, 200, 300);
  typeLetter('x');
  compareDisplay(window, 32, "demoinput");
  typeLetter('n');
  // Each depth has its own marker and bits file, display16 to display1; the n after a comparison
  // is sent only when that comparison is over.
  for (uint32_t depth : {16u, 8u, 4u, 1u}) {
    compareDisplay(window, depth);
    typeLetter('n');
  }
  check(waitForFile("events.ready", 30), "the image reads events");
  moveTo(window, 100, 60);
  // One pixel further, so that there is a real movement even if the pointer was already at 100,
  // 60.
  moveTo(window, 101, 61);
  // The cursor on the screen is read by the script, from the X server.
  CloseHandle(CreateFileA((directory + "\\cursor.over").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  // Waiting here keeps the pointer at rest until the script has looked at it.
  check(waitForFile("cursor.checked", 30), "the cursor was looked at");
  clickAt(window, 100, 60);
  typeLetter('a');
  pressKey(VK_DOWN);
  typeLetter('q');
  check(waitForFile("clipboard.ready", 30), "the image wrote the clipboard");
  std::string text = clipboardText();
  check(text == "one\r\ntwo", "the clipboard holds the image's text with CR LF line ends: " + text);
  // The text has a CR LF line end and a byte above 127, so both kinds of conversion are exercised.
  // It is put in place before the c is typed, so that the image finds it there.
  setClipboardText("x\r\ny\xE9");
  typeLetter('c');
  check(waitForFile("close.ready", 30), "the image waits to be closed");
  PostMessageA(window, WM_SYSCOMMAND, 32, 0);  // "Defer display update" from the menu
  Sleep(300);
  // Posted, not sent: a sent message could hold the driver until the quit box is closed, and the
  // driver is the one who has to answer it.
  PostMessageA(window, WM_CLOSE, 0, 0);
  check(answerQuitBox(20), "closing the window asks to quit; answered Yes");
  return failures;
}
