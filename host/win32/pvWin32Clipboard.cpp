// Text on the system clipboard, in the host's form; the image sees its own
// line ends and character codes.
#include <windows.h>

#include <cstring>
#include <string>

#include "host/common/clipboardtext.h"
#include "host/hostinterface.h"
#include "host/win32/pvWin32Window.h"

namespace {

// The clipboard's text while it is open: only as far as the block really
// holds it, a terminator or not.
bool withClipboardText(void (*use)(const char *text, size_t length, void *context), void *context) {
  if (!OpenClipboard(stWindow)) return false;
  bool found = false;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char *text = static_cast<const char *>(GlobalLock(data))) {
      size_t size = GlobalSize(data);
      const void *end = std::memchr(text, 0, size);
      use(text, end ? static_cast<size_t>(static_cast<const char *>(end) - text) : size, context);
      GlobalUnlock(data);
      found = true;
    }
  }
  CloseClipboard();
  return found;
}

struct ReadRequest {
  char *out;
  size_t capacity, written;
};

}  // namespace

int32_t hostClipboardSize(void) {
  size_t length = 0;
  auto measure = [](const char *text, size_t n, void *context) {
    *static_cast<size_t *>(context) = imageLengthOfHostText(text, n);
  };
  if (!withClipboardText(measure, &length) || length > INT32_MAX) return 0;
  return static_cast<int32_t>(length);
}

// The text may have changed since its size was asked: at most count
// characters are written whatever it holds now.
int32_t hostClipboardRead(int32_t count, char *buffer, int32_t startIndex) {
  if (!buffer || count <= 0 || startIndex < 0) return 0;
  ReadRequest request = {buffer + startIndex, static_cast<size_t>(count), 0};
  auto copy = [](const char *text, size_t n, void *context) {
    ReadRequest *r = static_cast<ReadRequest *>(context);
    r->written = hostTextToImage(text, n, r->out, r->capacity);
  };
  if (!withClipboardText(copy, &request)) return 0;
  return static_cast<int32_t>(request.written);
}

void hostClipboardWrite(int32_t count, const char *buffer, int32_t startIndex) {
  if (!buffer || count < 0 || startIndex < 0) return;
  std::string text = imageTextToHost(buffer + startIndex, static_cast<size_t>(count));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1);
  if (!block) return;
  char *target = static_cast<char *>(GlobalLock(block));
  if (!target) {
    GlobalFree(block);
    return;
  }
  std::memcpy(target, text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  if (!OpenClipboard(stWindow)) {
    GlobalFree(block);
    return;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  CloseClipboard();
}
