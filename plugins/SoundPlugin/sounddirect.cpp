// DirectSound: output through a looping buffer of two halves, each
// notification announcing that one half has played and may be refilled;
// input through a looping capture buffer whose completed halves go into the
// recording buffers of soundring.h. The notification threads only flip
// halves, copy captured bytes and signal.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "host/hostinterface.h"
#include "plugins/SoundPlugin/soundring.h"
#include "plugins/SoundPlugin/soundwin32.h"

namespace {

// Plays and records 16-bit PCM through one global output and one global input, each with its own
// notifier thread. On output the thread marks a half as free, directSpace reports it and
// directPlay fills it; on input the thread pushes captured bytes into the ring and directRecord
// drains it. A non-null buffer is what counts as running. A start that fails part way goes through
// the matching stop function, which releases whatever had been created.
template <typename T>
void release(T *&object) {
  // Null is accepted and null is left behind, so the stop functions can run on a half-built object
  // or twice in a row.
  if (object) object->Release();
  object = nullptr;
}

WAVEFORMATEX pcm16(int32_t channels, int32_t rate) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = WORD(channels);
  w.nSamplesPerSec = DWORD(rate);
  w.wBitsPerSample = 16;
  // A frame is one 16-bit sample per channel: stereo at 44100 Hz gives 4 bytes a frame and 176400
  // bytes a second.
  w.nBlockAlign = WORD(2 * channels);
  w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
  return w;
}

// Notifications at the last byte of each half, both on one event.
bool notifyHalves(IUnknown *buffer, uint32_t half, HANDLE event) {
  IDirectSoundNotify *notify = nullptr;
  if (FAILED(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void **>(&notify)))) return false;
  // With halves of 4096 bytes the offsets are 4095 and 8191. As both share an event, a wake does
  // not tell which half ended; the output keeps count by flipping fillHalf.
  DSBPOSITIONNOTIFY at[2] = {{half - 1, event}, {2 * half - 1, event}};
  bool ok = SUCCEEDED(notify->SetNotificationPositions(2, at));
  notify->Release();
  return ok;
}

// Answers true on failure, so a chain of calls joined by || stops at the first step that fails and
// logs that step alone.
bool failed(HRESULT result, const char *what) {
  if (SUCCEEDED(result)) return false;
  hostLog("DirectSound: %s failed (0x%08lx)\n", what, static_cast<unsigned long>(result));
  return true;
}

// A thread waiting on an event until asked to stop; the stop sets the event.
// With a period it also wakes when that passes without an event.
struct Notifier {
  // Created by the start functions on first use and kept through stop, so later starts wait on the
  // same event.
  HANDLE event = nullptr;
  std::thread thread;
  std::atomic<bool> stopping{false};
  template <typename F>
  void start(F onEvent, DWORD period = INFINITE) {
    // Must be cleared before the thread exists, or a restart after stop would end at its first
    // wake.
    stopping = false;
    thread = std::thread([this, onEvent, period] {
      if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST)) hostLog("SetThreadPriority() failed\n");
      while (WaitForSingleObject(event, period) != WAIT_FAILED && !stopping) onEvent();
    });
  }
  // The flag is set before the event so that the woken thread sees it and leaves without another
  // callback. After the join no callback is running, and the caller may release what callbacks
  // use. Without a running thread this does nothing.
  void stop() {
    if (!thread.joinable()) return;
    stopping = true;
    SetEvent(event);
    thread.join();
  }
};

// The atomics are the fields the notifier's callback shares with the callers.
struct Output {
  IDirectSound *sound = nullptr;
  IDirectSoundBuffer *primary = nullptr, *buffer = nullptr;
  Notifier notifier;
  SoundFormat format;
  uint32_t half = 0;
  std::atomic<int32_t> fillHalf{1};
  std::atomic<bool> spaceAvailable{false};
  std::atomic<int32_t> semaphore{0};
} out;

// The capture thread uses buffer, half and taken without atomics, so they are set up only while
// that thread is stopped.
struct Input {
  IDirectSoundCapture *capture = nullptr;
  IDirectSoundCaptureBuffer *buffer = nullptr;
  Notifier notifier;
  InputRing ring;
  uint32_t half = 0;
  DWORD taken = 0;  // where the next captured byte is read from
} in;

void stopOutput() {
  out.notifier.stop();
  if (out.buffer) out.buffer->Stop();
  release(out.buffer);
  release(out.primary);
  release(out.sound);
  out.spaceAvailable = false;
}

bool createOutput(int32_t channels, int32_t rate) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (failed(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                              reinterpret_cast<void **>(&out.sound)), "creating the object") ||
      failed(out.sound->Initialize(nullptr), "initialising the default device") ||
      failed(out.sound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY), "the cooperative level"))
    return false;
  DSBUFFERDESC primary{};
  primary.dwSize = sizeof primary;
  primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
  if (failed(out.sound->CreateSoundBuffer(&primary, &out.primary, nullptr), "the primary buffer")) return false;
  WAVEFORMATEX format = pcm16(channels, rate);
  DSBUFFERDESC looping{};
  looping.dwSize = sizeof looping;
  // Global focus keeps the sound audible while another program's window is in front.
  looping.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_LOCSOFTWARE;
  looping.dwBufferBytes = 2 * out.half;
  looping.lpwfxFormat = &format;
  if (failed(out.sound->CreateSoundBuffer(&looping, &out.buffer, nullptr), "the looping buffer")) return false;
  out.primary->SetFormat(&format);
  // DirectSound accepts notification positions only on a stopped buffer, so this comes before
  // Play.
  if (!notifyHalves(out.buffer, out.half, out.notifier.event)) return !failed(E_FAIL, "the notifications");
  void *bytes;
  DWORD length;
  if (SUCCEEDED(out.buffer->Lock(0, 2 * out.half, &bytes, &length, nullptr, nullptr, 0))) {
    // Zero is silence in 16-bit PCM; playback starts before the caller has supplied any samples.
    std::memset(bytes, 0, length);
    out.buffer->Unlock(bytes, length, nullptr, 0);
  }
  // Playback begins in half 0. The first notification, at the end of that half, flips this to 0,
  // the half that has just played.
  out.fillHalf = 1;
  out.spaceAvailable = false;
  out.notifier.start([] {
    out.spaceAvailable = true;
    out.fillHalf = 1 - out.fillHalf;
    // A semaphore of zero or less means that nobody is to be signalled.
    if (out.semaphore > 0) hostSignalSemaphoreFromThread(out.semaphore);
  });
  return !failed(out.buffer->Play(0, 0, DSBPLAY_LOOPING), "starting playback");
}

void stopInput() {
  // The thread has to end first, because captured uses the buffer released below.
  in.notifier.stop();
  if (in.buffer) in.buffer->Stop();
  release(in.buffer);
  release(in.capture);
}

// The capture thread, at each half and between them: everything captured
// since the last time into the recording buffers, so that input flows even
// where a driver's notifications come late.
void captured() {
  DWORD capturing, readable;
  if (FAILED(in.buffer->GetCurrentPosition(&capturing, &readable))) return;
  DWORD size = 2 * in.half;
  // The distance from taken to readable around the loop. With a size of 32768, taken at 30000 and
  // readable at 2000, it is 4768 bytes: 2768 up to the end and 2000 from the start, which Lock
  // hands back as two regions.
  DWORD count = (readable + size - in.taken) % size;
  if (count == 0) return;
  void *first, *second;
  DWORD firstLength, secondLength;
  if (FAILED(in.buffer->Lock(in.taken, count, &first, &firstLength, &second, &secondLength, 0))) return;
  inputPush(in.ring, static_cast<const uint8_t *>(first), firstLength);
  if (second) inputPush(in.ring, static_cast<const uint8_t *>(second), secondLength);
  in.buffer->Unlock(first, firstLength, second, secondLength);
  // Moved on only after the copy; an early return above leaves the bytes to be picked up at the
  // next wake.
  in.taken = (in.taken + count) % size;
}

bool createInput(const SoundFormat &format) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (failed(CoCreateInstance(CLSID_DirectSoundCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSoundCapture,
                              reinterpret_cast<void **>(&in.capture)), "creating the capture object") ||
      failed(in.capture->Initialize(nullptr), "initialising the capture device"))
    return false;
  WAVEFORMATEX wave = pcm16(format.channels, format.rate);
  DSCBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwBufferBytes = 2 * in.half;
  desc.lpwfxFormat = &wave;
  if (failed(in.capture->CreateCaptureBuffer(&desc, &in.buffer, nullptr), "the capture buffer")) return false;
  if (!notifyHalves(in.buffer, in.half, in.notifier.event)) return !failed(E_FAIL, "the capture notifications");
  in.taken = 0;
  // Besides the notifications, the thread wakes after 20 ms without one. taken is set before this,
  // as captured starts from it.
  in.notifier.start(captured, 20);
  return !failed(in.buffer->Start(DSCBSTART_LOOPING), "starting capture");
}

}  // namespace

bool directStart(int32_t frameCount, int32_t rate, bool stereo, int32_t semaphore) {
  uint32_t half = loopingHalfBytes(frameCount, stereo);
  int32_t channels = stereo ? 2 : 1;
  // Only a changed size, rate or channel count rebuilds the output. A repeated start with the same
  // values lets the sound run on and just replaces the semaphore.
  if (out.buffer && (half != out.half || rate != out.format.rate || channels != out.format.channels)) stopOutput();
  out.semaphore = semaphore;
  if (out.buffer) return true;
  if (half < 16) return false;
  if (!out.notifier.event) out.notifier.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  out.half = half;
  out.format.channels = channels;
  out.format.rate = rate;
  out.format.bits = 16;
  if (createOutput(channels, rate)) return true;
  stopOutput();
  return false;
}

bool directPlaying() { return out.buffer != nullptr; }

void directStop() { stopOutput(); }

// Space is a whole half or nothing, and none is reported until the first notification.
uint32_t directSpace() { return out.buffer && out.spaceAvailable ? out.half : 0; }

// Only whole halves are written.
int32_t directPlay(const uint32_t *frames, uint32_t count) {
  if (!out.buffer) return -1;
  uint32_t perFrame = out.format.bytesPerFrame();
  // Less than a half is refused with 0 and nothing is written: at 4 bytes a frame, a half of 4096
  // bytes needs 1024 frames. From a larger count only the first half's worth is taken, and the
  // result says how many frames that was; -1 means no output or a failed lock.
  if (uint64_t(count) * perFrame < out.half) return 0;
  void *bytes;
  DWORD length;
  if (failed(out.buffer->Lock(DWORD(out.fillHalf) * out.half, out.half, &bytes, &length, nullptr, nullptr, 0), "Lock"))
    return -1;
  framesToDevice(frames, length / perFrame, out.format, static_cast<uint8_t *>(bytes));
  out.buffer->Unlock(bytes, length, nullptr, 0);
  // Holds directSpace at 0 until the next notification frees a half.
  out.spaceAvailable = false;
  return int32_t(out.half / perFrame);
}

bool directStartRecording(int32_t rate, bool stereo, int32_t semaphore) {
  // Stopping first ends any capture thread, so nothing is pushing into the ring while it is reset
  // for the new format.
  stopInput();
  SoundFormat format;
  format.channels = stereo ? 2 : 1;
  format.rate = rate;
  // Each half holds 4096 frames whatever the format, about 93 ms at 44100 Hz.
  in.half = format.bytesPerFrame() * 4096;
  inputReset(in.ring, format, semaphore);
  if (!in.notifier.event) in.notifier.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (createInput(format)) return true;
  stopInput();
  return false;
}

bool directRecording() { return in.buffer != nullptr; }
void directStopRecording() { stopInput(); }

uint32_t directRecord(int16_t *samples, uint32_t maxSamples) {
  // Reading works only while recording: once the buffer is released, samples still in the ring are
  // not handed out.
  if (!in.buffer) return 0;
  return inputRead(in.ring, samples, maxSamples, nullptr);
}

double directRecordingRate() { return in.buffer ? in.ring.format.rate : 0.0; }

void directShutdown() {
  stopOutput();
  stopInput();
}
