/*
 * Records the line and column of each character while the text is scanned, so that positionAt can
 * turn an offset into a place with one table access and describe can print it.
 */
#include "tools/compiler/source.h"

SourceText sourceFromString(const std::string &fileName, const std::string &text) {
  SourceText source{fileName, text, {}};
  SourcePosition at;
  for (char c : text) {
    source.positions.push_back(at);
    if (c == '\n') {
      at.line++;
      at.column = 1;
    } else {
      at.column++;
    }
  }
  source.positions.push_back(at);
  return source;
}

SourcePosition positionAt(const SourceText &source, uint32_t offset) {
  if (source.positions.empty()) return {};
  if (offset >= source.positions.size()) return source.positions.back();
  return source.positions[offset];
}

std::string describe(const CompileError &error) {
  return error.fileName + ":" + std::to_string(error.position.line) + ":" + std::to_string(error.position.column) +
         ": " + error.message;
}
