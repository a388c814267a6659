// The JPEG module's algorithms on plain memory, apart from the objects they
// come from, so that drivers and fuzzers can reach them directly.
#ifndef PLOVEX_JPEGCORE_H
#define PLOVEX_JPEGCORE_H

#include <cstdint>

namespace jpeg {

constexpr int32_t BlockSize = 64;
constexpr int32_t MaxBlocks = 128;

// Entropy-coded bits, most significant first; a marker ends them. The
// buffer keeps at most 24 bits: bytes are appended only while 16 or fewer
// are held.
struct BitSource {
  const uint8_t *data = nullptr;
  int32_t position = 0, limit = 0;
  uint32_t buffer = 0;
  int32_t count = 0;
};

// A decoding table: word 0's top byte is the first lookup's width, a word
// with bits 24-29 set continues at (its top byte, its low 16 bits), any
// other word is a symbol.
struct HuffmanTable {
  const uint32_t *words = nullptr;
  int32_t size = 0;
};

// The natural position of each zig-zag index.
extern const uint8_t ZigZag[BlockSize];

// Decodes one block's coefficients in natural order; false for a damaged
// or exhausted stream, in which case *bits and *previousDc are as they were.
bool decodeBlock(int32_t *coefficients, int32_t *previousDc, const HuffmanTable &dc, const HuffmanTable &ac,
                 BitSource *bits);

// Dequantises and inverse-transforms in place; the results are 0..255.
void inverseDct(int32_t *block, const int32_t *quantisation);

// One component of an MCU as the colour conversion walks it.
struct ComponentWalk {
  const int32_t *const *blocks = nullptr;
  int32_t blockCount = 0;
  int32_t horizontalDivisor = 1, verticalDivisor = 1;
  int32_t blocksPerRow = 0, mcuWidth = 1;
};

// Whether a walk of `pixels` samples from (0, 0) stays inside the blocks.
bool walkFits(const ComponentWalk &walk, int32_t pixels);

// The conversions fill `count` pixels; the walks must fit and the mask is
// 0..255. `carry` holds the low bits carried from one pixel to the next.
void convertColourMcu(const ComponentWalk walks[3], uint32_t *pixels, int32_t count, int32_t carry[3], int32_t mask);
void convertGrayMcu(const ComponentWalk &walk, uint32_t *pixels, int32_t count, int32_t carry[3], int32_t mask);

}  // namespace jpeg

#endif
