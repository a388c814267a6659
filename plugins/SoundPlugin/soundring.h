// The four queued buffers of a device that is handed whole buffers (the
// wave-out device) or that takes them in turn from its own thread (the SDL2
// device), and the four buffers recorded input arrives in. The interpreter
// fills and reads; the device's thread only marks buffers done, advances the
// playing index and signals the semaphore. Neither side closes the device
// from the device's thread: closing waits for that very thread.
#ifndef PLOVEX_SOUNDPLUGIN_SOUNDRING_H
#define PLOVEX_SOUNDPLUGIN_SOUNDRING_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "plugins/SoundPlugin/soundformat.h"

constexpr int32_t RingBuffers = 4;

struct OutputRing {
  SoundFormat format;
  uint32_t bufferBytes = 0;
  std::vector<uint8_t> data[RingBuffers];
  uint32_t length[RingBuffers] = {};  // bytes queued in each
  std::atomic<bool> done[RingBuffers];
  std::atomic<int32_t> playIndex{0};
  std::atomic<int32_t> stopIndex{-1};
  std::atomic<uint32_t> startTime[RingBuffers];
  bool timing = false;                 // set by the first write after a start
  std::atomic<bool> closeDue{false};   // playback reached stopIndex
  std::atomic<int32_t> semaphore{0};
  OutputRing();
};

// Buffers of bufferBytes, all free; playIndex 0, no stop, no timing yet.
void ringReset(OutputRing &ring, const SoundFormat &format, uint32_t bufferBytes);
// The first free buffer from playIndex on in ring order, -1 when all are queued.
int32_t ringFirstFree(const OutputRing &ring);
// Converts up to a buffer's worth of frames into that free buffer and marks
// it queued; answers the frames taken. The caller hands it to the device.
uint32_t ringFill(OutputRing &ring, int32_t index, const uint32_t *frames, uint32_t count, uint32_t now);
// Fills it with silence over its whole length; answers its frames.
uint32_t ringFillSilence(OutputRing &ring, int32_t index, uint32_t now);
// The device's thread: the playing buffer has played. Marks it free, moves
// on, notes when the stop point is reached and signals the semaphore.
void ringPlayed(OutputRing &ring, uint32_t now);
// Asks playback to end after what is queued; true when nothing is queued,
// so that the device may close at once.
bool ringStop(OutputRing &ring);
// Mixes frames into queued output: leadFrames past the frame now playing
// (playedFrames into the playing buffer), across buffer boundaries, never
// into a free buffer. Answers the frames mixed.
uint32_t ringInsert(OutputRing &ring, const uint32_t *frames, uint32_t count, uint32_t leadFrames,
                    uint32_t playedFrames);
// Frames of the playing buffer heard since it began: from the time it
// became the playing one, at most its length.
uint32_t ringPlayedFrames(const OutputRing &ring, uint32_t now);

constexpr uint32_t InputBufferBytes = 4096;

struct InputRing {
  SoundFormat format;
  uint8_t data[RingBuffers][InputBufferBytes] = {};
  uint32_t filled[RingBuffers] = {};   // bytes a device pushed into each
  std::atomic<bool> done[RingBuffers];
  uint32_t readOffset[RingBuffers] = {};
  int32_t next = 0;                    // the reader's buffer
  int32_t writeIndex = 0;              // the pushing device's buffer
  std::atomic<uint32_t> dropped{0};    // bytes lost while every buffer was full
  std::atomic<int32_t> semaphore{0};
  InputRing();
};

void inputReset(InputRing &ring, const SoundFormat &format, int32_t semaphore);
// A device that pushes bytes (from its own thread): they fill the buffers in
// turn; each full one is marked done and announced. Bytes arriving while
// every buffer is full are dropped and counted.
void inputPush(InputRing &ring, const uint8_t *bytes, uint32_t count);
// The device's thread: buffer index has been filled with `bytes`.
void inputFilled(InputRing &ring, int32_t index, uint32_t bytes);
// Copies recorded samples (16-bit, whatever the device's width) into out,
// at most maxSamples; each buffer read to its end is handed back through
// requeue. Answers the samples copied.
uint32_t inputRead(InputRing &ring, int16_t *out, uint32_t maxSamples, void (*requeue)(int32_t index));

#endif
