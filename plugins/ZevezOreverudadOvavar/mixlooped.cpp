// Looped sampled sounds: a 512-scaled index into one-based left and right
// sample arrays, interpolated between neighbours, looping back by the loop
// length until the release and ending past the last sample. A position that
// would fall before the first sample ends the sound rather than read it.
#include "plugins/ZevezOreverudadOvavar/synth.h"

namespace {

// Steps a 512-scaled position through one or two sample arrays and mixes the interpolated values
// into the stereo range. The shared call operands are checked first, then the loop fields are
// loaded into a Looped, and only then does mixing start. Running through all n samples stores the
// envelope and the count less n and leaves the receiver as the answer. Running out of samples
// stores a count of zero and answers 0 instead.
struct Looped {
  Samples16 left, right;
  bool stereo;
  int64_t release, last, loopEnd, loopLength, index, increment;
};

bool loadLooped(ProxyOop sound, Looped *l) {
  if (!synthIntField(sound, 8, &l->release) || !synthSamplesField(sound, 10, &l->left) ||
      !synthSamplesField(sound, 11, &l->right) || !synthIntField(sound, 16, &l->last) ||
      !synthIntField(sound, 17, &l->loopEnd) || !synthIntField(sound, 18, &l->loopLength) ||
      !synthIntField(sound, 19, &l->index) || !synthIntField(sound, 20, &l->increment))
    return false;
  // Safe to compare unchecked only because both fields were read successfully above. One shared
  // array lets the loop reuse the left value for the right.
  l->stereo = !synthSameField(sound, 10, 11);
  return (l->last <= l->left.size && l->last <= l->right.size && l->loopLength >= 0) || synthFail();
}

// Nine fraction bits weigh the two neighbours: with f = 128, samples 100 and 200 give (100 * 384 +
// 128 * 200) >> 9 = 125.
int64_t interpolate(const Samples16 &s, int64_t k, int64_t next, int64_t f) {
  return (s.at[k - 1] * (512 - f) + f * s.at[next - 1]) >> 9;
}

}  // namespace

void primitiveMixLoopedSampledSound() {
  CurrentCall call;
  Looped l;
  if (!synthCurrentCall(&call) || !loadLooped(call.sound, &l)) return;
  Envelope &e = call.envelope;
  // Decided once per call from the count on entry, so a release falling within these n samples
  // takes effect at the next call.
  bool looping = l.release < call.count;
  int64_t leftScale = (call.lv * e.v) >> 15, rightScale = (call.rv * e.v) >> 15;
  bool ended = false;
  for (int64_t i = 0; i < call.n && !ended; i++) {
    // The step comes before the read, so the stored index is that of the last sample played.
    l.index += l.increment;
    int64_t k = l.index >> 9;
    if (k > l.loopEnd && looping) {
      l.index -= l.loopLength;
      k = l.index >> 9;
    }
    int64_t next = k;
    if (k + 1 > l.last) {
      if (k > l.last) {
        ended = true;
        break;
      }
      // At the last sample the neighbour comes from the loop start: with last 100, index 51200 and
      // loop length 25600, next is 51. Without a loop, k is its own neighbour.
      if (l.loopLength != 0) next = ((l.index - l.loopLength) >> 9) + 1;
    } else {
      next = k + 1;
    }
    if (k < 1 || next < 1 || next > l.last) {
      ended = true;
      break;
    }
    int64_t f = l.index & 511;
    int64_t left = interpolate(l.left, k, next, f);
    int64_t right = l.stereo ? interpolate(l.right, k, next, f) : left;
    int16_t *frame = call.range.left + 2 * i;
    if (call.lv > 0) mixInto(frame[0], (leftScale * left) >> 15);
    if (call.rv > 0) mixInto(frame[1], (rightScale * right) >> 15);
    int64_t before = e.v;
    e.step();
    if (e.v != before) {
      leftScale = (call.lv * e.v) >> 15;
      rightScale = (call.rv * e.v) >> 15;
    }
  }
  synthStoreInt(call.sound, 19, l.index);
  if (!ended) {
    synthFinishCurrent(call);
    return synthAnswerReceiver();
  }
  synthStoreEnvelope(call.sound, e);
  synthStoreInt(call.sound, 7, 0);
  synthAnswerInt(0);
}
