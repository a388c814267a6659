// Clipboard text between the window system's form (UTF-8, lines ended by LF)
// and the image's (its own character codes, lines ended by CR). Characters
// beyond Latin-1 have no code in the image and become '?'.
#ifndef PLOVEX_POSIXCLIPBOARDTEXT_H
#define PLOVEX_POSIXCLIPBOARDTEXT_H

#include <string>

std::string imageTextFromUtf8(const std::string &utf8);
std::string utf8FromImageText(const std::string &image);

#endif
