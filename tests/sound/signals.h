// Test and benchmark input for the speech and sample codecs: voiced and
// unvoiced speech-like sound, noise over the whole range, and the extremes.
#ifndef PLOVEX_TESTS_SOUND_SIGNALS_H
#define PLOVEX_TESTS_SOUND_SIGNALS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace signals {

// A glottal pulse train with a wandering pitch through two resonances,
// alternating with hiss, under a syllable-rate envelope.
inline std::vector<int16_t> speechLike(size_t count, uint32_t seed, double level = 12000) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 1);
  std::vector<int16_t> out(count);
  double phase = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;
  for (size_t i = 0; i < count; i++) {
    double t = i / 8000.0;
    bool voiced = std::fmod(t, 0.6) < 0.45;
    double pitch = 110 + 40 * std::sin(2 * M_PI * 1.3 * t);
    phase += pitch / 8000;
    double source = voiced ? (phase >= 1 ? (phase -= 1, 1.0) : 0.0) * 4 : noise(rng) * 0.3;
    // Two resonators near 700 Hz and 1200 Hz.
    double a = 2 * 0.97 * std::cos(2 * M_PI * 700 / 8000), b = 2 * 0.95 * std::cos(2 * M_PI * 1200 / 8000);
    double y = source + a * y1 - 0.97 * 0.97 * y2;
    y2 = y1, y1 = y;
    double z = y + b * z1 - 0.95 * 0.95 * z2;
    z2 = z1, z1 = z;
    double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
    double v = level * envelope * z / 40;
    out[i] = int16_t(std::max(-32768.0, std::min(32767.0, v)));
  }
  return out;
}

inline std::vector<int16_t> noise(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> out(count);
  for (auto &s : out) s = int16_t(rng());
  return out;
}

// Full-scale square waves, a run of -32768, silence and single clicks.
inline std::vector<int16_t> extremes(size_t count) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; i++) {
    size_t part = (i / 800) % 4;
    out[i] = part == 0 ? int16_t(i / 20 % 2 ? 32767 : -32768)
             : part == 1 ? int16_t(-32768)
             : part == 2 ? int16_t(0)
                         : int16_t(i % 97 == 0 ? 30000 : 0);
  }
  return out;
}

}  // namespace signals

#endif
