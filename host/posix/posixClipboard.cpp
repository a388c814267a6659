// The clipboard in the image's form (its line ends and character codes): the
// window system's when there is a window, else a text kept in the process,
// so that what the image writes it can read back.
#include <algorithm>
#include <string>

#include "host/hostinterface.h"
#include "host/posix/posixHost.h"

static std::string processText;

static std::string clipboardText() {
  std::string text;
  return windowClipboardRead(&text) ? text : processText;
}

int32_t hostClipboardSize(void) {
  size_t size = clipboardText().size();
  return size > INT32_MAX ? 0 : static_cast<int32_t>(size);
}

// The text may have changed since its size was asked: at most count
// characters are written whatever it holds now.
int32_t hostClipboardRead(int32_t count, char *buffer, int32_t startIndex) {
  if (!buffer || count <= 0 || startIndex < 0) return 0;
  std::string text = clipboardText();
  size_t n = std::min(static_cast<size_t>(count), text.size());
  std::copy_n(text.data(), n, buffer + startIndex);
  return static_cast<int32_t>(n);
}

void hostClipboardWrite(int32_t count, const char *buffer, int32_t startIndex) {
  if (!buffer || count < 0 || startIndex < 0) return;
  processText.assign(buffer + startIndex, static_cast<size_t>(count));
  windowClipboardWrite(processText);
}
