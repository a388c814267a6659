// Source text of one method or expression with the file positions of its
// characters, so errors name the file's line and column even after the
// chunk reader has undoubled "!!".
#ifndef PLOVEX_TOOLS_COMPILER_SOURCE_H
#define PLOVEX_TOOLS_COMPILER_SOURCE_H

#include <cstdint>
#include <string>
#include <vector>

struct SourcePosition {
  uint32_t line = 1, column = 1;
};

struct SourceText {
  std::string fileName;
  std::string text;
  std::vector<SourcePosition> positions;  // one per character of text, plus one for the end
};

// The whole of a string as source starting at line 1, column 1.
SourceText sourceFromString(const std::string &fileName, const std::string &text);
SourcePosition positionAt(const SourceText &source, uint32_t offset);

struct CompileError {
  std::string fileName;
  SourcePosition position;
  std::string message;
};

// "file:line:column: message"
std::string describe(const CompileError &error);

#endif
