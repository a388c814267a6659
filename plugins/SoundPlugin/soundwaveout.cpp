// The multimedia wave devices: four queued output buffers (soundring.h) the
// device hands back through its callback, and four input buffers it fills.
// The callback only marks buffers and signals; the device is closed on the
// interpreter's thread, under the lock, since a close from the callback
// waits for the callback itself.
#include <windows.h>
#include <mmsystem.h>

#include <mutex>

#include "host/hostinterface.h"
#include "plugins/SoundPlugin/soundring.h"
#include "plugins/SoundPlugin/soundwin32.h"

namespace {

// Plays and records through waveOut and waveIn. waveStart opens a device and resets the ring;
// wavePlay and waveSilence fill a free slot and hand it over with queue, and outputCallback passes
// each finished buffer to ringPlayed. A close that falls due there waits until the next output
// call runs settle. Recording goes round the other way: inputCallback notes a filled buffer,
// waveRecord reads it and requeueInput gives it back to the device. A null output or input handle
// means that side is closed.
std::mutex soundLock;
HWAVEOUT output;
OutputRing ring;
WAVEHDR outHeaders[RingBuffers];

HWAVEIN input;
InputRing inputRing;
WAVEHDR inHeaders[RingBuffers];

void logError(MMRESULT result, bool out) {
  char text[MAXERRORLENGTH] = {};
  if (out) waveOutGetErrorTextA(result, text, sizeof text);
  else waveInGetErrorTextA(result, text, sizeof text);
  hostLog("%s\n", text);
}

WAVEFORMATEX waveFormat(const SoundFormat &f) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = WORD(f.channels);
  w.nSamplesPerSec = DWORD(f.rate);
  w.wBitsPerSample = WORD(f.bits);
  w.nBlockAlign = WORD(f.bytesPerFrame());
  // PCM needs this to agree with the fields above: 16-bit stereo at 44100 has 4-byte frames, so
  // 176400 bytes a second.
  w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
  return w;
}

void CALLBACK outputCallback(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  if (message == WOM_DONE) ringPlayed(ring, hostPreciseMillisecondClock());
}

void CALLBACK inputCallback(HWAVEIN, UINT message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR) {
  if (message != WIM_DATA) return;
  auto *header = reinterpret_cast<WAVEHDR *>(p1);
  // waveStopRecording clears the handle before its reset, so the buffers that reset hands back are
  // not reported as recorded sound.
  if (input) inputFilled(inputRing, int32_t(header->dwUser), header->dwBytesRecorded);
}

// Tries the mapper, then each device, at 16 and then 8 bits.
template <typename Handle, typename Open>
MMRESULT openAny(Handle *handle, SoundFormat *format, UINT devices, Open open) {
  // With two devices this makes up to six attempts. The format keeps the bits of the one that
  // opened, for the caller to pass to its ring; if none opens, the last attempt's error is
  // returned.
  MMRESULT result = MMSYSERR_NODRIVER;
  for (int32_t bits : {16, 8}) {
    format->bits = bits;
    WAVEFORMATEX w = waveFormat(*format);
    if ((result = open(handle, WAVE_MAPPER, &w)) == MMSYSERR_NOERROR) return result;
  }
  for (int32_t bits : {16, 8})
    for (UINT d = 0; d < devices; d++) {
      format->bits = bits;
      WAVEFORMATEX w = waveFormat(*format);
      if ((result = open(handle, d, &w)) == MMSYSERR_NOERROR) return result;
    }
  return result;
}

void closeOutput() {
  std::lock_guard<std::mutex> hold(soundLock);
  if (!output) return;
  HWAVEOUT closing = output;
  output = nullptr;
  // The reset hands back the buffers still queued. Before that, unpreparing them and closing the
  // device would be refused as still playing.
  waveOutReset(closing);
  for (WAVEHDR &h : outHeaders)
    if (h.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(closing, &h, sizeof h);
  waveOutClose(closing);
  ring.stopIndex = -1;
}

void settle() {
  if (output && ring.closeDue) closeOutput();
}

int32_t queue(int32_t index) {
  WAVEHDR &h = outHeaders[index];
  // A slot used before still has its header prepared, and that must be undone before the header is
  // cleared and filled in again.
  if (h.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(output, &h, sizeof h);
  h = WAVEHDR{};
  h.lpData = reinterpret_cast<LPSTR>(ring.data[index].data());
  h.dwBufferLength = ring.length[index];
  if (waveOutPrepareHeader(output, &h, sizeof h) != MMSYSERR_NOERROR || waveOutWrite(output, &h, sizeof h) != MMSYSERR_NOERROR) {
    // No WOM_DONE will come for a buffer the device refused, so the slot is marked done here or it
    // would stay taken. The callers then answer 0 frames.
    ring.done[index] = true;
    return 0;
  }
  return 1;
}

void requeueInput(int32_t index) {
  WAVEHDR &h = inHeaders[index];
  h.dwBytesRecorded = 0;
  // The header stays prepared between rounds; only its done flag and byte count are cleared.
  h.dwFlags &= ~WHDR_DONE;
  waveInAddBuffer(input, &h, sizeof h);
}

}  // namespace

bool waveStart(int32_t frameCount, int32_t rate, bool stereo, int32_t semaphore) {
  settle();
  SoundFormat format;
  format.channels = stereo ? 2 : 1;
  format.rate = rate;
  uint32_t bytes = queuedBufferBytes(frameCount, format);
  if (output && (bytes != ring.bufferBytes || rate != ring.format.rate || format.channels != ring.format.channels))
    closeOutput();
  ring.semaphore = semaphore;
  if (output) {
    // A device already open in the same layout keeps playing, and a stop still pending is
    // withdrawn.
    ring.stopIndex = -1;
    return true;
  }
  MMRESULT result = openAny(&output, &format, waveOutGetNumDevs(), [](HWAVEOUT *h, UINT d, WAVEFORMATEX *w) {
    return waveOutOpen(h, d, w, reinterpret_cast<DWORD_PTR>(outputCallback), 0, CALLBACK_FUNCTION);
  });
  if (result != MMSYSERR_NOERROR) {
    output = nullptr;
    logError(result, true);
    return false;
  }
  // The size is worked out again because openAny may have settled for 8 bits, which changes the
  // bytes in a frame.
  ringReset(ring, format, queuedBufferBytes(frameCount, format));
  for (WAVEHDR &h : outHeaders) h = WAVEHDR{};
  return true;
}

void waveStop() {
  settle();
  // With buffers still playing the device stays open, and a later call closes it through settle.
  if (output && ringStop(ring)) closeOutput();
}

uint32_t waveSpace() {
  settle();
  return output && ringFirstFree(ring) >= 0 ? ring.bufferBytes : 0;
}

int32_t wavePlay(const uint32_t *frames, uint32_t count) {
  settle();
  if (!output) return -1;
  int32_t free = ringFirstFree(ring);
  if (free < 0) return 0;
  uint32_t taken = ringFill(ring, free, frames, count, hostPreciseMillisecondClock());
  return queue(free) ? int32_t(taken) : 0;
}

int32_t waveSilence() {
  settle();
  if (!output) return -1;
  int32_t free = ringFirstFree(ring);
  if (free < 0) return 0;
  uint32_t frames = ringFillSilence(ring, free, hostPreciseMillisecondClock());
  return queue(free) ? int32_t(frames) : 0;
}

int32_t waveInsert(const uint32_t *frames, uint32_t count, uint32_t leadFrames) {
  settle();
  if (!output) return -1;
  // The device reports only whole finished buffers, so the position inside the playing one is
  // taken from the clock.
  uint32_t played = ringPlayedFrames(ring, hostPreciseMillisecondClock());
  return int32_t(ringInsert(ring, frames, count, leadFrames, played));
}

bool waveStartRecording(int32_t rate, bool stereo, int32_t semaphore) {
  waveStopRecording();
  SoundFormat format;
  format.channels = stereo ? 2 : 1;
  MMRESULT result = MMSYSERR_NODRIVER;
  // When the requested rate is refused everywhere, a standard one is tried; format.rate is left at
  // the rate that opened, which waveRecordingRate then reports.
  for (int32_t tryRate : {rate, standardRecordingRate(rate)}) {
    format.rate = tryRate;
    result = openAny(&input, &format, waveInGetNumDevs(), [](HWAVEIN *h, UINT d, WAVEFORMATEX *w) {
      return waveInOpen(h, d, w, reinterpret_cast<DWORD_PTR>(inputCallback), 0, CALLBACK_FUNCTION);
    });
    if (result == MMSYSERR_NOERROR) break;
  }
  if (result != MMSYSERR_NOERROR) {
    input = nullptr;
    logError(result, false);
    return false;
  }
  // The ring is reset before any buffer reaches the device, since the callback writes to it once
  // recording starts.
  inputReset(inputRing, format, semaphore);
  for (int32_t i = 0; i < RingBuffers; i++) {
    WAVEHDR &h = inHeaders[i];
    h = WAVEHDR{};
    h.lpData = reinterpret_cast<LPSTR>(inputRing.data[i]);
    h.dwBufferLength = InputBufferBytes;
    // The index travels with the header, so inputCallback can tell which ring buffer was filled.
    h.dwUser = DWORD_PTR(i);
    waveInPrepareHeader(input, &h, sizeof h);
    waveInAddBuffer(input, &h, sizeof h);
  }
  waveInStart(input);
  return true;
}

void waveStopRecording() {
  if (!input) return;
  HWAVEIN closing = input;
  // Cleared first so that inputCallback ignores what the reset returns; unpreparing and closing
  // must follow the reset, as both are refused for buffers still queued.
  input = nullptr;
  waveInReset(closing);
  for (WAVEHDR &h : inHeaders)
    if (h.dwFlags & WHDR_PREPARED) waveInUnprepareHeader(closing, &h, sizeof h);
  waveInClose(closing);
}

uint32_t waveRecord(int16_t *samples, uint32_t maxSamples) {
  if (!input) return 0;
  return inputRead(inputRing, samples, maxSamples, requeueInput);
}

double waveRecordingRate() { return input ? inputRing.format.rate : 0.0; }

void waveShutdown() {
  closeOutput();
  waveStopRecording();
}
