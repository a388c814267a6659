// Splitting the process's command-line text into words. Portable: the
// native tests drive it.
#ifndef PLOVEX_PVWIN32WORDS_H
#define PLOVEX_PVWIN32WORDS_H

#include <string>
#include <vector>

// Words are separated by blanks (spaces and tabs). A word that begins with
// '"' runs to the next '"' not preceded by a backslash (or to the end of
// the text); the quotes are not part of it and nothing inside is unescaped.
std::vector<std::string> splitCommandWords(const std::string &text);

#endif
