// The adaptive differential sample codec: 16-bit samples as 2 to 5 bit
// codes against a predicted value whose step adapts through an index into
// a step table, in frames that each begin with a full sample and an index.
// The codec's state lives in the image; a call codes a given number of
// samples and leaves the state ready for the next call.
#ifndef PLOVEX_ADPCMCODECPLUGIN_ADPCM_H
#define PLOVEX_ADPCMCODECPLUGIN_ADPCM_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

namespace adpcm {

constexpr int StepCount = 89;
constexpr int MaxIndex = StepCount - 1;
constexpr int HeaderIndexBits = 6;

// The bits of the encoded stream between calls: `held` bits of `current`
// (right-aligned) not yet consumed or not yet completed to a byte.
struct BitCursor {
  uint8_t *bytes;
  int64_t size;
  int32_t byteIndex;
  int32_t current;
  int32_t held;
};

struct Channel {
  int32_t predicted;
  int32_t index;
  int16_t *samples;  // at the call's first sample
};

struct Codec {
  int32_t bits, signMask, magnitudeMask, highBit, frameMask;
  int16_t steps[StepCount];
  int16_t adjust[16];
};

// How many of samples 1..count of a call begin a frame.
int64_t frameStarts(int32_t frameMask, int64_t count);
// Bits a call of `count` samples reads or writes for `channels` channels.
int64_t streamBits(const Codec &codec, int channels, int64_t count);

// Decodes count samples (pairs when there are two channels).
void decode(const Codec &codec, BitCursor *in, Channel *channels, int channelCount, int32_t count);
// Encodes count mono samples; a partly filled last byte is stored without
// moving past it, so the next call completes it.
void encodeMono(const Codec &codec, BitCursor *out, Channel *channel, int32_t count);

}  // namespace adpcm

extern const InterpreterProxy *adpcmProxy;
int32_t adpcmSetInterpreter(const InterpreterProxy *proxy);
const char *adpcmModuleName();
void primitiveDecodeMono();
void primitiveDecodeStereo();
void primitiveEncodeMono();
void primitiveEncodeStereo();

#endif
