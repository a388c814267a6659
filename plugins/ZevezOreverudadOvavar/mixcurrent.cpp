// FM, plucked-string and sampled sounds with the fixed-point envelope, and
// the older sampled walk that shares their volumes. Positions are checked on
// entry and wrapped by a true modulo, so no step leaves the table or ring.
#include "plugins/ZevezOreverudadOvavar/synth.h"

namespace {

constexpr int64_t One = 32768;  // positions scaled by 32768

// A position scaled by 32768 that must lie in 0 .. size - 1 of a table
// holding at least size >> 15 samples.
bool scaledPositionFits(int64_t position, int64_t size, const Samples16 &table) {
  return (size > 0 && ((size - 1) >> 15) < table.size && position >= 0 && position < size) || synthFail();
}

}  // namespace

void primitiveMixFMSound() {
  CurrentCall call;
  Samples16 table;
  int64_t size, index, increment, modulation, offset, offsetIncrement;
  if (!synthCurrentCall(&call) || !synthSamplesField(call.sound, 8, &table) || !synthIntField(call.sound, 9, &size) ||
      !synthIntField(call.sound, 10, &index) || !synthIntField(call.sound, 11, &increment) ||
      !synthIntField(call.sound, 14, &modulation) || !synthIntField(call.sound, 15, &offset) ||
      !synthIntField(call.sound, 16, &offsetIncrement) || !scaledPositionFits(index, size, table) ||
      !scaledPositionFits(offset, size, table))
    return;
  Envelope &e = call.envelope;
  bool modulated = modulation != 0 && offsetIncrement != 0;
  for (int64_t i = 0; i < call.n; i++) {
    int64_t s = table.at[index >> 15];
    if (modulated) {
      int64_t o = table.at[offset >> 15];
      offset = wrapModulo(offset + offsetIncrement, size);
      index = wrapModulo(index + increment + modulation * o, size);
    } else {
      index = wrapModulo(index + increment, size);
    }
    mixCurrent(call.range.left + 2 * i, s, e.v, call.lv, call.rv);
    e.step();
  }
  synthFinishCurrent(call);
  synthStoreInt(call.sound, 10, index);
  synthStoreInt(call.sound, 15, offset);
  synthAnswerReceiver();
}

// Karplus-Strong: each step averages two ring positions (one-based, from the
// index scaled by 32768) and writes the average back. Positions run from
// 32768 up to the limit and wrap back to 32768.
void primitiveMixPluckedSound() {
  CurrentCall call;
  Samples16 ring;
  int64_t index, increment, limit;
  if (!synthCurrentCall(&call) || !synthSamplesField(call.sound, 8, &ring) || !synthIntField(call.sound, 9, &index) ||
      !synthIntField(call.sound, 10, &increment) || !synthIntField(call.sound, 11, &limit))
    return;
  if (limit <= One || ((limit - 1) >> 15) > ring.size || index < One || index >= limit || increment < 0)
    return static_cast<void>(synthFail());
  Envelope &e = call.envelope;
  int64_t span = limit - One;
  for (int64_t i = 0; i < call.n; i++) {
    int64_t next = index + increment;
    if (next >= limit) next = One + (next - limit) % span;
    int16_t &here = ring.at[(index >> 15) - 1];
    here = static_cast<int16_t>((here + ring.at[(next >> 15) - 1]) >> 1);
    mixCurrent(call.range.left + 2 * i, here, e.v, call.lv, call.rv);
    e.step();
    index = next;
  }
  synthFinishCurrent(call);
  synthStoreInt(call.sound, 9, index);
  synthAnswerReceiver();
}

// Walks the samples at a 16.16 increment from a one-based position; stops at
// the last sample or before the first, still counting all n down.
void primitiveMixSampledSound() {
  CurrentCall call;
  Samples16 samples;
  int64_t count, fraction, high, increment;
  if (!synthCurrentCall(&call) || !synthSamplesField(call.sound, 8, &samples) ||
      !synthIntField(call.sound, 10, &count) || !synthIntField(call.sound, 11, &fraction) ||
      !synthIntField(call.sound, 12, &high) || !synthIntField(call.sound, 13, &increment))
    return;
  if (count > samples.size) return static_cast<void>(synthFail());
  Envelope &e = call.envelope;
  int64_t p = high + (fraction >> 16);
  for (int64_t i = 0; i < call.n && p >= 1 && p <= count; i++) {
    mixCurrent(call.range.left + 2 * i, samples.at[p - 1], e.v, call.lv, call.rv);
    e.step();
    int64_t f = fraction + increment;
    if (f > 0x1FFFFFFF || f < 0) {
      high += f >> 16;
      f &= 0xFFFF;
    }
    fraction = f;
    p = high + (f >> 16);
  }
  synthFinishCurrent(call);
  synthStoreInt(call.sound, 11, fraction);
  synthStoreInt(call.sound, 12, high);
  synthAnswerReceiver();
}

// The older sampled walk: index scaled by 1000, one-based.
void primitiveOldSampledSoundMix() {
  CurrentCall call;
  Samples16 samples;
  int64_t count, increment, index;
  if (!synthCurrentCall(&call) || !synthSamplesField(call.sound, 8, &samples) ||
      !synthIntField(call.sound, 10, &count) || !synthIntField(call.sound, 11, &increment) ||
      !synthIntField(call.sound, 12, &index))
    return;
  if (count > samples.size) return static_cast<void>(synthFail());
  Envelope &e = call.envelope;
  int64_t k = index / 1000;
  for (int64_t i = 0; i < call.n && k >= 1 && k <= count; i++) {
    int64_t s = (e.v * samples.at[k - 1]) >> 15;
    int16_t *frame = call.range.left + 2 * i;
    if (call.lv > 0) mixInto(frame[0], (call.lv * s) >> 15);
    if (call.rv > 0) mixInto(frame[1], (call.rv * s) >> 15);
    e.step();
    index += increment;
    k = index / 1000;
  }
  synthFinishCurrent(call);
  synthStoreInt(call.sound, 12, index);
  synthAnswerReceiver();
}
