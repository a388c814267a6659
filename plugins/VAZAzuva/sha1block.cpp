// The SHA-1 block function: message schedule and compression. Padding,
// length and the initial state are the image's.
#include "plugins/VAZAzuva/dsa.h"

namespace {

// Takes a 64-byte block through two steps: expansion fills eighty schedule words, then hashing
// runs eighty rounds over them and adds the result into the five state words. Each step chooses on
// its own between the processor's instructions and portable code, so both kinds must keep w in
// round order. The portable hash calls twentyRounds once for each kind of round.
inline uint32_t rotl(uint32_t x, unsigned n) { return x << n | x >> (32 - n); }

struct Choose {
  static uint32_t f(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
  static constexpr uint32_t k = 0x5A827999u;
};
struct Parity {
  static uint32_t f(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
  static constexpr uint32_t k = 0x6ED9EBA1u;
};
struct Majority {
  static uint32_t f(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }
  static constexpr uint32_t k = 0x8F1BBCDCu;
};
// Inherits f from Parity; its own k hides the inherited one.
struct Parity2 : Parity {
  static constexpr uint32_t k = 0xCA62C1D6u;
};

// Twenty rounds of one kind, five at a time so that the working values
// trade places by name instead of by moves.
template <typename R>
inline void twentyRounds(const uint32_t *w, uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, uint32_t &e) {
  for (int t = 0; t < 20; t += 5) {
    // The comma makes e complete before b rotates, because f needs the old b. After five lines
    // each name holds its first role again.
    e += rotl(a, 5) + R::f(b, c, d) + R::k + w[t], b = rotl(b, 30);
    d += rotl(e, 5) + R::f(a, b, c) + R::k + w[t + 1], a = rotl(a, 30);
    c += rotl(d, 5) + R::f(e, a, b) + R::k + w[t + 2], e = rotl(e, 30);
    b += rotl(c, 5) + R::f(d, e, a) + R::k + w[t + 3], d = rotl(d, 30);
    a += rotl(b, 5) + R::f(c, d, e) + R::k + w[t + 4], c = rotl(c, 30);
  }
}

}  // namespace

void sha1ExpandBlock(const uint8_t *block, uint32_t *w) {
  if (sha1RoundsAvailable()) return sha1ExpandBlockByRounds(block, w);
  sha1ExpandBlockPortably(block, w);
}

void sha1HashBlock(const uint32_t *w, uint32_t *h) {
  if (sha1RoundsAvailable()) return sha1HashBlockByRounds(w, h);
  sha1HashBlockPortably(w, h);
}

void sha1ExpandBlockPortably(const uint8_t *block, uint32_t *w) {
  for (int t = 0; t < 16; t++)
    w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 | uint32_t(block[4 * t + 2]) << 8 |
           block[4 * t + 3];
  // Word 16, the first made here, comes from words 13, 8, 2 and 0, so the sixteen loaded above
  // suffice.
  for (int t = 16; t < 80; t++) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
}

void sha1HashBlockPortably(const uint32_t *w, uint32_t *h) {
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  twentyRounds<Choose>(w, a, b, c, d, e);
  twentyRounds<Parity>(w + 20, a, b, c, d, e);
  twentyRounds<Majority>(w + 40, a, b, c, d, e);
  twentyRounds<Parity2>(w + 60, a, b, c, d, e);
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}
