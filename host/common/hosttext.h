// Small text rules both hosts keep: copying answers out to the image's
// buffers, the names a directory listing skips or an image file has, and
// the text of a message box.
#ifndef PLOVEX_HOST_HOSTTEXT_H
#define PLOVEX_HOST_HOSTTEXT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// Copies at most maxLength characters, no terminator; answers the count.
int32_t copyHostText(const std::string &text, char *buffer, int32_t maxLength);
inline int32_t hostTextLength(const std::string &text) { return static_cast<int32_t>(text.size()); }
// The whole text or nothing: 0 when it is empty or longer than maxLength.
int32_t copyWholeText(const std::string &text, char *buffer, int32_t maxLength);

bool isDotEntry(const char *name);  // "." or ".."
// Whether the name ends in ".image", in any case, after at least one
// character.
bool hasImageSuffix(const std::string &name);

// A message box's text, cut at this length.
constexpr size_t MessageBoxTextMax = 4096;
std::string messageBoxText(const char *format, va_list args);

#endif
