// Huffman codes as the image builds them for the deflate module: code
// lengths from frequencies under a length limit, canonical codes stored
// bit-reversed for sending, and the lookup tables the decompressor walks.
#ifndef PLOVEX_TESTS_ZIP_HUFFMAN_H
#define PLOVEX_TESTS_ZIP_HUFFMAN_H

#include <cstdint>
#include <vector>

namespace zipmodel {

// Lengths of at most `limit` bits for the symbols with a frequency; at
// least two symbols get a code, as inflaters expect.
std::vector<uint32_t> codeLengths(std::vector<uint32_t> frequencies, uint32_t limit);
// RFC 1951 canonical codes, reversed so the first bit sent is bit 0.
std::vector<uint32_t> reversedCodes(const std::vector<uint32_t> &lengths);

// A word that makes the module's lookup fail: a continuation needing too
// many bits.
constexpr uint32_t InvalidEntry = 17u << 24;

// The lookup table for the lengths, each symbol's leaf being valueOf(symbol).
// Answers false for an over-subscribed set of lengths; unused prefixes of an
// incomplete one get InvalidEntry.
bool decodingTable(const std::vector<uint32_t> &lengths, uint32_t (*valueOf)(uint32_t), std::vector<uint32_t> *table);
uint32_t literalLengthValue(uint32_t symbol);
uint32_t distanceValue(uint32_t symbol);

}  // namespace zipmodel

#endif
