// The length and distance codes of RFC 1951. A match of 258 bytes is
// counted and sent as length code 284 with the extra value 31, never as
// code 285, so that one code covers 227..258.
#ifndef PLOVEX_ZIPCODES_H
#define PLOVEX_ZIPCODES_H

#include <cstdint>

constexpr int32_t MinMatch = 3;
constexpr int32_t MaxMatch = 258;
constexpr int32_t MaxDistance = 32768;
constexpr int32_t FirstLengthCode = 257;
constexpr int32_t LiteralCodeCount = 286;
constexpr int32_t DistanceCodeCount = 30;
constexpr uint32_t MaxCodeBits = 15;

struct CodeRange {
  uint16_t base;  // first length, or first distance - 1
  uint8_t extraBits;
};

// Length codes 257..284, by code - 257.
extern const CodeRange LengthRanges[28];
// Distance codes 0..29.
extern const CodeRange DistanceRanges[30];

// Length 3..258 to its code 257..284.
int32_t lengthCodeOf(int32_t length);
// Distance - 1 (0..32767) to its code 0..29.
int32_t distanceCodeOf(int32_t distanceLess1);

#endif
