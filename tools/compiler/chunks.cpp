/*
 * Splits chunk-format source into its '!'-terminated pieces in one pass, giving each character it
 * keeps, and the end of each chunk, a position from the original file.
 */
#include "tools/compiler/chunks.h"

#include <cctype>

std::vector<SourceText> splitChunks(const std::string &fileName, const std::string &text) {
  SourceText file = sourceFromString(fileName, text);
  std::vector<SourceText> chunks;
  SourceText current{fileName, "", {}};
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '!') {
      if (i + 1 < text.size() && text[i + 1] == '!') {
        current.text += '!';
        current.positions.push_back(file.positions[i]);
        i++;
        continue;
      }
      current.positions.push_back(file.positions[i]);
      chunks.push_back(current);
      current = SourceText{fileName, "", {}};
      continue;
    }
    current.text += text[i];
    current.positions.push_back(file.positions[i]);
  }
  current.positions.push_back(file.positions.back());
  // Blank text after the last '!' is dropped here, but a blank chunk closed by its own '!' has
  // already been kept.
  if (!isBlankChunk(current)) chunks.push_back(current);
  return chunks;
}

bool isBlankChunk(const SourceText &chunk) {
  for (char c : chunk.text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}
