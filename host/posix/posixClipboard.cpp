// Without a window system the clipboard is a text kept in the process: what
// the image writes it can read back.
#include <algorithm>
#include <string>

#include "host/hostinterface.h"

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
