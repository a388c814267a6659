// The reverb: a tapped delay line per channel. Each buffer sample gains the
// weighted taps and is written back into the line at the current position.
#include "plugins/ZevezOreverudadOvavar/synth.h"

// Runs n stereo frames through two circular delay lines that share one write position, which is
// kept in the receiver between calls. For each frame the taps are summed before the line is
// written, so a delay equal to the size still reads the value from one full round earlier. What
// goes into the line is the clamped mix, not the dry sample, so echoes feed later echoes.
void primitiveApplyReverb() {
  ProxyOop reverb;
  StereoRange range;
  Words32 delays, gains;
  Samples16 leftLine, rightLine;
  int64_t start, n, taps, size, index;
  if (!synthArgCountIs(3) || !synthReceiverAt(3, &reverb) || !synthIntArg(1, &start) || !synthIntArg(0, &n) ||
      !synthRangeArgs(2, start, n, &range) || !synthWordsField(reverb, 7, &delays) ||
      !synthWordsField(reverb, 8, &gains) || !synthIntField(reverb, 9, &taps) || !synthIntField(reverb, 10, &size) ||
      !synthIntField(reverb, 11, &index) || !synthSamplesField(reverb, 12, &leftLine) ||
      !synthSamplesField(reverb, 13, &rightLine))
    return;
  if (taps < 0 || taps > delays.size || taps > gains.size || size < 1 || size > leftLine.size ||
      size > rightLine.size || index < 1 || index > size)
    return static_cast<void>(synthFail());
  for (int64_t i = 0; i < n; i++) {
    int64_t sumL = 0, sumR = 0;
    for (int64_t t = 0; t < taps; t++) {
      // With size 1000, index 3 and delay 10, the tap wraps to position 993.
      int64_t j = wrapOneBased(index - delays.at[t], size);
      sumL += int64_t(gains.at[t]) * leftLine.at[j - 1];
      sumR += int64_t(gains.at[t]) * rightLine.at[j - 1];
    }
    int16_t *frame = range.left + 2 * i;
    mixInto(frame[0], sumL >> 15);
    mixInto(frame[1], sumR >> 15);
    leftLine.at[index - 1] = frame[0];
    rightLine.at[index - 1] = frame[1];
    // Steps 1 .. size, and size wraps to 1.
    index = index % size + 1;
  }
  synthStoreInt(reverb, 11, index);
  synthAnswerReceiver();
}
