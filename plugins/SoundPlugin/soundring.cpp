/*
 * Tracks which of the output and input buffers belong to the interpreter and which to the device.
 * Output goes from ringFirstFree through ringFill to the device, and ringPlayed frees each buffer
 * in turn; input is filled by the device and drained by inputRead in the same order. The done
 * flags hand buffers over: on output done means free to fill, on input it means ready to read. The
 * resets rewrite everything without a lock, so the device's thread must not be using the ring
 * then.
 */
#include "plugins/SoundPlugin/soundring.h"

#include <algorithm>

#include "host/hostinterface.h"

namespace {

int32_t after(int32_t index, int32_t steps) { return (index + steps) % RingBuffers; }

void signal(int32_t semaphore) {
  if (semaphore > 0) hostSignalSemaphoreFromThread(semaphore);
}

void markQueued(OutputRing &ring, int32_t index, uint32_t bytes, uint32_t now) {
  ring.length[index] = bytes;
  if (!ring.timing) {
    ring.timing = true;
    // The first write starts the clock for the playing buffer; later buffers get their start time
    // from ringPlayed.
    ring.startTime[ring.playIndex.load()] = now;
  }
  // Cleared last, so that the bytes and the length are complete before the buffer shows as queued.
  ring.done[index] = false;
}

}  // namespace

OutputRing::OutputRing() {
  for (int32_t i = 0; i < RingBuffers; i++) done[i] = true, startTime[i] = 0;
}

void ringReset(OutputRing &ring, const SoundFormat &format, uint32_t bufferBytes) {
  ring.format = format;
  ring.bufferBytes = bufferBytes;
  for (int32_t i = 0; i < RingBuffers; i++) {
    ring.data[i].assign(bufferBytes, 0);
    ring.length[i] = 0;
    ring.done[i] = true;
    ring.startTime[i] = 0;
  }
  ring.playIndex = 0;
  ring.stopIndex = -1;
  ring.timing = false;
  ring.closeDue = false;
}

int32_t ringFirstFree(const OutputRing &ring) {
  int32_t play = ring.playIndex;
  // Starting at the playing buffer keeps filling in playing order: from index 2 the search runs 2,
  // 3, 0, 1.
  for (int32_t i = 0; i < RingBuffers; i++)
    if (ring.done[after(play, i)]) return after(play, i);
  return -1;
}

uint32_t ringFill(OutputRing &ring, int32_t index, const uint32_t *frames, uint32_t count, uint32_t now) {
  uint32_t perFrame = ring.format.bytesPerFrame();
  // Frames beyond one buffer are left to the caller: 2048 bytes at 4 a frame take 512 of 600
  // frames.
  uint32_t taken = std::min(count, ring.bufferBytes / perFrame);
  framesToDevice(frames, taken, ring.format, ring.data[index].data());
  markQueued(ring, index, taken * perFrame, now);
  return taken;
}

uint32_t ringFillSilence(OutputRing &ring, int32_t index, uint32_t now) {
  std::fill(ring.data[index].begin(), ring.data[index].end(), ring.format.bits == 8 ? 128 : 0);
  markQueued(ring, index, ring.bufferBytes, now);
  return ring.bufferBytes / ring.format.bytesPerFrame();
}

void ringPlayed(OutputRing &ring, uint32_t now) {
  int32_t play = ring.playIndex;
  ring.done[play] = true;
  play = after(play, 1);
  // Stored before playIndex moves, so that a reader who sees the new index also finds its start
  // time. The signal comes last, when the freed buffer can already be found.
  ring.startTime[play] = now;
  ring.playIndex = play;
  if (play == ring.stopIndex) ring.closeDue = true;
  signal(ring.semaphore);
}

bool ringStop(OutputRing &ring) {
  int32_t play = ring.playIndex;
  if (ring.done[play]) return true;
  int32_t queued = 0;
  while (queued < RingBuffers && !ring.done[after(play, queued)]) queued++;
  // The stop point is the first index past the queued run: playing 3 with two queued gives 1. With
  // all four queued it equals the playing index itself, which ringPlayed reaches again only after
  // a full round.
  ring.stopIndex = after(play, queued);
  return false;
}

uint32_t ringPlayedFrames(const OutputRing &ring, uint32_t now) {
  int32_t play = ring.playIndex;
  uint32_t elapsed = now - ring.startTime[play];  // the clocks wrap; a start in the future is a wrap too
  // Milliseconds times rate needs 64 bits: 100 seconds at 44100 already pass the 32-bit range. As
  // an example, 100 ms at 22050 are 2205 frames.
  uint64_t frames = uint64_t(elapsed) * uint64_t(ring.format.rate) / 1000;
  uint32_t length = ring.length[play] / ring.format.bytesPerFrame();
  return uint32_t(std::min<uint64_t>(frames, length));
}

uint32_t ringInsert(OutputRing &ring, const uint32_t *frames, uint32_t count, uint32_t leadFrames,
                    uint32_t playedFrames) {
  uint32_t perFrame = ring.format.bytesPerFrame();
  // Counted from the start of the playing buffer. With buffers of 256 frames, 100 played and a
  // lead of 300, skip is 400: the first buffer is passed over, and mixing begins at frame 144 of
  // the second.
  uint64_t skip = uint64_t(leadFrames) + playedFrames;
  uint32_t mixed = 0;
  int32_t play = ring.playIndex;
  for (int32_t i = 0; i < RingBuffers && mixed < count; i++) {
    int32_t b = after(play, i);
    if (ring.done[b]) break;
    uint32_t bufferFrames = ring.length[b] / perFrame;
    if (skip >= bufferFrames) {
      skip -= bufferFrames;
      continue;
    }
    uint32_t n = std::min(count - mixed, bufferFrames - uint32_t(skip));
    mixFramesIntoDevice(frames + mixed, n, ring.format, ring.data[b].data() + skip * perFrame);
    mixed += n;
    skip = 0;
  }
  return mixed;
}

InputRing::InputRing() {
  for (int32_t i = 0; i < RingBuffers; i++) done[i] = false;
}

void inputReset(InputRing &ring, const SoundFormat &format, int32_t semaphore) {
  ring.format = format;
  for (int32_t i = 0; i < RingBuffers; i++) ring.filled[i] = 0, ring.done[i] = false, ring.readOffset[i] = 0;
  ring.next = 0;
  ring.writeIndex = 0;
  ring.dropped = 0;
  ring.semaphore = semaphore;
}

void inputFilled(InputRing &ring, int32_t index, uint32_t bytes) {
  // The limit keeps inputRead within the buffer, whatever count is reported.
  ring.filled[index] = std::min(bytes, InputBufferBytes);
  ring.done[index] = true;
  signal(ring.semaphore);
}

void inputPush(InputRing &ring, const uint8_t *bytes, uint32_t count) {
  while (count > 0) {
    int32_t w = ring.writeIndex;
    // The writer has come round to a buffer still unread; the rest of this push is dropped, so
    // unread input is not overwritten.
    if (ring.done[w]) {  // the reader has not caught up
      ring.dropped += count;
      return;
    }
    uint32_t n = std::min(count, InputBufferBytes - ring.filled[w]);
    std::copy(bytes, bytes + n, ring.data[w] + ring.filled[w]);
    ring.filled[w] += n;
    bytes += n, count -= n;
    if (ring.filled[w] == InputBufferBytes) {
      ring.writeIndex = after(w, 1);
      inputFilled(ring, w, InputBufferBytes);
    }
  }
}

uint32_t inputRead(InputRing &ring, int16_t *out, uint32_t maxSamples, void (*requeue)(int32_t index)) {
  uint32_t width = uint32_t(ring.format.bits / 8);
  uint32_t copied = 0;
  while (copied < maxSamples && ring.done[ring.next]) {
    int32_t b = ring.next;
    uint32_t available = (ring.filled[b] - ring.readOffset[b]) / width;
    uint32_t n = std::min(available, maxSamples - copied);
    deviceToSamples(ring.data[b] + ring.readOffset[b], n * width, ring.format.bits, out + copied);
    copied += n;
    ring.readOffset[b] += n * width;
    // Stays on this buffer while a whole sample is left; a trailing odd byte of 16-bit input does
    // not hold it back.
    if (ring.readOffset[b] + width <= ring.filled[b]) break;  // the rest waits for the next read
    ring.readOffset[b] = 0;
    ring.filled[b] = 0;
    // Cleared after the offset and the fill count, because from here on inputPush may write into
    // the buffer again.
    ring.done[b] = false;
    ring.next = after(b, 1);
    // May be null, for a device that needs no buffers handed back.
    if (requeue) requeue(b);
  }
  return copied;
}
