// Decoding and encoding of samples, on buffers the primitives have sized.
#include <algorithm>
#include <cstdlib>

#include "plugins/ADPCMCodecPlugin/adpcm.h"

namespace adpcm {

namespace {

constexpr int HeaderBits = 16 + HeaderIndexBits;

int32_t clampSample(int32_t v) { return std::min(32767, std::max(-32768, v)); }
int32_t clampIndex(int32_t v) { return std::min(MaxIndex, std::max(0, v)); }

int32_t readBits(BitCursor *c, int width) {
  int32_t value = 0;
  while (width > 0) {
    if (c->held == 0) {
      c->current = c->bytes[c->byteIndex++];
      c->held = 8;
    }
    int take = std::min(width, int(c->held));
    c->held -= take;
    width -= take;
    value = value << take | ((c->current >> c->held) & ((1 << take) - 1));
    c->current &= (1 << c->held) - 1;
  }
  return value;
}

void writeBits(BitCursor *c, int32_t value, int width) {
  uint32_t acc = uint32_t(c->current) << width | (uint32_t(value) & ((1u << width) - 1));
  int held = c->held + width;
  for (; held >= 8; held -= 8) c->bytes[c->byteIndex++] = uint8_t(acc >> (held - 8));
  c->current = int32_t(acc & ((1u << held) - 1));
  c->held = held;
}

bool startsFrame(const Codec &codec, int64_t k) { return (codec.frameMask & k) == 1; }

void decodeOne(const Codec &codec, BitCursor *in, Channel *ch, int64_t k, int64_t at) {
  if (startsFrame(codec, k)) {
    ch->predicted = int16_t(readBits(in, 16));
    ch->index = readBits(in, HeaderIndexBits);
  } else {
    int32_t code = readBits(in, codec.bits);
    int32_t s = codec.steps[ch->index], total = 0;
    for (int32_t b = codec.highBit; b > 0; b >>= 1, s >>= 1)
      if (code & b) total += s;
    int32_t diff = total + s;
    ch->predicted = clampSample(code & codec.signMask ? ch->predicted - diff : ch->predicted + diff);
    ch->index = clampIndex(ch->index + codec.adjust[code & codec.magnitudeMask]);
  }
  ch->samples[at] = int16_t(ch->predicted);
}

// The index a frame header carries: the first step that covers the jump to
// the next sample, so the first code is quantised finely enough.
int32_t headerIndex(const Codec &codec, const Channel &ch, int64_t at, int32_t count) {
  if (at + 1 >= count) return std::min(ch.index, (1 << HeaderIndexBits) - 1);
  int32_t d = std::abs(int32_t(ch.samples[at + 1]) - ch.samples[at]);
  for (int p = 0; p <= 61; p++)
    if (codec.steps[p] >= d) return p + 1;
  return 63;
}

void encodeOne(const Codec &codec, BitCursor *out, Channel *ch, int64_t k, int64_t at, int32_t count) {
  int32_t sample = ch->samples[at];
  if (startsFrame(codec, k)) {
    writeBits(out, sample, 16);
    ch->index = headerIndex(codec, *ch, at, count);
    writeBits(out, ch->index, HeaderIndexBits);
    ch->predicted = sample;
    return;
  }
  int32_t diff = sample - ch->predicted, u = std::abs(diff), s = codec.steps[ch->index], code = 0, sum = 0;
  for (int32_t b = codec.highBit; b > 0; b >>= 1, s >>= 1)
    if (u >= s) {
      code |= b;
      sum += s;
      u -= s;
    }
  ch->predicted = clampSample(diff < 0 ? ch->predicted - (sum + s) : ch->predicted + (sum + s));
  ch->index = clampIndex(ch->index + codec.adjust[code]);
  writeBits(out, diff < 0 ? code | codec.signMask : code, codec.bits);
}

}  // namespace

int64_t frameStarts(int32_t frameMask, int64_t count) {
  if (frameMask == 0 || count < 1) return 0;
  return (count - 1) / (int64_t(frameMask) + 1) + 1;
}

int64_t streamBits(const Codec &codec, int channels, int64_t count) {
  int64_t starts = frameStarts(codec.frameMask, count);
  return channels * (starts * HeaderBits + (count - starts) * codec.bits);
}

void decode(const Codec &codec, BitCursor *in, Channel *channels, int channelCount, int32_t count) {
  for (int64_t at = 0; at < count; at++)
    for (int c = 0; c < channelCount; c++) decodeOne(codec, in, &channels[c], at + 1, at);
}

void encodeMono(const Codec &codec, BitCursor *out, Channel *channel, int32_t count) {
  for (int64_t at = 0; at < count; at++) encodeOne(codec, out, channel, at + 1, at, count);
  if (out->held > 0) out->bytes[out->byteIndex] = uint8_t(out->current << (8 - out->held));
}

}  // namespace adpcm
