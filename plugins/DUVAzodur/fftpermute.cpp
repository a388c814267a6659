// The permutation. The image's table is nearly always the bit reversal of
// the size, listed pair by pair as the index rises; exchanging it pair by
// pair jumps about the arrays, four cache misses a pair on large sizes. Such
// a table is recognised and applied tile by tile instead: the same values
// end in the same places, since disjoint exchanges commute.
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "plugins/DUVAzodur/fft.h"

namespace {

constexpr std::array<uint8_t, 256> byteReversals() {
  std::array<uint8_t, 256> table{};
  for (int32_t i = 0; i < 256; i++)
    for (int32_t b = 0; b < 8; b++)
      if (i & (1 << b)) table[i] |= static_cast<uint8_t>(0x80 >> b);
  return table;
}
constexpr std::array<uint8_t, 256> ByteReversed = byteReversals();

// The image's table for each size, made once: a function of the size alone.
const std::vector<uint32_t> &bitReversalSwaps(int32_t nu) {
  static std::vector<uint32_t> tables[31];
  static bool made[31];
  std::vector<uint32_t> &table = tables[nu];
  if (!made[nu]) {
    for (uint32_t i = 0; i < uint32_t(1) << nu; i++) {
      uint32_t r = fftReversed(i, nu);
      if (i < r) table.insert(table.end(), {i + 1, r + 1});
    }
    made[nu] = true;
  }
  return table;
}

// An index is high:middle:low with TileBits bits at each end. Its reversal
// is reversed(low):reversed(middle):reversed(high), so the tile of one
// middle value, 2^TileBits runs of 2^TileBits neighbours, exchanges with
// the tile of the reversed middle value alone. The runs of a tile lie a
// power of two apart and would evict one another from the cache if read
// element by element, so each tile is read whole and written back whole.
constexpr int32_t TileBits = 4, TileSide = 1 << TileBits;
// Below this size both parts stay in the cache, and exchanging pair by pair
// costs less than recognising the table.
constexpr int32_t TiledFromBits = 14;
using Tile = float[TileSide][TileSide];
constexpr uint8_t TileReversed[TileSide] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

void readTile(const float *x, int32_t highShift, uint32_t middle, Tile &tile) {
  for (uint32_t high = 0; high < TileSide; high++) {
    const float *run = x + (high << highShift | middle << TileBits);
    for (uint32_t low = 0; low < TileSide; low++) tile[high][low] = run[low];
  }
}

// Writes at the tile of `middle` what the reversed indices held in `from`.
void writeReversed(float *x, int32_t highShift, uint32_t middle, const Tile &from) {
  for (uint32_t high = 0; high < TileSide; high++) {
    float *run = x + (high << highShift | middle << TileBits);
    uint32_t column = TileReversed[high];
    for (uint32_t low = 0; low < TileSide; low++) run[low] = from[TileReversed[low]][column];
  }
}

void exchangeTiles(float *x, int32_t nu, uint32_t middle, uint32_t middleReversed) {
  int32_t highShift = nu - TileBits;
  Tile a, b;
  readTile(x, highShift, middle, a);
  if (middle == middleReversed) return writeReversed(x, highShift, middle, a);
  readTile(x, highShift, middleReversed, b);
  writeReversed(x, highShift, middle, b);
  writeReversed(x, highShift, middleReversed, a);
}

void tiledBitReversal(const FftData &d) {
  int32_t middleBits = d.nu - 2 * TileBits;
  for (uint32_t middle = 0; middle < uint32_t(1) << middleBits; middle++) {
    uint32_t middleReversed = fftReversed(middle, middleBits);
    if (middle > middleReversed) continue;
    exchangeTiles(d.real, d.nu, middle, middleReversed);
    exchangeTiles(d.imag, d.nu, middle, middleReversed);
  }
}

}  // namespace

uint32_t fftReversed(uint32_t i, int32_t bits) {
  if (bits == 0) return 0;
  uint32_t all = uint32_t(ByteReversed[i & 0xFF]) << 24 | uint32_t(ByteReversed[(i >> 8) & 0xFF]) << 16 |
                 uint32_t(ByteReversed[(i >> 16) & 0xFF]) << 8 | ByteReversed[i >> 24];
  return all >> (32 - bits);
}

bool fftIsBitReversal(const FftData &d) {
  const std::vector<uint32_t> &table = bitReversalSwaps(d.nu);
  return static_cast<size_t>(d.swapCount) == table.size() &&
         (table.empty() || std::memcmp(d.swaps, table.data(), 4 * table.size()) == 0);
}

// The table's pairs are all checked before this runs (fftFieldsAgree).
void fftPermute(const FftData &d) {
  if (d.nu >= TiledFromBits && fftIsBitReversal(d)) return tiledBitReversal(d);
  for (int32_t i = 0; i + 1 < d.swapCount; i += 2) {
    uint32_t a = d.swaps[i] - 1, b = d.swaps[i + 1] - 1;
    std::swap(d.real[a], d.real[b]);
    std::swap(d.imag[a], d.imag[b]);
  }
}
