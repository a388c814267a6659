// The compatibility primitives: amplitudes and modulation in thousandths and
// millionths, one-based table positions, a pan in thousandths. Sizes and
// positions are checked on entry and every step wraps by a true modulo.
#include "plugins/ZevezOreverudadOvavar/synth.h"

namespace {

// A one-based position in 1 .. size of a table holding at least size samples.
bool positionFits(int64_t position, int64_t size, const Samples16 &table) {
  // The size may be smaller than the table, in which case only its first samples take part. A
  // position that passes can be used as at[position - 1] without a further check.
  return (size >= 1 && size <= table.size && position >= 1 && position <= size) || synthFail();
}

}  // namespace

void primitiveFMSoundMix() {
  PannedCall call;
  Samples16 table;
  int64_t size, count, amplitude, increment, index, modulation, offsetIncrement, offset;
  // The terms run left to right and stop at the first failure, so the position checks may use the
  // size and table read before them, and no field is stored unless all pass.
  if (!synthPannedCall(&call) || !synthSamplesField(call.sound, 1, &table) || !synthIntField(call.sound, 2, &size) ||
      !synthIntField(call.sound, 4, &count) || !synthIntField(call.sound, 6, &amplitude) ||
      !synthIntField(call.sound, 8, &increment) || !synthIntField(call.sound, 9, &index) ||
      !synthIntField(call.sound, 11, &modulation) || !synthIntField(call.sound, 14, &offsetIncrement) ||
      !synthIntField(call.sound, 15, &offset) || !positionFits(index, size, table) ||
      !positionFits(offset, size, table) || !synthCountAfter(count, call.n))
    return;
  for (int64_t i = 0; i < call.n; i++) {
    // Each step covers two values of the range, hence 2 * i. An amplitude of 500 turns a sample of
    // 2000 into 1000.
    mixPanned(call.range.left + 2 * i, amplitude * table.at[index - 1] / 1000, call.pan);
    // The modulating sample is read before offset moves on. It can be negative, so the wrap must
    // bring a step either way back into 1 .. size: with size 100, a sum of 105 becomes 5.
    index = wrapOneBased(increment + index + modulation * table.at[offset - 1] / 1000000, size);
    offset = wrapOneBased(offset + offsetIncrement, size);
  }
  synthStoreInt(call.sound, 4, count - call.n);
  synthStoreInt(call.sound, 9, index);
  synthStoreInt(call.sound, 15, offset);
  synthAnswerReceiver();
}

void primitivePluckedSoundMix() {
  PannedCall call;
  Samples16 ring;
  int64_t count, size, index;
  if (!synthPannedCall(&call) || !synthIntField(call.sound, 2, &count) || !synthSamplesField(call.sound, 4, &ring) ||
      !synthIntField(call.sound, 5, &size) || !synthIntField(call.sound, 6, &index) ||
      !positionFits(index, size, ring) || !synthCountAfter(count, call.n))
    return;
  for (int64_t i = 0; i < call.n; i++) {
    // The position after the last is the first: with size 4, index 4 gives 4 % 4 + 1 = 1.
    int64_t next = index % size + 1;
    int16_t h = static_cast<int16_t>((ring.at[index - 1] + ring.at[next - 1]) / 2);
    // The average replaces the sample just read, so each lap round the ring smooths the result of
    // the lap before. Halving truncates towards zero: 3 and -6 give -1.
    ring.at[index - 1] = h;
    mixPanned(call.range.left + 2 * i, h, call.pan);
    index = next;
  }
  synthStoreInt(call.sound, 2, count - call.n);
  synthStoreInt(call.sound, 6, index);
  synthAnswerReceiver();
}

void primitiveSampledSoundMix() {
  PannedCall call;
  Samples16 samples;
  int64_t count, increment, remaining, index;
  if (!synthPannedCall(&call) || !synthSamplesField(call.sound, 1, &samples) ||
      !synthIntField(call.sound, 2, &count) || !synthIntField(call.sound, 3, &increment) ||
      !synthIntField(call.sound, 5, &remaining) || !synthIntField(call.sound, 6, &index) ||
      !synthCountAfter(remaining, call.n))
    return;
  if (count > samples.size) return static_cast<void>(synthFail());
  // The stored index counts thousandths of a sample, so 2500 reads sample 2 and anything below
  // 1000 ends the loop.
  int64_t k = index / 1000;
  for (int64_t i = 0; i < call.n && k >= 1 && k <= count; i++) {
    mixPanned(call.range.left + 2 * i, samples.at[k - 1], call.pan);
    index += increment;
    k = index / 1000;
  }
  // The full n is subtracted even when the samples ran out early, so the remaining count still
  // follows the length of the call.
  synthStoreInt(call.sound, 5, remaining - call.n);
  synthStoreInt(call.sound, 6, index);
  synthAnswerReceiver();
}

void primitiveWaveTableSoundMix() {
  PannedCall call;
  Samples16 table;
  int64_t size, count, amplitude, increment, index;
  if (!synthPannedCall(&call) || !synthSamplesField(call.sound, 1, &table) || !synthIntField(call.sound, 2, &size) ||
      !synthIntField(call.sound, 4, &count) || !synthIntField(call.sound, 6, &amplitude) ||
      !synthIntField(call.sound, 8, &increment) || !synthIntField(call.sound, 9, &index) ||
      !positionFits(index, size, table) || !synthCountAfter(count, call.n))
    return;
  for (int64_t i = 0; i < call.n; i++) {
    mixPanned(call.range.left + 2 * i, amplitude * table.at[index - 1] / 1000, call.pan);
    // With size 256, index 250 and increment 10, the sum 260 wraps to 4.
    index = wrapOneBased(index + increment, size);
  }
  synthStoreInt(call.sound, 4, count - call.n);
  // Storing the wrapped index lets the next call resume the wave where this one stopped.
  synthStoreInt(call.sound, 9, index);
  synthAnswerReceiver();
}
