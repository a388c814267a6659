// Clipboard text between the host's form (Latin-1, lines ended by CR LF)
// and the image's (its own character codes, lines ended by CR).
#ifndef PLOVEX_CLIPBOARDTEXT_H
#define PLOVEX_CLIPBOARDTEXT_H

#include <cstddef>
#include <string>

// How many image characters the host text becomes.
size_t imageLengthOfHostText(const char *text, size_t length);
// Converts host text into at most capacity image characters; answers how
// many were written.
size_t hostTextToImage(const char *text, size_t length, char *out, size_t capacity);
// The host form of count image characters (no terminator).
std::string imageTextToHost(const char *text, size_t count);

#endif
