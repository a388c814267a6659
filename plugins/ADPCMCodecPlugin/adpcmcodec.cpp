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
    return take(width);
  }
  // A code of at most 8 bits needs at most one more byte.
  template <int Width>
  int32_t readCode() {
    static_assert(Width <= 8, "one byte at most");
    if (held_ < Width) acc_ = acc_ << 8 | bytes_[next_++], held_ += 8;
    return take(Width);
  }
  void store(BitCursor *c) const {
    c->byteIndex = next_;
    c->held = held_;
    c->current = int32_t(acc_ & ((1u << held_) - 1));
  }

 private:
  int32_t take(int width) {
    held_ -= width;
    return int32_t((acc_ >> held_) & ((1u << width) - 1));
  }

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

// The step's share for each magnitude bit of the code, halving from the
// highest, and the half-step below them all.
template <int Bits>
int32_t stepSum(int32_t code, int32_t step) {
  int32_t total = step >> (Bits - 1);
#pragma GCC unroll 4
  for (int32_t k = 0; k < Bits - 1; k++) total += (code >> (Bits - 2 - k) & 1) ? step >> k : 0;
  return total;
}

template <int Bits>
__attribute__((always_inline)) inline void decodeOne(const Codec &codec, BitReader &in, Channel &ch, int64_t k, int64_t at) {
  using W = Width<Bits>;
  if (startsFrame(codec, k)) {
    ch.predicted = int16_t(in.read(16));
    ch.index = in.read(HeaderIndexBits);
  } else {
    int32_t code = in.readCode<Bits>(), diff = stepSum<Bits>(code, codec.steps[ch.index]);
    ch.predicted = clampSample(code & W::sign ? ch.predicted - diff : ch.predicted + diff);
    ch.index = clampIndex(ch.index + codec.adjust[code & W::magnitude]);
  }
  ch.samples[at] = int16_t(ch.predicted);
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
__attribute__((always_inline)) inline void encodeOne(const Codec &codec, BitWriter &out, Channel &ch, int64_t k,
                                                     int64_t at, int32_t count) {
  using W = Width<Bits>;
  int32_t sample = ch.samples[at];
  if (startsFrame(codec, k)) {
    out.write(sample, 16);
    ch.index = headerIndex(codec, ch, at, count);
    out.write(ch.index, HeaderIndexBits);
    ch.predicted = sample;
    return;
  }
  int32_t diff = sample - ch.predicted, u = std::abs(diff), s = codec.steps[ch.index], code = 0, sum = 0;
#pragma GCC unroll 4
  for (int32_t b = W::high; b > 0; b >>= 1, s >>= 1) {
    bool take = u >= s;
    code |= take ? b : 0;
    sum += take ? s : 0;
    u -= take ? s : 0;
  }
  ch.predicted = clampSample(diff < 0 ? ch.predicted - (sum + s) : ch.predicted + (sum + s));
  ch.index = clampIndex(ch.index + codec.adjust[code]);
  out.write(diff < 0 ? code | W::sign : code, Bits);
}

// The codec, the reader and the channels are copied into locals for the
// run, so that the sample stores do not send them through memory on every
// sample.
template <int Bits, int Channels>
void decodeRun(const Codec &shared, BitReader &reader, Channel *channels, int32_t count) {
  const Codec codec = shared;
  BitReader in = reader;
  Channel local[Channels];
  for (int c = 0; c < Channels; c++) local[c] = channels[c];
  for (int64_t at = 0; at < count; at++)
    for (int c = 0; c < Channels; c++) decodeOne<Bits>(codec, in, local[c], at + 1, at);
  for (int c = 0; c < Channels; c++) channels[c] = local[c];
  reader = in;
}

// The codec is copied too: the byte and sample stores could otherwise be
// its tables, which would be read again after every store.
template <int Bits>
void encodeRun(const Codec &shared, BitWriter &writer, Channel *channel, int32_t count) {
  const Codec codec = shared;
  BitWriter out = writer;
  Channel local = *channel;
  for (int64_t at = 0; at < count; at++) encodeOne<Bits>(codec, out, local, at + 1, at, count);
  *channel = local;
  writer = out;
}

// By channel count from 1 and bit width from 2.
void (*const DecodeRuns[2][4])(const Codec &, BitReader &, Channel *, int32_t) = {
    {decodeRun<2, 1>, decodeRun<3, 1>, decodeRun<4, 1>, decodeRun<5, 1>},
    {decodeRun<2, 2>, decodeRun<3, 2>, decodeRun<4, 2>, decodeRun<5, 2>}};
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
  DecodeRuns[channelCount - 1][codec.bits - 2](codec, reader, channels, count);
  reader.store(in);
}

void encodeMono(const Codec &codec, BitCursor *out, Channel *channel, int32_t count) {
  BitWriter writer(*out);
  EncodeRuns[codec.bits - 2](codec, writer, channel, count);
  writer.store(out);
}

}  // namespace adpcm
