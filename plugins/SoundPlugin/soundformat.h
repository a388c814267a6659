// The sample layouts the sound module moves between. The image hands over
// frames, one word each with the left sample in the low half; a device takes
// 8- or 16-bit samples, mono or stereo. Every back end goes through these
// conversions, so the same frames give the same device bytes on all of them.
#ifndef PLOVEX_SOUNDPLUGIN_SOUNDFORMAT_H
#define PLOVEX_SOUNDPLUGIN_SOUNDFORMAT_H

#include <cstddef>
#include <cstdint>

struct SoundFormat {
  int32_t channels = 2;  // 1 or 2
  int32_t rate = 0;      // frames a second
  int32_t bits = 16;     // 8 or 16
  uint32_t bytesPerFrame() const { return uint32_t(channels * bits / 8); }
};

// The size of each of the four queued output buffers for that many frames
// a start asks for: half of them, in 512, 1024, 2048 or whole 4096 bytes.
uint32_t queuedBufferBytes(int32_t frameCount, const SoundFormat &format);
// One half of the looping buffer: the frames at 16 bits, whole 16 bytes.
uint32_t loopingHalfBytes(int32_t frameCount, bool stereo);

// Frames into device bytes: stereo takes both samples, mono the left one;
// 8-bit samples are unsigned with 128 the silence.
void framesToDevice(const uint32_t *frames, uint32_t count, const SoundFormat &format, uint8_t *out);
// Mixes frames into device bytes already there: the mean of the two, so
// that neither sound clips the other.
void mixFramesIntoDevice(const uint32_t *frames, uint32_t count, const SoundFormat &format, uint8_t *out);
// Device bytes of recorded input as 16-bit samples (bytes / (bits / 8) of them).
void deviceToSamples(const uint8_t *in, uint32_t bytes, int32_t bits, int16_t *out);

// The rate a device is asked for on a second try: the nearest of the three
// rates every device has.
int32_t standardRecordingRate(int32_t rate);

// Output volume as the system keeps it: left in the low 16 bits, right in
// the high; a value outside 0..1 (or not a number) is clamped, NaN to 0.
uint32_t volumeWord(double left, double right);
double volumeLeft(uint32_t word);
double volumeRight(uint32_t word);

#endif
