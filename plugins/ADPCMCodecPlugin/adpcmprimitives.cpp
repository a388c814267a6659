// The codec's primitives: the receiver's fields are loaded and checked,
// every buffer is sized against the stream the call will read or write, and
// only then does the codec run and the fields get written back. A primitive
// that fails has changed nothing.
#include <algorithm>
#include <cstring>

#include "plugins/ADPCMCodecPlugin/adpcm.h"

const InterpreterProxy *adpcmProxy;

namespace {

const InterpreterProxy &vm() { return *adpcmProxy; }

enum Slot {
  Predicted, Index, SignMask, MagnitudeMask, HighBit, FrameMask, CurrentByte, BitPosition, ByteIndex, Encoded,
  Samples, RightSamples, SampleIndex, BitsPerSample, StepTable, AdjustTable, SlotCount
};

// 16-bit elements, two to a word in memory order.
struct Halves {
  int16_t *at = nullptr;
  int64_t count = 0;
};

class Fields {
 public:
  explicit Fields(ProxyOop codec) : codec_(codec), ok_(vm().isPointerFormat(codec) && vm().slotCountOf(codec) >= SlotCount) {}
  bool ok() const { return ok_; }
  bool require(bool condition) { return ok_ = ok_ && condition; }

  int32_t integer(int slot) {
    ProxyOop v = field(slot);
    if (!require(vm().isSmallInt(v))) return 0;
    return vm().smallIntValueOf(v);
  }
  Halves halves(int slot) {
    Halves h;
    ProxyOop v = field(slot);
    if (!require(vm().isWordFormat(v))) return h;
    h.at = static_cast<int16_t *>(vm().dataPointerOf(v));
    h.count = int64_t(vm().dataByteSizeOf(v) / 4) * 2;
    return h;
  }
  uint8_t *bytes(int slot, int64_t *size) {
    ProxyOop v = field(slot);
    if (!require(vm().isWordOrByteFormat(v) && !vm().isWordFormat(v))) return nullptr;
    *size = vm().dataByteSizeOf(v);
    return static_cast<uint8_t *>(vm().dataPointerOf(v));
  }
  void store(int slot, int32_t value) const { vm().storeSmallIntField(slot, codec_, value); }

 private:
  ProxyOop field(int slot) { return ok_ ? vm().fieldAt(slot, codec_) : 0; }
  ProxyOop codec_;
  bool ok_;
};

bool fitsSmallInt(int64_t v) { return v >= -0x40000000LL && v <= 0x3FFFFFFFLL; }

// The masks must be those of the bit width, the frame length a power of two
// and the tables long enough for every index they can be given.
bool loadCodec(Fields &f, adpcm::Codec *c) {
  c->bits = f.integer(BitsPerSample);
  c->signMask = f.integer(SignMask);
  c->magnitudeMask = f.integer(MagnitudeMask);
  c->highBit = f.integer(HighBit);
  c->frameMask = f.integer(FrameMask);
  Halves steps = f.halves(StepTable), adjust = f.halves(AdjustTable);
  if (!f.require(c->bits >= 2 && c->bits <= 5)) return false;
  if (!f.require(c->signMask == 1 << (c->bits - 1) && c->magnitudeMask == c->signMask - 1 &&
                 c->highBit == 1 << (c->bits - 2)))
    return false;
  if (!f.require(c->frameMask >= 0 && (c->frameMask & (c->frameMask + 1)) == 0)) return false;
  if (!f.require(steps.count >= adpcm::StepCount && adjust.count > c->magnitudeMask)) return false;
  std::memcpy(c->steps, steps.at, sizeof c->steps);
  std::memcpy(c->adjust, adjust.at, (c->magnitudeMask + 1) * sizeof(int16_t));
  return true;
}

bool validChannel(int32_t predicted, int32_t index) {
  return predicted >= -32768 && predicted <= 32767 && index >= 0 && index <= adpcm::MaxIndex;
}

// The per-channel predicted value and index: SmallIntegers for one channel,
// 16-bit pairs for two.
struct ChannelState {
  Halves predicted, index;
};

bool loadChannels(Fields &f, int channels, adpcm::Channel *ch, ChannelState *pairs) {
  if (channels == 1) {
    ch[0].predicted = f.integer(Predicted);
    ch[0].index = f.integer(Index);
    return f.require(validChannel(ch[0].predicted, ch[0].index));
  }
  pairs->predicted = f.halves(Predicted);
  pairs->index = f.halves(Index);
  if (!f.require(pairs->predicted.count >= 2 && pairs->index.count >= 2)) return false;
  for (int c = 0; c < 2; c++) {
    ch[c].predicted = pairs->predicted.at[c];
    ch[c].index = pairs->index.at[c];
    if (!f.require(validChannel(ch[c].predicted, ch[c].index))) return false;
  }
  return true;
}

void storeChannels(const Fields &f, int channels, const adpcm::Channel *ch, const ChannelState &pairs) {
  if (channels == 1) {
    f.store(Predicted, ch[0].predicted);
    f.store(Index, ch[0].index);
    return;
  }
  for (int c = 0; c < 2; c++) {
    pairs.predicted.at[c] = int16_t(ch[c].predicted);
    pairs.index.at[c] = int16_t(ch[c].index);
  }
}

// The stream's cursor and each channel's samples from the sample index on,
// checked to hold what a call of `count` samples reads or writes.
struct Stream {
  adpcm::BitCursor cursor{};
  int32_t sampleIndex = 0;
};

bool loadStream(Fields &f, const adpcm::Codec &codec, int channels, bool encoding, int32_t count, Stream *s,
                adpcm::Channel *ch) {
  adpcm::BitCursor &c = s->cursor;
  c.current = f.integer(CurrentByte);
  c.held = f.integer(BitPosition);
  c.byteIndex = f.integer(ByteIndex);
  c.bytes = f.bytes(Encoded, &c.size);
  s->sampleIndex = f.integer(SampleIndex);
  for (int i = 0; i < channels; i++) {
    Halves samples = f.halves(i == 0 ? Samples : RightSamples);
    if (!f.require(s->sampleIndex >= 0 && s->sampleIndex + int64_t(count) <= samples.count)) return false;
    ch[i].samples = samples.at + s->sampleIndex;
  }
  if (!f.require(c.held >= 0 && c.held <= 8 && c.current >= 0 && c.current < 1 << c.held)) return false;
  // Reading consumes the held bits first; writing adds to them and stores
  // the last byte even when it is not full.
  int64_t bits = adpcm::streamBits(codec, channels, count);
  int64_t needed = std::max<int64_t>(encoding ? (c.held + bits + 7) / 8 : (bits - c.held + 7) / 8, 0);
  return f.require(c.byteIndex >= 0 && c.byteIndex + needed <= c.size && fitsSmallInt(c.byteIndex + needed) &&
                   fitsSmallInt(s->sampleIndex + int64_t(count)));
}

void storeStream(const Fields &f, const Stream &s, int32_t count) {
  f.store(CurrentByte, s.cursor.current);
  f.store(BitPosition, s.cursor.held);
  f.store(ByteIndex, s.cursor.byteIndex);
  f.store(SampleIndex, s.sampleIndex + count);
}

// Runs one call: the receiver's fields and the count loaded and checked,
// then the codec, then the write-back.
void codeSamples(int channels, bool encoding) {
  if (vm().currentArgCount() != 1) return vm().primFail();
  ProxyOop countOop = vm().stackAt(0);
  Fields f(vm().stackAt(1));
  int32_t count = vm().isSmallInt(countOop) ? vm().smallIntValueOf(countOop) : -1;
  adpcm::Codec codec{};
  adpcm::Channel ch[2]{};
  ChannelState pairs;
  Stream stream;
  if (!(f.require(count >= 0) && loadCodec(f, &codec) && loadChannels(f, channels, ch, &pairs) &&
        loadStream(f, codec, channels, encoding, count, &stream, ch)))
    return vm().primFail();
  if (encoding)
    adpcm::encodeMono(codec, &stream.cursor, ch, count);
  else
    adpcm::decode(codec, &stream.cursor, ch, channels, count);
  storeChannels(f, channels, ch, pairs);
  storeStream(f, stream, count);
  vm().stackDrop(1);
}

}  // namespace

int32_t adpcmSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  adpcmProxy = proxy;
  return 1;
}

const char *adpcmModuleName() { return "ADPCMCodecPlugin 22 January 2002 (i)"; }

void primitiveDecodeMono() { codeSamples(1, false); }
void primitiveDecodeStereo() { codeSamples(2, false); }
void primitiveEncodeMono() { codeSamples(1, true); }
// Stereo encoding is the image's.
void primitiveEncodeStereo() { vm().primFail(); }
