// The grid loops of the patch simulation.
#include <cstddef>
#include <vector>

#include "plugins/StarPlovexPlugin/patch.h"

// Spreads, fades and draws patch values on grids the primitives have already checked. diffuseGrid
// reads the whole source into prefix sums before writing, so source and destination may be the
// same memory. mapGrid turns each patch into a square of pixels, using shiftedPatch for brightness
// and a mask from colourMask for the colour.
void diffuseGrid(const int32_t *source, int32_t *destination, int64_t width, int64_t height, int64_t delta) {
  if (width == 0 || height == 0) return;  // an empty grid, however long its other side
  // Prefix sums in 64 bits; a window's sum wraps to 32 bits as a running
  // 32-bit sum would.
  std::vector<int64_t> prefix(static_cast<size_t>((width + 1) * (height + 1)), 0);
  // Holds the sum of the first row rows and col columns; the extra zero row and column spare the
  // edges a special case.
  auto at = [&](int64_t row, int64_t col) -> int64_t & { return prefix[static_cast<size_t>(row * (width + 1) + col)]; };
  for (int64_t i = 0; i < height; i++)
    for (int64_t j = 0; j < width; j++) at(i + 1, j + 1) = source[i * width + j] + at(i, j + 1) + at(i + 1, j) - at(i, j);
  int64_t area = (2 * delta + 1) * (2 * delta + 1);
  for (int64_t i = 0; i < height; i++) {
    int64_t top = i - delta < 0 ? 0 : i - delta, bottom = i + delta >= height ? height - 1 : i + delta;
    for (int64_t j = 0; j < width; j++) {
      int64_t left = j - delta < 0 ? 0 : j - delta, right = j + delta >= width ? width - 1 : j + delta;
      // In a 3 x 3 grid of nines with delta 1, the corner's window holds four cells: 36 / 9 gives
      // 4, while the centre gets 81 / 9 = 9.
      int64_t sum = at(bottom + 1, right + 1) - at(top, right + 1) - at(bottom + 1, left) + at(top, left);
      destination[i * width + j] = static_cast<int32_t>(static_cast<int32_t>(static_cast<uint32_t>(sum)) / area);
    }
  }
}

void evaporateGrid(uint32_t *grid, int64_t count, uint32_t rate) {
  // The rate counts in 1024ths and the product wraps at 32 bits: rate 1000 turns 500 into 500000
  // >> 10 = 488.
  for (int64_t i = 0; i < count; i++) grid[i] = (rate * grid[i]) >> 10;
}

uint32_t shiftedPatch(uint32_t value, int64_t shift) {
  if (shift >= 32 || shift <= -32) return 0;
  return shift >= 0 ? value << shift : value >> -shift;
}

uint32_t colourMask(int64_t flags) { return (flags & 4 ? 0x10000u : 0) + (flags & 2 ? 0x100u : 0) + (flags & 1 ? 1u : 0); }

void mapGrid(const uint32_t *patches, uint32_t *pixels, int64_t width, int64_t height, int64_t patchSize,
             uint32_t mask, int64_t shift) {
  for (int64_t r = 0; r < height / patchSize; r++)
    for (int64_t c = 0; c < width / patchSize; c++) {
      int32_t v = static_cast<int32_t>(shiftedPatch(*patches++, shift));
      if (v > 255) v = 255;
      // With v at most 255 the product puts v in each masked byte without a carry: flags 5 and v
      // 255 give 0xFF00FF. Zero, or a value whose top bit is set, gives 1.
      uint32_t pixel = v > 0 ? static_cast<uint32_t>(v) * mask : 1;
      for (int64_t y = r * patchSize; y < (r + 1) * patchSize; y++)
        for (int64_t x = c * patchSize; x < (c + 1) * patchSize; x++) pixels[y * width + x] = pixel;
    }
}
