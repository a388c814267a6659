// Filter coefficients per frame. Resonators and antiresonators are set from
// a frequency and bandwidth; the parallel filters carry their amplitude in
// their a coefficient.
#include <cmath>

#include "plugins/Klatt/klatt.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

float *filter(KlattState &s, int n) { return s.filters + 5 * (n - 1); }

void setResonator(float *f, float frequency, float bandwidth, float rate) {
  float r = static_cast<float>(std::exp(-Pi * bandwidth / rate));
  f[2] = -(r * r);
  f[1] = 2.0f * r * static_cast<float>(std::cos(2.0 * Pi * frequency / rate));
  f[0] = 1.0f - f[1] - f[2];
}

void setAntiresonator(float *f, float frequency, float bandwidth, float rate) {
  float r = static_cast<float>(std::exp(-Pi * bandwidth / rate));
  float w = 2.0f * r * static_cast<float>(std::cos(2.0 * Pi * frequency / rate));
  float v = r * r;
  float den = 1.0f - w + v;
  float k = den != 0.0f ? 1.0f / den : 0.0f;  // a zero at 0 Hz on the unit circle passes nothing
  f[0] = k;
  f[1] = -w * k;
  f[2] = v * k;
}

// The parallel filters: number, frequency and bandwidth indices, amplitude
// index and multiplier.
struct Parallel {
  int filter, frequency, bandwidth, amplitude;
  float multiplier;
};
constexpr Parallel ParallelFilters[] = {
    {1, 26, 27, 45, 0.6f},  {2, 30, 31, 50, 0.6f},  {3, 12, 13, 46, 0.4f},   {4, 16, 17, 47, 0.15f},
    {5, 18, 19, 48, 0.06f}, {6, 20, 21, 49, 0.04f}, {7, 16, 40, 34, 0.15f},  {8, 18, 41, 35, 0.06f},
    {9, 20, 42, 36, 0.04f}, {10, 22, 43, 37, 0.022f}, {11, 24, 44, 38, 0.03f},
};

// Cascade filters always set: number, frequency and bandwidth indices.
constexpr int CascadeFilters[][3] = {{15, 20, 21}, {14, 18, 19}, {13, 16, 17}, {12, 12, 13}, {20, 26, 27}, {22, 30, 31}};

// The two fixed high poles, used only at 16 kHz and above.
int64_t setHighPole(KlattState &s, int64_t count, int64_t above, int n, float frequency, float bandwidth) {
  if (count <= above) return count;
  float rate = static_cast<float>(s.rate);
  if (s.rate < 16000) return 6;
  setResonator(filter(s, n), frequency, bandwidth, rate);
  return count;
}

}  // namespace

float linearOf(float dB) { return 32.767f * static_cast<float>(std::pow(2.0, (dB - 87.0f) / 6.0f)); }

int64_t setUpFilters(KlattState &s, const float *frame, SourceGains *g) {
  float rate = static_cast<float>(s.rate);
  int64_t count = setHighPole(s, s.cascadeCount, 7, 19, 7500.0f, 600.0f);
  count = setHighPole(s, count, 6, 18, 6500.0f, 500.0f);
  if (count > 5) setResonator(filter(s, 17), frame[24], frame[25], rate);
  if (count > 4) setResonator(filter(s, 16), frame[22], frame[23], rate);
  for (const auto &c : CascadeFilters) setResonator(filter(s, c[0]), frame[c[1]], frame[c[2]], rate);
  setAntiresonator(filter(s, 21), frame[28], frame[29], rate);
  setAntiresonator(filter(s, 23), frame[32], frame[33], rate);
  for (const Parallel &p : ParallelFilters) {
    float *f = filter(s, p.filter);
    setResonator(f, frame[p.frequency], frame[p.bandwidth], rate);
    f[0] *= linearOf(frame[p.amplitude]) * p.multiplier;
  }
  bool voiced = s.pitch > 0.0f;
  g->cascadeVoicing = voiced ? linearOf(frame[5] - 7.0f) : 0.0f;
  g->parallelVoicing = voiced ? linearOf(frame[5]) : 0.0f;
  g->turbulence = voiced ? linearOf(frame[11]) * 0.1f : 0.0f;
  g->aspiration = linearOf(frame[9]) * 0.05f;
  g->frication = linearOf(frame[10]) * 0.25f;
  g->bypass = linearOf(frame[39]) * 0.05f;
  float gain = frame[51] - 3.0f;
  if (!(gain > 0.0f)) gain = 57.0f;
  g->output = linearOf(gain);
  float *low = filter(s, 24);
  setResonator(low, 0.0f, rate, rate);
  low[0] *= g->output;
  return count;
}
