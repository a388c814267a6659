// A model of the image's JPEG decoder on a loaded heap: the markers, the
// tables in the module's lookup format and the MCU layout, with the four
// primitives doing the blocks. The oracle tests, the benchmark and the
// fuzzer's seeds decode through it.
#ifndef PLOVEX_TESTS_JPEG_JPEGMODEL_H
#define PLOVEX_TESTS_JPEG_JPEGMODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace jpegmodel {

// The module's lookup table for a canonical code given as JPEG's counts of
// codes of each length 1..16 and its symbols in code order; empty when the
// counts do not form a prefix code.
std::vector<uint32_t> lookupTable(const uint8_t counts[16], const std::vector<uint8_t> &symbols);

struct Picture {
  int32_t width = 0, height = 0, components = 0;
  std::vector<uint32_t> pixels;  // 0xFFRRGGBB, row by row
  // Each component's coefficients in natural order, block by block over
  // the whole MCU grid, blocksWide[c] blocks to a row.
  std::vector<std::vector<int32_t>> coefficients;
  std::vector<int32_t> blocksWide, blocksHigh;
  std::string error;  // empty when decoded
};

// Needs a loaded heap whose active process has a frame to push on; keeps
// the coefficients when asked. The mask selects the low bits the colour
// conversion carries into the next pixel.
Picture decode(const std::vector<uint8_t> &file, bool keepCoefficients = false, int32_t mask = 0);

}  // namespace jpegmodel

#endif
