/*
 * Turns the image's frames into device bytes and recorded bytes back into samples, and works out
 * buffer sizes, recording rates and volume words. Plain output and mixing share one loop,
 * transfer, whose template flag decides whether a sample replaces the bytes at out or is averaged
 * with them. Nothing here keeps state or checks the length of a buffer, so callers must provide
 * enough room.
 */
#include "plugins/SoundPlugin/soundformat.h"

#include <algorithm>

namespace {

int16_t leftOf(uint32_t frame) { return int16_t(frame & 0xFFFF); }
int16_t rightOf(uint32_t frame) { return int16_t(frame >> 16); }

// Moves the signed range up to 0..65535 and keeps the high byte: -32768 gives 0, 0 gives 128,
// 32767 gives 255.
uint8_t toUnsigned8(int16_t s) { return uint8_t((int32_t(s) + 0x8000) >> 8); }
int16_t fromUnsigned8(uint8_t b) { return int16_t((int32_t(b) - 128) * 256); }

void put16(uint8_t *out, int16_t s) {
  out[0] = uint8_t(uint16_t(s) & 0xFF);
  out[1] = uint8_t(uint16_t(s) >> 8);
}
int16_t get16(const uint8_t *in) { return int16_t(uint16_t(in[0] | in[1] << 8)); }

// The mean of two samples; -32768 stays out so that the result negates.
int16_t mean16(int16_t a, int16_t b) {
  // The sum needs 32 bits: 30000 and 20000 add to 50000 before halving to 25000.
  int32_t m = (int32_t(a) + int32_t(b)) / 2;
  return int16_t(m == -32768 ? -32767 : m);
}

// One sample into the device's bytes at out, by the format's width.
template <bool Mix>
void store(int16_t s, int32_t bits, uint8_t *out) {
  if (bits == 8) {
    *out = toUnsigned8(Mix ? mean16(fromUnsigned8(*out), s) : s);
  } else {
    put16(out, Mix ? mean16(get16(out), s) : s);
  }
}

template <bool Mix>
void transfer(const uint32_t *frames, uint32_t count, const SoundFormat &format, uint8_t *out) {
  uint32_t width = uint32_t(format.bits / 8);
  for (uint32_t i = 0; i < count; i++) {
    store<Mix>(leftOf(frames[i]), format.bits, out);
    out += width;
    if (format.channels == 2) {
      store<Mix>(rightOf(frames[i]), format.bits, out);
      out += width;
    }
  }
}

}  // namespace

uint32_t queuedBufferBytes(int32_t frameCount, const SoundFormat &format) {
  // A negative count becomes 0 and ends at 512. At 4 bytes a frame, 1000 frames give 2000 and so
  // 2048; 3000 give 6000 and so 8192.
  uint32_t half = (uint32_t(std::max(frameCount, 0)) * format.bytesPerFrame() / 2) & ~15u;
  for (uint32_t step : {512u, 1024u, 2048u})
    if (half <= step) return step;
  return (half + 4095) & ~4095u;
}

uint32_t loopingHalfBytes(int32_t frameCount, bool stereo) {
  return (uint32_t(std::max(frameCount, 0)) * (stereo ? 4u : 2u)) & ~15u;
}

void framesToDevice(const uint32_t *frames, uint32_t count, const SoundFormat &format, uint8_t *out) {
  transfer<false>(frames, count, format, out);
}

void mixFramesIntoDevice(const uint32_t *frames, uint32_t count, const SoundFormat &format, uint8_t *out) {
  transfer<true>(frames, count, format, out);
}

void deviceToSamples(const uint8_t *in, uint32_t bytes, int32_t bits, int16_t *out) {
  if (bits == 8) {
    for (uint32_t i = 0; i < bytes; i++) out[i] = fromUnsigned8(in[i]);
  } else {
    // An odd last byte is half a sample and is left out.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) out[i / 2] = get16(in + i);
  }
}

int32_t standardRecordingRate(int32_t rate) {
  if (rate < 16539) return 11025;
  // 33075 lies midway between 22050 and 44100; the tie takes the lower rate.
  if (rate <= 33075) return 22050;
  return 44100;
}

namespace {

uint32_t volumeHalf(double v) {
  // Written as a negation because a comparison with NaN is false, which sends NaN here too.
  if (!(v > 0.0)) return 0;
  return uint32_t(std::min(v, 1.0) * 65535.0);
}

}  // namespace

uint32_t volumeWord(double left, double right) { return volumeHalf(left) | volumeHalf(right) << 16; }
double volumeLeft(uint32_t word) { return double(word & 0xFFFF) / 65535.0; }
double volumeRight(uint32_t word) { return double(word >> 16) / 65535.0; }
