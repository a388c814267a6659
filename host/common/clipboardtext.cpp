/*
 * Converts line ends and characters both ways. The length count and the conversion to image text
 * share one test for CR LF, so the count is exactly what a large enough buffer receives.
 */
#include "host/common/clipboardtext.h"

#include "host/common/charactertables.h"

static bool crLfAt(const char *text, size_t length, size_t i) {
  return text[i] == '\r' && i + 1 < length && text[i + 1] == '\n';
}

size_t imageLengthOfHostText(const char *text, size_t length) {
  size_t count = length;
  for (size_t i = 0; i < length; i++)
    if (crLfAt(text, length, i)) count--;
  return count;
}

size_t hostTextToImage(const char *text, size_t length, char *out, size_t capacity) {
  size_t written = 0;
  for (size_t i = 0; i < length && written < capacity; i++) {
    if (crLfAt(text, length, i)) {
      out[written++] = '\r';
      i++;
    } else {
      out[written++] = static_cast<char>(hostToImageChar(static_cast<unsigned char>(text[i])));
    }
  }
  return written;
}

std::string imageTextToHost(const char *text, size_t count) {
  std::string host;
  host.reserve(count + count / 16 + 1);
  for (size_t i = 0; i < count; i++) {
    // A CR that already has its LF takes the other branch, and the LF follows on the next pass, so
    // no CR is doubled.
    if (text[i] == '\r' && !crLfAt(text, count, i)) {
      host += "\r\n";
    } else {
      host += static_cast<char>(imageToHostChar(static_cast<unsigned char>(text[i])));
    }
  }
  return host;
}
