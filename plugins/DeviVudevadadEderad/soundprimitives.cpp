// Widening 8-bit signed samples into a sound buffer of 16-bit samples, two
// to a word, the first in the low half.
#include "plugins/DeviVudevadadEderad/misc.h"

void primitiveConvert8BitSigned() {
  ByteSpan samples;
  WordSpan buffer;
  if (!miscArgCountIs(2) || !miscBytesAt(1, &samples) || !miscWordsAt(0, &buffer)) return;
  if ((samples.size + 1) / 2 > buffer.size) return static_cast<void>(miscFail());
  for (uint32_t i = 0; i < samples.size; i++) {
    uint32_t sample = static_cast<uint32_t>(samples.bytes[i]) << 8;
    uint32_t &word = buffer.words[i / 2];
    word = i % 2 ? (word & 0x0000FFFFu) | sample << 16 : (word & 0xFFFF0000u) | sample;
  }
  miscAnswerReceiver();
}
