// The sound back end of the POSIX host: SDL2's audio devices (its PulseAudio
// and ALSA drivers), which need no display. Output runs the four queued
// buffers of soundring.h, taken in turn by the device's callback; input
// arrives through the callback into the recording buffers. A device is
// never closed from its callback: a close waits for the callback to return.
#include <algorithm>
#include <cstring>

#include "host/hostinterface.h"
#include "host/posix/posixSdl.h"
#include "plugins/SoundPlugin/soundring.h"
#include "plugins/SoundPlugin/soundsystem.h"

namespace {

// Frames the device's callback asks for at a time, which is also the system's
// buffering behind it (SDL2 asks the sound server for no more): half a
// queued buffer, so that a start asking for large buffers gets the slack
// a busy machine needs, and no less than 6 ms at 44.1 kHz.
Uint16 callbackFrames(uint32_t bufferFrames) {
  uint32_t frames = 256;
  while (frames < 8192 && frames * 4 <= bufferFrames) frames *= 2;
  return Uint16(frames);
}

struct Output {
  SDL_AudioDeviceID device = 0;
  OutputRing ring;
  uint32_t position = 0;  // bytes of the playing buffer already taken
  std::atomic<uint32_t> volume{0xFFFFFFFFu};
} output;

struct Input {
  SDL_AudioDeviceID device = 0;
  InputRing ring;
  int32_t rate = 0;
} input;

bool started = false;  // the library's audio subsystem

const SdlLibrary *audio() {
  const char *why = nullptr;
  const SdlLibrary *library = loadSdl(&why);
  if (!library) {
    hostLog("sound: %s\n", why);
    return nullptr;
  }
  if (!started && library->SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    hostLog("sound: no audio driver: %s\n", library->SDL_GetError());
    return nullptr;
  }
  started = true;
  return library;
}

// Scales 16-bit samples by the output volume unless it is full.
void applyVolume(Uint8 *bytes, uint32_t count, const SoundFormat &format) {
  uint32_t word = output.volume;
  if (word == 0xFFFFFFFFu || format.bits != 16) return;
  int32_t scale[2] = {int32_t(word & 0xFFFF), int32_t(word >> 16)};
  auto *s = reinterpret_cast<int16_t *>(bytes);
  for (uint32_t i = 0; i < count / 2; i++)
    s[i] = int16_t(int32_t(s[i]) * scale[format.channels == 2 ? i & 1 : 0] / 65535);
}

void SDLCALL playCallback(void *, Uint8 *stream, int length) {
  OutputRing &ring = output.ring;
  uint32_t wanted = uint32_t(length);
  while (wanted > 0) {
    int32_t play = ring.playIndex;
    if (ring.done[play]) {  // nothing queued: silence until the image catches up
      std::memset(stream, 0, wanted);
      return;
    }
    uint32_t n = std::min(wanted, ring.length[play] - output.position);
    std::memcpy(stream, ring.data[play].data() + output.position, n);
    applyVolume(stream, n, ring.format);
    stream += n, wanted -= n, output.position += n;
    if (output.position >= ring.length[play]) {
      output.position = 0;
      ringPlayed(ring, hostPreciseMillisecondClock());
    }
  }
}

void SDLCALL recordCallback(void *, Uint8 *stream, int length) { inputPush(input.ring, stream, uint32_t(length)); }

SDL_AudioDeviceID openDevice(bool capture, const SoundFormat &format, uint32_t bufferFrames, SDL_AudioCallback callback) {
  const SdlLibrary *library = audio();
  if (!library) return 0;
  SDL_AudioSpec want{}, have{};
  want.freq = format.rate;
  want.format = AUDIO_S16LSB;
  want.channels = Uint8(format.channels);
  want.samples = callbackFrames(bufferFrames);
  want.callback = callback;
  SDL_AudioDeviceID device = library->SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, 0);
  if (device == 0) {
    hostLog("sound: cannot open the %s device: %s\n", capture ? "input" : "output", library->SDL_GetError());
    return 0;
  }
  library->SDL_PauseAudioDevice(device, 0);
  return device;
}

void closeOutput() {
  if (output.device) sdl()->SDL_CloseAudioDevice(output.device);
  output.device = 0;
}

// Playback that reached its stop point ends here, on the interpreter's thread.
void settleOutput() {
  if (output.device && output.ring.closeDue) closeOutput();
}

struct Locked {
  Locked() {
    if (output.device) sdl()->SDL_LockAudioDevice(output.device);
  }
  ~Locked() {
    if (output.device) sdl()->SDL_UnlockAudioDevice(output.device);
  }
};

}  // namespace

bool soundStart(int32_t frameCount, int32_t rate, bool stereo, int32_t semaphore) {
  settleOutput();
  SoundFormat format;
  format.channels = stereo ? 2 : 1;
  format.rate = rate;
  uint32_t bytes = queuedBufferBytes(frameCount, format);
  OutputRing &ring = output.ring;
  if (output.device && (bytes != ring.bufferBytes || rate != ring.format.rate || format.channels != ring.format.channels))
    closeOutput();
  ring.semaphore = semaphore;
  if (output.device) {
    ring.stopIndex = -1;
    return true;
  }
  ringReset(ring, format, bytes);
  output.position = 0;
  output.device = openDevice(false, format, bytes / format.bytesPerFrame(), playCallback);
  return output.device != 0;
}

void soundStop() {
  settleOutput();
  if (!output.device) return;
  bool idle;
  {
    Locked hold;
    idle = ringStop(output.ring);
  }
  if (idle) closeOutput();
}

uint32_t soundAvailableSpace() {
  settleOutput();
  if (!output.device) return 0;
  return ringFirstFree(output.ring) >= 0 ? output.ring.bufferBytes : 0;
}

int32_t soundPlay(const uint32_t *frames, uint32_t count) {
  settleOutput();
  if (!output.device) return -1;
  int32_t free = ringFirstFree(output.ring);
  if (free < 0) return 0;
  return int32_t(ringFill(output.ring, free, frames, count, hostPreciseMillisecondClock()));
}

int32_t soundPlaySilence() {
  settleOutput();
  if (!output.device) return -1;
  int32_t free = ringFirstFree(output.ring);
  if (free < 0) return 0;
  return int32_t(ringFillSilence(output.ring, free, hostPreciseMillisecondClock()));
}

int32_t soundInsert(const uint32_t *frames, uint32_t count, uint32_t leadFrames) {
  settleOutput();
  if (!output.device) return -1;
  Locked hold;
  uint32_t played = output.position / output.ring.format.bytesPerFrame();
  return int32_t(ringInsert(output.ring, frames, count, leadFrames, played));
}

bool soundStartRecording(int32_t rate, bool stereo, int32_t semaphore) {
  soundStopRecording();
  SoundFormat format;
  format.channels = stereo ? 2 : 1;
  format.rate = rate;
  inputReset(input.ring, format, semaphore);
  input.device = openDevice(true, format, InputBufferBytes / format.bytesPerFrame(), recordCallback);
  input.rate = input.device ? rate : 0;
  return input.device != 0;
}

void soundStopRecording() {
  if (input.device) sdl()->SDL_CloseAudioDevice(input.device);
  input.device = 0;
  input.rate = 0;
}

uint32_t soundRecord(int16_t *samples, uint32_t maxSamples) {
  if (!input.device) return 0;
  return inputRead(input.ring, samples, maxSamples, nullptr);
}

double soundRecordingRate() { return input.rate; }

uint32_t soundVolume() { return output.volume; }
void soundSetVolume(uint32_t word) { output.volume = word; }

// Ending the subsystem lets go of the sound server's connection.
void soundShutdown() {
  closeOutput();
  soundStopRecording();
  if (started) sdl()->SDL_QuitSubSystem(SDL_INIT_AUDIO);
  started = false;
}
