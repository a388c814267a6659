// The glottal source: an open phase from a damped sinusoid recurrence and an
// exponential return phase, reshaped at each period start from the frame's
// pitch, jitter, shimmer, flutter and diplophonia. Every division is guarded
// and every search bounded, so any frame, NaN included, gives a finite
// period and an end to the call.
#include <cmath>

#include "plugins/Klatt/klatt.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int DoublingSteps = 64;
constexpr int BisectionSteps = 64;

float rootFunction(float x, float wg, float d) {
  return static_cast<float>(std::exp(wg * x)) *
             (static_cast<float>(std::sin(wg)) * (x + d * (x * x + 1.0f)) - static_cast<float>(std::cos(wg))) +
         1.0f;
}

// Period length for a pitch: R / P truncated, held to 1 .. LongestPeriod.
int64_t periodFor(float rate, float pitch) {
  float t = rate / pitch;
  if (!(t >= 1.0f)) return 1;
  return t >= static_cast<float>(LongestPeriod) ? LongestPeriod : static_cast<int64_t>(t);
}

float modulatedPitch(KlattState &s, const float *frame) {
  float f0 = frame[0], flutter = frame[1], jitter = frame[2], diplophonia = frame[4], openQuotient = frame[6];
  float t = static_cast<float>(s.sampleCount) / static_cast<float>(s.rate);
  float wobble = static_cast<float>(std::sin(2.0 * Pi * 12.7 * t) + std::sin(2.0 * Pi * 7.1 * t) +
                                    std::sin(2.0 * Pi * 4.7 * t));
  float p = f0 + 2.0f * flutter * f0 * wobble * 0.01f;
  p += static_cast<float>(nextSeed(s) - 32767) * jitter * f0 / 32768.0f;
  float diplo = diplophonia * f0 * (1.0f - openQuotient);
  p += s.periodCount % 2 == 0 ? diplo : -diplo;
  return p > 0.0f ? p : 0.0f;  // NaN too becomes 0
}

void startPeriod(KlattState &s, const float *frame) {
  s.position = 0;
  if (!(frame[0] > 0.0f)) {
    // Unvoiced: one-sample periods in the return phase, which decays; an
    // open phase kept from the last voiced period would grow without end.
    s.periodLength = 1;
    s.noisePoint = 1;
    s.openLength = 0;
    return;
  }
  s.pitch = modulatedPitch(s, frame);
  s.periodLength = s.pitch > 0.0f ? periodFor(static_cast<float>(s.rate), s.pitch) : 1;
  s.noisePoint = frame[5] > 0.0f ? s.periodLength >> 1 : s.periodLength;
  float open = static_cast<float>(s.periodLength) * frame[6];
  s.openLength = open > 0.0f ? (open < static_cast<float>(s.periodLength) ? static_cast<int64_t>(open) : s.periodLength) : 0;
  setPulseShape(s, frame[6], frame[7], frame[8]);
  float shimmer = frame[3], diplophonia = frame[4];
  s.x1 += static_cast<float>(nextSeed(s) - 32767) * shimmer * s.x1 / 32768.0f;
  if (s.x1 > 0.0f) s.x1 = 0.0f;
  if (s.periodCount % 2 != 0) {
    s.x1 *= 1.0f - diplophonia;
    if (s.x1 > 0.0f) s.x1 = 0.0f;
  }
  s.periodCount = (s.periodCount + 1) % 65535;
}

}  // namespace

float pulseRoot(float wg, float d) {
  auto F = [&](float x) { return rootFunction(x, wg, d); };
  float f0 = F(0.0f);
  if (std::isnan(f0)) return 0.0f;
  float lo, hi;
  if (f0 <= 0.0f) {
    lo = -1.0f;
    hi = 0.0f;
    for (int i = 0; i < DoublingSteps && !(F(lo) >= 0.0f); i++) {
      hi = lo;
      lo = 2.0f * hi;
    }
  } else {
    lo = 0.0f;
    hi = 1.0f;
    for (int i = 0; i < DoublingSteps && F(hi) > 0.0f; i++) {
      lo = hi;
      hi = 2.0f * lo;
    }
  }
  for (int i = 0; i < BisectionSteps && hi - lo > 0.0001f; i++) {
    float mid = (lo + hi) / 2.0f;
    if (F(mid) > 0.0f) lo = mid;
    else hi = mid;
  }
  float root = (lo + hi) / 2.0f;
  return std::isfinite(root) ? root : 0.0f;
}

void setPulseShape(KlattState &s, float openQuotient, float returnRatio, float skew) {
  float t0 = static_cast<float>(s.periodLength);
  int64_t te = s.openLength;  // trunc(T0 x oq), held inside the period
  float tef = static_cast<float>(te);
  float decay = returnRatio > 0.0f ? static_cast<float>(std::exp(-1.0 / (t0 * returnRatio))) : 0.0f;
  float v = static_cast<float>(std::pow(decay, t0 - tef));
  s.decay = decay;
  s.offset = 1.0f - v != 0.0f ? (1.0f - decay) * v / (1.0f - v) : 0.0f;
  s.x2 = 0.0f;
  if (te < 1 || !std::isfinite(skew) || !std::isfinite(returnRatio)) {
    s.a1 = s.a2 = s.x1 = 0.0f;
    return;
  }
  float q = tef / t0;
  float g = 1.0f;
  if (returnRatio > 0.0f) {
    float e = (1.0f - q) / returnRatio;
    float em1 = static_cast<float>(std::exp(e)) - 1.0f;
    g = em1 != 0.0f ? 1.0f - e / em1 : 0.0f;  // the limit as e goes to 0
  }
  float wg = static_cast<float>(Pi) * (skew + 1.0f);
  float d = (returnRatio / q) * wg * g;
  float alpha = pulseRoot(wg, d);
  float w = wg / tef;
  float E = static_cast<float>(std::exp(alpha * wg / tef));
  s.a1 = 2.0f * E * static_cast<float>(std::cos(w));
  s.a2 = -(E * E);
  s.x1 = E * static_cast<float>(std::sin(w));
  float y1 = s.x1, y2 = 0.0f;
  for (int64_t i = 0; i < s.openLength; i++) {
    float y = s.a1 * y1 + s.a2 * y2;
    y2 = y1;
    y1 = y;
  }
  if (y1 != 0.0f && std::isfinite(y1)) s.x1 = s.x1 / y1 * 10000.0f;
}

float glottalSource(KlattState &s, const float *frame) {
  if (s.periodLength == 0) return 0.0f;
  float x;
  if (s.position < s.openLength) {
    x = s.a1 * s.x1 + s.a2 * s.x2;
    s.x2 = s.x1;
  } else {
    x = s.decay * s.x1 - s.offset;
  }
  s.x1 = x;
  if (s.position >= s.periodLength) startPeriod(s, frame);
  s.position += 1;
  return x;
}
