// Decoding and encoding of samples, on buffers the primitives have sized.
#include <algorithm>
#include <cstdlib>

#include "plugins/ADPCMCodecPlugin/adpcm.h"

namespace adpcm {

namespace {

constexpr int HeaderBits = 16 + HeaderIndexBits;

int32_t clampSample(int32_t v) { return std::min(32767, std::max(-32768, v)); }
int32_t clampIndex(int32_t v) { return std::min(MaxIndex, std::max(0, v)); }

// The cursor held in locals for the length of a call, so that the stores
// to the buffers do not make the compiler reload it.
class BitReader {
 public:
  explicit BitReader(const BitCursor &c) : bytes_(c.bytes), next_(c.byteIndex), acc_(uint32_t(c.current)), held_(c.held) {}
  // Bytes are taken one at a time, as they are needed, never past the last.
  int32_t read(int width) {
    for (; held_ < width; held_ += 8) acc_ = acc_ << 8 | bytes_[next_++];
    held_ -= width;
    return int32_t((acc_ >> held_) & ((1u << width) - 1));
  }
  void store(BitCursor *c) const {
    c->byteIndex = next_;
    c->held = held_;
    c->current = int32_t(acc_ & ((1u << held_) - 1));
  }

 private:
  const uint8_t *bytes_;
  int32_t next_;
  uint64_t acc_;
  int held_;
};

class BitWriter {
 public:
  explicit BitWriter(const BitCursor &c) : bytes_(c.bytes), next_(c.byteIndex), acc_(uint32_t(c.current)), held_(c.held) {}
  void write(int32_t value, int width) {
    acc_ = acc_ << width | (uint32_t(value) & ((1u << width) - 1));
    for (held_ += width; held_ >= 8; held_ -= 8) bytes_[next_++] = uint8_t(acc_ >> (held_ - 8));
  }
  // The partly filled byte is stored where the next call will complete it.
  void store(BitCursor *c) const {
    uint32_t pending = uint32_t(acc_ & ((1u << held_) - 1));
    if (held_ > 0) bytes_[next_] = uint8_t(pending << (8 - held_));
    c->byteIndex = next_;
    c->held = held_;
    c->current = int32_t(pending);
  }

 private:
  uint8_t *bytes_;
  int32_t next_;
  uint64_t acc_;
  int held_;
};

bool startsFrame(const Codec &codec, int64_t k) { return (codec.frameMask & k) == 1; }

// The width is a template argument so that the magnitude loops unroll; the
// loaded codec's masks are those of the width.
template <int Bits>
struct Width {
  static constexpr int32_t sign = 1 << (Bits - 1), magnitude = sign - 1, high = sign >> 1;
};

template <int Bits>
void decodeOne(const Codec &codec, BitReader &in, Channel *ch, int64_t k, int64_t at) {
  using W = Width<Bits>;
  if (startsFrame(codec, k)) {
    ch->predicted = int16_t(in.read(16));
    ch->index = in.read(HeaderIndexBits);
  } else {
    int32_t code = in.read(Bits);
    int32_t s = codec.steps[ch->index], total = 0;
    for (int32_t b = W::high; b > 0; b >>= 1, s >>= 1)
      if (code & b) total += s;
    int32_t diff = total + s;
    ch->predicted = clampSample(code & W::sign ? ch->predicted - diff : ch->predicted + diff);
    ch->index = clampIndex(ch->index + codec.adjust[code & W::magnitude]);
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

template <int Bits>
void encodeOne(const Codec &codec, BitWriter &out, Channel *ch, int64_t k, int64_t at, int32_t count) {
  using W = Width<Bits>;
  int32_t sample = ch->samples[at];
  if (startsFrame(codec, k)) {
    out.write(sample, 16);
    ch->index = headerIndex(codec, *ch, at, count);
    out.write(ch->index, HeaderIndexBits);
    ch->predicted = sample;
    return;
  }
  int32_t diff = sample - ch->predicted, u = std::abs(diff), s = codec.steps[ch->index], code = 0, sum = 0;
  for (int32_t b = W::high; b > 0; b >>= 1, s >>= 1)
    if (u >= s) {
      code |= b;
      sum += s;
      u -= s;
    }
  ch->predicted = clampSample(diff < 0 ? ch->predicted - (sum + s) : ch->predicted + (sum + s));
  ch->index = clampIndex(ch->index + codec.adjust[code]);
  out.write(diff < 0 ? code | W::sign : code, Bits);
}

template <int Bits>
void decodeRun(const Codec &codec, BitReader &in, Channel *channels, int channelCount, int32_t count) {
  for (int64_t at = 0; at < count; at++)
    for (int c = 0; c < channelCount; c++) decodeOne<Bits>(codec, in, &channels[c], at + 1, at);
}

template <int Bits>
void encodeRun(const Codec &codec, BitWriter &out, Channel *channel, int32_t count) {
  for (int64_t at = 0; at < count; at++) encodeOne<Bits>(codec, out, channel, at + 1, at, count);
}

// By bit width, from 2.
void (*const DecodeRuns[4])(const Codec &, BitReader &, Channel *, int, int32_t) = {
    decodeRun<2>, decodeRun<3>, decodeRun<4>, decodeRun<5>};
void (*const EncodeRuns[4])(const Codec &, BitWriter &, Channel *, int32_t) = {encodeRun<2>, encodeRun<3>,
                                                                              encodeRun<4>, encodeRun<5>};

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
  BitReader reader(*in);
  Channel local[2] = {channels[0], channels[channelCount - 1]};
  DecodeRuns[codec.bits - 2](codec, reader, local, channelCount, count);
  for (int c = 0; c < channelCount; c++) channels[c] = local[c];
  reader.store(in);
}

void encodeMono(const Codec &codec, BitCursor *out, Channel *channel, int32_t count) {
  BitWriter writer(*out);
  Channel local = *channel;
  EncodeRuns[codec.bits - 2](codec, writer, &local, count);
  *channel = local;
  writer.store(out);
}

}  // namespace adpcm
