// Splitting the process's command-line text into words. Portable: the
// native tests drive it.
#ifndef PLOVEX_PVWIN32WORDS_H
#define PLOVEX_PVWIN32WORDS_H

#include <cstdint>
#include <string>
#include <vector>

// Words are separated by blanks (spaces and tabs). A word that begins with
// '"' runs to the next '"' not preceded by a backslash (or to the end of
// the text); the quotes are not part of it and nothing inside is unescaped.
std::vector<std::string> splitCommandWords(const std::string &text);

// A path as one command word: in double quotes, so that a blank in it
// cannot make the system run another program ("C:\Program.exe" for
// "C:\Program Files\...").
std::string quotedCommandWord(const std::string &path);

// The command line a Windows 9x service is started with: the quoted
// program, " -service95 -headless ", "-memory: N " when memoryMegabytes is
// not 0, "-log: " and the quoted log path and a blank when there is one,
// then the quoted image path.
std::string service95CommandLine(const std::string &programPath, uint32_t memoryMegabytes,
                                 const std::string &logPath, const std::string &imagePath);

#endif
