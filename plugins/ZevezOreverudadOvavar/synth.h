// The mixing module: each primitive adds n samples of one sound object into
// a stereo buffer of 16-bit samples, or runs the reverb over a buffer. Every
// field and array is checked before mixing starts, so a failed primitive has
// written nothing; sums are taken in 64 bits and every write is clamped.
#ifndef PLOVEX_ZEVEZOREVERUDADOVAVAR_SYNTH_H
#define PLOVEX_ZEVEZOREVERUDADOVAVAR_SYNTH_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *synthProxy;

// A word or byte object read as 16-bit samples, zero-based here.
struct Samples16 {
  int16_t *at;
  int64_t size;
};
struct Words32 {
  int32_t *at;
  int64_t size;
};

// A buffer and the one-based sample range start .. start + n - 1 of it,
// checked to lie inside: `left` points at the first left sample.
struct StereoRange {
  int16_t *left;
  int64_t count;
};

// Operands: each fails the primitive and answers false when the value is
// not of the kind.
bool synthFail();
bool synthArgCountIs(int32_t count);
bool synthIntArg(int32_t depth, int64_t *out);
bool synthReceiverAt(int32_t depth, ProxyOop *out);
bool synthRangeArgs(int32_t bufferDepth, int64_t start, int64_t n, StereoRange *out);
bool synthIntField(ProxyOop object, int32_t index, int64_t *out);
bool synthSamplesField(ProxyOop object, int32_t index, Samples16 *out);
bool synthWordsField(ProxyOop object, int32_t index, Words32 *out);
bool synthSameField(ProxyOop object, int32_t a, int32_t b);
// Stores a value that the checks keep in SmallInteger range; saturates
// rather than fail once mixing has begun.
void synthStoreInt(ProxyOop object, int32_t index, int64_t value);
void synthAnswerReceiver();
void synthAnswerInt(int32_t value);

// The remaining count less n must still be a SmallInteger.
bool synthCountAfter(int64_t count, int64_t n);

inline int16_t clampSample(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32767 ? -32767 : v); }
inline void mixInto(int16_t &slot, int64_t add) { slot = clampSample(slot + add); }
// x mod m into 0 .. m - 1 for m > 0, whatever the sign of x; the division
// only when x is outside already, which a step inside the table seldom is.
inline int64_t wrapModulo(int64_t x, int64_t m) { return x >= 0 && x < m ? x : ((x % m) + m) % m; }
// x into the one-based positions 1 .. m.
inline int64_t wrapOneBased(int64_t x, int64_t m) { return wrapModulo(x - 1, m) + 1; }

// The fixed-point envelope of the current primitives: volume v scaled by
// 32768, stepped by d towards the limit after every sample.
struct Envelope {
  int64_t v, d, limit;
  void step() {
    if (d == 0) return;
    v += d;
    if ((d > 0 && v >= limit) || (d < 0 && v <= limit)) {
      v = limit;
      d = 0;
    }
  }
};
bool synthEnvelope(ProxyOop sound, Envelope *out);
void synthStoreEnvelope(ProxyOop sound, const Envelope &e);

// Mixing one value of a current sound into a stereo frame.
inline void mixCurrent(int16_t *frame, int64_t s, int64_t v, int64_t lv, int64_t rv) {
  int64_t scaled = (v * s) >> 15;
  if (lv > 0) mixInto(frame[0], (lv * scaled) >> 15);
  if (rv > 0) mixInto(frame[1], (rv * scaled) >> 15);
}
// Mixing by a pan in thousandths, the compatibility primitives' way.
inline void mixPanned(int16_t *frame, int64_t s, int64_t pan) {
  if (pan > 0) mixInto(frame[1], pan * s / 1000);
  if (pan < 1000) mixInto(frame[0], s * (1000 - pan) / 1000);
}

// The operands every current primitive shares: n, buffer, start index and
// the two volumes above the receiver.
struct CurrentCall {
  ProxyOop sound;
  StereoRange range;
  int64_t n, lv, rv;
  Envelope envelope;
  int64_t count;  // remaining count, field 7
};
bool synthCurrentCall(CurrentCall *out);
// Writes back the envelope and the remaining count less n.
void synthFinishCurrent(const CurrentCall &call);

// The compatibility primitives' n, buffer, start index and pan.
struct PannedCall {
  ProxyOop sound;
  StereoRange range;
  int64_t n, pan;
};
bool synthPannedCall(PannedCall *out);

void primitiveMixFMSound();
void primitiveMixPluckedSound();
void primitiveMixSampledSound();
void primitiveMixLoopedSampledSound();
void primitiveApplyReverb();
void primitiveFMSoundMix();
void primitivePluckedSoundMix();
void primitiveSampledSoundMix();
void primitiveWaveTableSoundMix();
void primitiveOldSampledSoundMix();

int32_t synthSetInterpreter(const InterpreterProxy *proxy);
const char *synthModuleName();

#endif
