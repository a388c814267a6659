// The code tables, and lookups by table so that the compressor's inner
// loop does not search.
#include "plugins/DivOdizod/zipcodes.h"

// Expands the two range tables once, during static initialization, into byte arrays, so that
// finding a code takes one index. The range tables are constant data, in place before the
// constructor reads them. Afterwards both lookups only read the arrays.
const CodeRange LengthRanges[28] = {
    {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},   {9, 0},   {10, 0},  {11, 1},  {13, 1},
    {15, 1},  {17, 1},  {19, 2},  {23, 2},  {27, 2},  {31, 2},  {35, 3},  {43, 3},  {51, 3},  {59, 3},
    {67, 4},  {83, 4},  {99, 4},  {115, 4}, {131, 5}, {163, 5}, {195, 5}, {227, 5},
};

const CodeRange DistanceRanges[30] = {
    {0, 0},     {1, 0},     {2, 0},     {3, 0},     {4, 1},     {6, 1},     {8, 2},     {12, 2},
    {16, 3},    {24, 3},    {32, 4},    {48, 4},    {64, 5},    {96, 5},    {128, 6},   {192, 6},
    {256, 7},   {384, 7},   {512, 8},   {768, 8},   {1024, 9},  {1536, 9},  {2048, 10}, {3072, 10},
    {4096, 11}, {6144, 11}, {8192, 12}, {12288, 12}, {16384, 13}, {24576, 13},
};

namespace {

struct CodeLookups {
  uint8_t length[MaxMatch - MinMatch + 1];  // by length - 3: code - 257
  uint8_t distance[512];                    // by d below 256, then by 256 + (d >> 7)

  CodeLookups() {
    for (int32_t code = 0; code < 28; code++)
      for (int32_t l = LengthRanges[code].base; l < LengthRanges[code].base + (1 << LengthRanges[code].extraBits); l++)
        if (l <= MaxMatch) length[l - MinMatch] = static_cast<uint8_t>(code);
    for (int32_t code = 0; code < 30; code++) {
      int32_t first = DistanceRanges[code].base, end = first + (1 << DistanceRanges[code].extraBits);
      // From 256 on, each range starts at a multiple of 128 and spans whole blocks of 128, so one
      // slot never mixes two codes: d = 299 goes to slot 256 + 2 = 258, code 16.
      for (int32_t d = first; d < end; d++) distance[d < 256 ? d : 256 + (d >> 7)] = static_cast<uint8_t>(code);
    }
  }
};

const CodeLookups lookups;

}  // namespace

// The length is not checked: below 3 or above 258 the index leaves the array.
int32_t lengthCodeOf(int32_t length) { return FirstLengthCode + lookups.length[length - MinMatch]; }

int32_t distanceCodeOf(int32_t distanceLess1) {
  return lookups.distance[distanceLess1 < 256 ? distanceLess1 : 256 + (distanceLess1 >> 7)];
}
