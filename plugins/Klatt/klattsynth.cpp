// The per-sample network: noise, glottal source, cascade and parallel
// branches, frication, and the output low-pass.
#include <cmath>
#include <initializer_list>

#include "plugins/Klatt/klatt.h"

namespace {

constexpr int64_t SampleCounterLimit = (int64_t(1) << 30) - 1;

float *filter(KlattState &s, int n) { return s.filters + 5 * (n - 1); }

float resonate(float *f, float x) {
  float y = f[0] * x + f[1] * f[3] + f[2] * f[4];
  f[4] = f[3];
  f[3] = y;
  return y;
}

float antiresonate(float *f, float x) {
  float y = f[0] * x + f[1] * f[3] + f[2] * f[4];
  f[4] = f[3];
  f[3] = x;
  return y;
}

float cascade(KlattState &s, int64_t count, float x) {
  if (count <= 0) return 0.0f;
  x = antiresonate(filter(s, 21), x);
  x = resonate(filter(s, 20), x);
  x = antiresonate(filter(s, 23), x);
  x = resonate(filter(s, 22), x);
  // Formant filters 19 down to 13 join as the count rises above 7 down to 1.
  for (int n = 19; n >= 13; n--)
    if (count > n - 12) x = resonate(filter(s, n), x);
  return resonate(filter(s, 12), x);
}

void clearMemories(KlattState &s) {
  for (int n = 1; n <= 24; n++) filter(s, n)[3] = filter(s, n)[4] = 0.0f;
  s.noiseMemory = s.previousParallel = 0.0f;
  if (!std::isfinite(s.x1) || !std::isfinite(s.x2)) s.x1 = s.x2 = 0.0f;
}

}  // namespace

// Converted in float before truncating, so a value out of range (or NaN)
// never reaches the integer conversion.
int16_t clampedSample(float value) {
  if (!(value > -32768.0f)) return value != value ? 0 : -32768;
  if (value >= 32767.0f) return 32767;
  return static_cast<int16_t>(value);
}

void synthesizeFrame(KlattState &s, const float *frame, int16_t *out) {
  SourceGains g;
  int64_t count = setUpFilters(s, frame, &g);
  for (int64_t i = 0; i < s.samplesPerFrame; i++) {
    s.noiseMemory = s.noiseMemory * 0.75f + static_cast<float>(nextSeed(s) - 32768) * 0.25f;
    float noise = s.noiseMemory;
    if (s.noisePoint < s.position) noise *= 0.5f;
    float source = glottalSource(s, frame);
    s.lastSource = source;
    if (s.position < s.openLength) source += static_cast<float>(nextSeed(s) - 32768) * g.turbulence * 0.25f;
    float aspiration = g.aspiration * noise;
    float parallel = aspiration + g.parallelVoicing * source;
    float cascaded = cascade(s, count, g.cascadeVoicing * source + aspiration);
    float p[7];
    for (int n : {3, 4, 5, 6, 1, 2}) p[n] = resonate(filter(s, n), parallel);
    float frication = g.frication * noise + parallel - s.previousParallel;
    s.previousParallel = parallel;
    float f[12];
    for (int n = 7; n <= 11; n++) f[n] = resonate(filter(s, n), frication);
    float sum = g.bypass * frication - f[7] + f[8] - f[9] + f[10] - f[11] + p[1] + p[2] + p[3] + p[4] + p[5] + p[6] +
                cascaded;
    float output = resonate(filter(s, 24), sum) * g.output;
    if (!std::isfinite(output)) clearMemories(s);  // so that one bad frame does not silence every later one
    out[i] = clampedSample(output);
    s.sampleCount = s.sampleCount >= SampleCounterLimit ? 0 : s.sampleCount + 1;
  }
}
