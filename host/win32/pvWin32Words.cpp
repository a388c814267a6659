/*
 * Cuts a command line into words in a single pass over the text and, the other way round,
 * assembles a service's command line from its paths and settings, wrapping each path in quotes.
 */
#include "host/win32/pvWin32Words.h"

static bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> splitCommandWords(const std::string &text) {
  std::vector<std::string> words;
  size_t at = 0, end = text.size();
  for (;;) {
    while (at < end && isBlank(text[at])) at++;
    if (at == end) return words;
    size_t start = at;
    // A quote opens a quoted word only here, at its start: -x="a b" gives the two words -x="a and
    // b", while "" gives one empty word.
    if (text[at] == '"') {
      start = ++at;
      while (at < end && !(text[at] == '"' && text[at - 1] != '\\')) at++;
      words.push_back(text.substr(start, at - start));
      if (at < end) at++;  // the closing quote
    } else {
      while (at < end && !isBlank(text[at])) at++;
      words.push_back(text.substr(start, at - start));
    }
  }
}

std::string quotedCommandWord(const std::string &path) { return "\"" + path + "\""; }

std::string service95CommandLine(const std::string &programPath, uint32_t memoryMegabytes,
                                 const std::string &logPath, const std::string &imagePath) {
  std::string line = quotedCommandWord(programPath) + " -service95 -headless ";
  if (memoryMegabytes != 0) line += "-memory: " + std::to_string(memoryMegabytes) + " ";
  if (!logPath.empty()) line += "-log: " + quotedCommandWord(logPath) + " ";
  return line + quotedCommandWord(imagePath);
}
