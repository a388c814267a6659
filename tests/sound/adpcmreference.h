// An independent model of the sample codec for the tests: the stream is a
// string of '0' and '1', frames are found by counting, and each code's
// magnitude is built from a list of the step's halvings.
#ifndef PLOVEX_TESTS_SOUND_ADPCMREFERENCE_H
#define PLOVEX_TESTS_SOUND_ADPCMREFERENCE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace adpcmref {

// Turns 16-bit samples into a text of bits and back by adaptive differential coding, each code
// moving a running prediction by fractions of the current step. encode and decode update
// prediction and step index alike, so a decoder starting from equal Voice values follows the
// encoder exactly. The caller owns one Voice per channel and passes the same ones to successive
// calls to continue a stream.
const std::vector<int> StepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by a code without its sign bit, so 4 bits need 8 entries. Widths other than 2 to 4 get
// the 16 entries that suit 5.
inline std::vector<int> adjustmentsFor(int bits) {
  switch (bits) {
    case 2: return {-1, 2};
    case 3: return {-1, -1, 2, 4};
    case 4: return {-1, -1, -1, -1, 2, 4, 6, 8};
    default: return {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
  }
}

struct Model {
  int bits;
  int frameLength;  // 0: no frames at all
  std::vector<int> steps = StepTable;
  std::vector<int> adjust;
  Model(int b, int length) : bits(b), frameLength(length), adjust(adjustmentsFor(b)) {}

  // Testing the length first keeps a zero from reaching the remainder. Positions restart with each
  // call, so a call that uses frames opens with one.
  bool startsFrame(size_t position) const { return frameLength > 0 && position % frameLength == 0; }
  // The step's halvings: one per magnitude bit, then the rounding term.
  std::vector<int> halvings(int index) const {
    std::vector<int> parts;
    // At index 8 the step is 16, which for 4 bits gives 16, 8, 4, 2: three magnitude weights and
    // the rounding term.
    for (int i = 0, s = steps[index]; i < bits; i++, s /= 2) parts.push_back(s);
    return parts;
  }
};

struct Voice {
  int predicted = 0, index = 0;
};

inline void put(std::string &bits, int value, int width) {
  for (int i = width - 1; i >= 0; i--) bits += (value >> i & 1) ? '1' : '0';
}
inline int take(const std::string &bits, size_t &at, int width) {
  int v = 0;
  for (int i = 0; i < width; i++) v = v * 2 + (bits.at(at++) - '0');
  return v;
}
inline int clampTo(int v, int low, int high) { return std::max(low, std::min(high, v)); }

// One call's stream for the channels (interleaved per sample).
inline std::string encode(const Model &m, const std::vector<std::vector<int16_t>> &channels, std::vector<Voice> &voices) {
  std::string out;
  size_t n = channels[0].size();
  for (size_t i = 0; i < n; i++)
    for (size_t c = 0; c < channels.size(); c++) {
      Voice &v = voices[c];
      int sample = channels[c][i];
      if (m.startsFrame(i)) {
        put(out, sample & 0xFFFF, 16);
        if (i + 1 < n) {
          int jump = std::abs(channels[c][i + 1] - sample);
          // Only indices 0 to 61 are searched. A jump of 100 is first covered by 107 at index 28,
          // giving 29; one above 2499 gives 63.
          auto covering = std::find_if(m.steps.begin(), m.steps.begin() + 62, [&](int s) { return s >= jump; });
          v.index = covering == m.steps.begin() + 62 ? 63 : int(covering - m.steps.begin()) + 1;
        }
        // When the frame's sample is the call's last, the index is still the one from earlier
        // codes, which can reach 88 and would not fit six bits.
        v.index = std::min(v.index, 63);
        put(out, v.index, 6);
        v.predicted = sample;
        continue;
      }
      std::vector<int> parts = m.halvings(v.index);
      int difference = sample - v.predicted, rest = std::abs(difference), magnitude = 0, moved = parts.back();
      // With 4 bits, index 8 and a difference of 21, parts 16 and 4 are taken: magnitude 5, moved
      // 2 + 16 + 4 = 22, and the index rises by 4 to 12.
      for (int b = 0; b < m.bits - 1; b++) {
        bool set = rest >= parts[b];
        magnitude = magnitude * 2 + set;
        if (set) rest -= parts[b], moved += parts[b];
      }
      v.predicted = clampTo(difference < 0 ? v.predicted - moved : v.predicted + moved, -32768, 32767);
      v.index = clampTo(v.index + m.adjust[magnitude], 0, 88);
      put(out, (difference < 0) << (m.bits - 1) | magnitude, m.bits);
    }
  return out;
}

inline std::vector<std::vector<int16_t>> decode(const Model &m, const std::string &bits, size_t n,
                                                std::vector<Voice> &voices) {
  std::vector<std::vector<int16_t>> out(voices.size());
  size_t at = 0;
  for (size_t i = 0; i < n; i++)
    for (size_t c = 0; c < voices.size(); c++) {
      Voice &v = voices[c];
      if (m.startsFrame(i)) {
        // The cast restores the sign: 0xFFFF becomes -1.
        v.predicted = int16_t(take(bits, at, 16));
        v.index = take(bits, at, 6);
      } else {
        int code = take(bits, at, m.bits), magnitude = code & ((1 << (m.bits - 1)) - 1);
        std::vector<int> parts = m.halvings(v.index);
        int moved = parts.back();
        // The highest magnitude bit pairs with parts[0], the order in which encode appended them.
        for (int b = 0; b < m.bits - 1; b++)
          if (magnitude >> (m.bits - 2 - b) & 1) moved += parts[b];
        bool negative = code >> (m.bits - 1);
        v.predicted = clampTo(negative ? v.predicted - moved : v.predicted + moved, -32768, 32767);
        v.index = clampTo(v.index + m.adjust[magnitude], 0, 88);
      }
      out[c].push_back(int16_t(v.predicted));
    }
  return out;
}

// The stream as bytes, the last one padded with zeros.
inline std::vector<uint8_t> packed(const std::string &bits) {
  // Nine bits take two bytes; the first bit of the text becomes the top bit of the first byte.
  std::vector<uint8_t> out((bits.size() + 7) / 8);
  for (size_t i = 0; i < bits.size(); i++)
    if (bits[i] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
  return out;
}

}  // namespace adpcmref

#endif
