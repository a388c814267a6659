// The speech codec's primitives. Every buffer, count and index comes from
// the image and is checked before a frame is touched: a primitive that
// fails has changed nothing. Samples are 16-bit, two to a word in memory
// order; indices are one-based.
#include <algorithm>
#include <cstring>

#include "plugins/SoundCodecPrims/gsm.h"

const InterpreterProxy *gsmProxy;

namespace {

const InterpreterProxy &vm() { return *gsmProxy; }

struct Buffer {
  uint8_t *bytes = nullptr;
  int64_t units = 0;  // samples or bytes
};

bool plainBytes(ProxyOop value, Buffer *out) {
  if (!vm().isWordOrByteFormat(value) || vm().isWordFormat(value)) return false;
  out->bytes = static_cast<uint8_t *>(vm().dataPointerOf(value));
  out->units = vm().dataByteSizeOf(value);
  return true;
}

bool sampleWords(ProxyOop value, Buffer *out) {
  if (!vm().isWordFormat(value)) return false;
  out->bytes = static_cast<uint8_t *>(vm().dataPointerOf(value));
  out->units = int64_t(vm().dataByteSizeOf(value) / 4) * 2;
  return true;
}

bool smallInt(ProxyOop value, int32_t *out) {
  if (!vm().isSmallInt(value)) return false;
  *out = vm().smallIntValueOf(value);
  return true;
}

// Whole frames that fit from a one-based index; -1 for an index before the
// first unit or more than one past the last.
int64_t framesFrom(const Buffer &b, int32_t index, int32_t unitsPerFrame) {
  if (index < 1 || index > b.units + 1) return -1;
  return (b.units - index + 1) / unitsPerFrame;
}

// The operands both coding primitives take, in the order given: the state,
// a frame count, then the source and the destination with their indices.
struct CodingCall {
  speech::State state;
  uint8_t *stateBytes;
  int64_t frames;
  Buffer samples, frameBytes;
  int32_t sampleIndex, byteIndex;
};

bool loadCall(bool samplesFirst, CodingCall *c) {
  if (vm().currentArgCount() != 6) return false;
  Buffer state;
  int32_t count;
  ProxyOop samples = vm().stackAt(samplesFirst ? 3 : 1), bytes = vm().stackAt(samplesFirst ? 1 : 3);
  ProxyOop sampleIndex = vm().stackAt(samplesFirst ? 2 : 0), byteIndex = vm().stackAt(samplesFirst ? 0 : 2);
  if (!plainBytes(vm().stackAt(5), &state) || state.units != speech::StateBytes) return false;
  if (!smallInt(vm().stackAt(4), &count) || count < 0) return false;
  if (!sampleWords(samples, &c->samples) || !plainBytes(bytes, &c->frameBytes)) return false;
  if (!smallInt(sampleIndex, &c->sampleIndex) || !smallInt(byteIndex, &c->byteIndex)) return false;
  int64_t bySamples = framesFrom(c->samples, c->sampleIndex, speech::FrameSamples);
  int64_t byBytes = framesFrom(c->frameBytes, c->byteIndex, speech::FrameBytes);
  if (bySamples < 0 || byBytes < 0 || !speech::loadState(state.bytes, &c->state)) return false;
  c->stateBytes = state.bytes;
  c->frames = std::min<int64_t>({count, bySamples, byBytes});
  return true;
}

int16_t *samplesAt(const CodingCall &c, int64_t frame) {
  return reinterpret_cast<int16_t *>(c.samples.bytes) + (c.sampleIndex - 1) + frame * speech::FrameSamples;
}
uint8_t *bytesAt(const CodingCall &c, int64_t frame) {
  return c.frameBytes.bytes + (c.byteIndex - 1) + frame * speech::FrameBytes;
}

void answerPoint(const CodingCall &c, int32_t x, int32_t y) {
  speech::storeState(c.state, c.stateBytes);
  ProxyOop point = vm().newPoint(x, y);
  if (!vm().primFailed()) vm().stackDropThenPush(7, point);
}

void fail() { vm().primFail(); }

}  // namespace

int32_t gsmSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  gsmProxy = proxy;
  return 1;
}

const char *gsmModuleName() { return "SoundCodecPrims 22 January 2002 (i)"; }

void primitiveGSMNewState() {
  if (vm().currentArgCount() != 0) return fail();
  ProxyOop state = vm().instantiateClassSized(vm().byteArrayClass(), speech::StateBytes);
  if (vm().primFailed()) return;
  speech::State fresh;
  speech::newState(&fresh);
  speech::storeState(fresh, static_cast<uint8_t *>(vm().dataPointerOf(state)));
  vm().stackDropThenPush(1, state);
}

// state count samples sampleIndex bytes byteIndex -> samples used @ bytes made
void primitiveGSMEncode() {
  CodingCall c;
  if (!loadCall(true, &c)) return fail();
  for (int64_t f = 0; f < c.frames; f++) {
    int16_t in[speech::FrameSamples];
    speech::Frame frame;
    std::memcpy(in, samplesAt(c, f), sizeof in);
    speech::encodeFrame(&c.state, in, &frame);
    speech::packFrame(frame, bytesAt(c, f));
  }
  answerPoint(c, int32_t(c.frames * speech::FrameSamples), int32_t(c.frames * speech::FrameBytes));
}

// state count bytes byteIndex samples sampleIndex -> bytes used @ samples made
void primitiveGSMDecode() {
  CodingCall c;
  if (!loadCall(false, &c)) return fail();
  for (int64_t f = 0; f < c.frames; f++) {
    speech::Frame frame;
    if (!speech::unpackFrame(bytesAt(c, f), &frame)) continue;
    int16_t out[speech::FrameSamples];
    speech::decodeFrame(&c.state, frame, out);
    std::memcpy(samplesAt(c, f), out, sizeof out);
  }
  answerPoint(c, int32_t(c.frames * speech::FrameBytes), int32_t(c.frames * speech::FrameSamples));
}
