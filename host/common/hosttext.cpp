/*
 * Copies text into caller-owned buffers without a terminator, tests file names and formats message
 * text. The functions share no state and can be called in any order.
 */
#include "host/common/hosttext.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

int32_t copyHostText(const std::string &text, char *buffer, int32_t maxLength) {
  // Refusing a negative maxLength first matters, because the cast to size_t would turn it into a
  // huge limit.
  if (!buffer || maxLength <= 0) return 0;
  size_t count = std::min(text.size(), static_cast<size_t>(maxLength));
  std::memcpy(buffer, text.data(), count);
  return static_cast<int32_t>(count);
}

int32_t copyWholeText(const std::string &text, char *buffer, int32_t maxLength) {
  if (!buffer || text.empty() || maxLength < 0 || text.size() > static_cast<size_t>(maxLength)) return 0;
  std::memcpy(buffer, text.data(), text.size());
  return static_cast<int32_t>(text.size());
}

bool isDotEntry(const char *name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

bool hasImageSuffix(const std::string &name) {
  static const char Suffix[] = ".image";
  size_t length = sizeof Suffix - 1;
  // Refuses ".image" alone, and keeps the iterator below from starting before the name.
  if (name.size() <= length) return false;
  // Only the name is lowered, so Suffix must stay lower case. The unsigned char cast keeps bytes
  // above 127 valid for tolower.
  return std::equal(Suffix, Suffix + length, name.end() - static_cast<std::ptrdiff_t>(length),
                    [](char s, char c) { return s == std::tolower(static_cast<unsigned char>(c)); });
}

// Consumes args, so the caller cannot read them again without restarting. A null format gives an
// empty string.
std::string messageBoxText(const char *format, va_list args) {
  char text[MessageBoxTextMax + 1];
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  return text;
}
