// The formant synthesiser: one frame of parameters turned into a run of
// 16-bit samples by a glottal source, a cascade and a parallel bank of
// resonators and an output low-pass. Its state lives in the synthesizer
// object between calls; here it is a plain struct for one call.
#ifndef PLOVEX_KLATT_KLATT_H
#define PLOVEX_KLATT_KLATT_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

constexpr int FrameFloats = 52;
constexpr int ResonatorFloats = 120;
// The longest glottal period in samples: a lower pitch is held here, so the
// pulse shape's open-phase run stays short.
constexpr int32_t LongestPeriod = 65535;

struct KlattState {
  float *filters;  // 24 filters of a, b, c, memory 1, memory 2
  float pitch;
  int64_t periodLength, position, openLength, noisePoint;
  float a1, a2, x1, x2, decay, offset, previousParallel, lastSource, noiseMemory;
  int64_t periodCount, sampleCount, seed, cascadeCount, samplesPerFrame, rate;
};

// The amplitudes one frame sets for the whole call.
struct SourceGains {
  float cascadeVoicing, parallelVoicing, turbulence, aspiration, frication, bypass, output;
};

float linearOf(float dB);
// The filter coefficients and source gains for a frame; the cascade count in
// force for this call (a low rate holds it at 6) is answered.
int64_t setUpFilters(KlattState &s, const float *frame, SourceGains *gains);
// The next glottal source value, starting a new period when one ends.
float glottalSource(KlattState &s, const float *frame);
// The pulse shape for a new period from the open quotient, the return-phase
// ratio and the skew.
void setPulseShape(KlattState &s, float openQuotient, float returnRatio, float skew);
// The root the pulse shape solves for; bounded, and 0 when there is none.
float pulseRoot(float wg, float d);
// Produces samples into out[0 .. samplesPerFrame - 1].
void synthesizeFrame(KlattState &s, const float *frame, int16_t *out);
int16_t clampedSample(float value);
// The noise generator: 16 bits, advanced before each use.
inline int64_t nextSeed(KlattState &s) { return s.seed = (s.seed * 1309 + 13849) & 0xFFFF; }

void primitiveSynthesizeFrameIntoStartingAt();
int32_t klattSetInterpreter(const InterpreterProxy *proxy);
const char *klattModuleName();

#endif
