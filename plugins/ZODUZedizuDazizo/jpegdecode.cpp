// Huffman decoding of one block from the entropy-coded bits.
#include <cstring>

#include "plugins/ZODUZedizuDazizo/jpegcore.h"

namespace jpeg {

const uint8_t ZigZag[BlockSize] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

namespace {

constexpr uint32_t ContinuesMask = 0x3F000000;
constexpr int32_t MaxCodeBits = 16;
// An 8-bit sample's DC difference needs 11 bits; more is damage, and would
// let the running DC outgrow a SmallInteger.
constexpr int32_t MaxDcSize = 11;

// Appends bytes while 16 or fewer bits are held; a stuffed 0xFF 0x00 is one
// 0xFF, any other 0xFF (or a last 0xFF) a marker that stays unread.
bool need(BitSource &b, int32_t n) {
  if (b.count >= n) return true;
  while (b.count <= 16 && b.position < b.limit) {
    uint8_t byte = b.data[b.position];
    if (byte == 0xFF) {
      if (b.position + 1 >= b.limit || b.data[b.position + 1] != 0) break;
      b.position += 2;
    } else {
      b.position += 1;
    }
    b.buffer = b.buffer << 8 | byte;
    b.count += 8;
  }
  return b.count >= n;
}

uint32_t take(BitSource &b, int32_t n) {
  b.count -= n;
  uint32_t value = b.buffer >> b.count;
  b.buffer &= (1u << b.count) - 1;
  return value;
}

// The byte a code stands for; -1 for an invalid code or too few bits.
int32_t decodeSymbol(const HuffmanTable &t, BitSource &b) {
  if (t.size < 1) return -1;
  int32_t width = static_cast<int32_t>(t.words[0] >> 24), start = 2, used = 0;
  for (;;) {
    used += width;
    // A lookup of no bits would never end; one past 16 bits is no code.
    if (width == 0 || used > MaxCodeBits || !need(b, width)) return -1;
    int64_t index = int64_t(start) - 1 + take(b, width);
    if (index < 0 || index >= t.size) return -1;
    uint32_t word = t.words[index];
    if ((word & ContinuesMask) == 0) return word <= 0xFF ? static_cast<int32_t>(word) : -1;
    width = static_cast<int32_t>(word >> 24);
    start = static_cast<int32_t>(word & 0xFFFF);
  }
}

// The signed value of an s-bit magnitude category.
bool receiveExtended(BitSource &b, int32_t s, int32_t *value) {
  if (s == 0) return *value = 0, true;
  if (!need(b, s)) return false;
  int32_t v = static_cast<int32_t>(take(b, s));
  *value = v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
  return true;
}

}  // namespace

bool decodeBlock(int32_t *coefficients, int32_t *previousDc, const HuffmanTable &dc, const HuffmanTable &ac,
                 BitSource *bits) {
  BitSource b = *bits;
  int32_t s = decodeSymbol(dc, b), diff;
  if (s < 0 || s > MaxDcSize || !receiveExtended(b, s, &diff)) return false;
  int32_t dcValue = *previousDc + diff;
  int32_t natural[BlockSize] = {};
  natural[0] = dcValue;
  for (int32_t k = 1; k < BlockSize; k++) {
    int32_t rs = decodeSymbol(ac, b);
    if (rs < 0) return false;
    int32_t r = (rs >> 4) & 15, size = rs & 15;
    if (size == 0) {
      if (r != 15) break;
      k += 15;
      continue;
    }
    k += r;
    if (k >= BlockSize || !receiveExtended(b, size, &natural[ZigZag[k]])) return false;
  }
  std::memcpy(coefficients, natural, sizeof natural);
  *previousDc = dcValue;
  *bits = b;
  return true;
}

}  // namespace jpeg
