// Chunk format: chunks end at '!', and "!!" stands for one '!'. Each chunk
// keeps the file positions of its characters.
#ifndef PLOVEX_TOOLS_COMPILER_CHUNKS_H
#define PLOVEX_TOOLS_COMPILER_CHUNKS_H

#include <string>
#include <vector>

#include "tools/compiler/source.h"

std::vector<SourceText> splitChunks(const std::string &fileName, const std::string &text);
bool isBlankChunk(const SourceText &chunk);

#endif
