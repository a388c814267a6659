// Sound on Windows: DirectSound while the "Use DirectSound" switch is on and
// it can be had, else the wave devices. A DirectSound failure turns the
// switch off for the rest of the run.
#include "host/win32/pvWin32Window.h"
#include "plugins/SoundPlugin/soundsystem.h"
#include "plugins/SoundPlugin/soundwin32.h"

#include <mmsystem.h>

namespace {

// Sends each sound call to the back end that took the latest start, which these two flags remember
// separately for output and input. soundStart and soundStartRecording set them, and the other
// playing and recording calls follow them, so both directions may use different back ends at once.
// Volume goes to the wave interface whichever is playing.
bool outputDirect, inputDirect;

}  // namespace

bool soundStart(int32_t frameCount, int32_t rate, bool stereo, int32_t semaphore) {
  // Output already playing through DirectSound is restarted there even if the switch has since
  // been turned off.
  if (directPlaying() || hostUseDirectSound) {
    if (directStart(frameCount, rate, stereo, semaphore)) return outputDirect = true;
    hostUseDirectSound = false;
  }
  outputDirect = false;
  return waveStart(frameCount, rate, stereo, semaphore);
}

void soundStop() { outputDirect ? directStop() : waveStop(); }
uint32_t soundAvailableSpace() { return outputDirect ? directSpace() : waveSpace(); }
int32_t soundPlay(const uint32_t *frames, uint32_t count) {
  return outputDirect ? directPlay(frames, count) : wavePlay(frames, count);
}
// DirectSound has no silence to queue, and below it takes no inserted frames.
int32_t soundPlaySilence() { return outputDirect ? -1 : waveSilence(); }
int32_t soundInsert(const uint32_t *frames, uint32_t count, uint32_t leadFrames) {
  return outputDirect ? 0 : waveInsert(frames, count, leadFrames);
}

bool soundStartRecording(int32_t rate, bool stereo, int32_t semaphore) {
  // This must come before inputDirect changes, because the flag picks which recording gets
  // stopped.
  soundStopRecording();
  if (directPlaying() || hostUseDirectSound) {
    if (directStartRecording(rate, stereo, semaphore)) return inputDirect = true;
    hostUseDirectSound = false;
  }
  inputDirect = false;
  return waveStartRecording(rate, stereo, semaphore);
}

void soundStopRecording() { inputDirect ? directStopRecording() : waveStopRecording(); }
uint32_t soundRecord(int16_t *samples, uint32_t maxSamples) {
  return inputDirect ? directRecord(samples, maxSamples) : waveRecord(samples, maxSamples);
}
double soundRecordingRate() { return inputDirect ? directRecordingRate() : waveRecordingRate(); }

uint32_t soundVolume() {
  DWORD word = 0;
  if (waveOutGetVolume(nullptr, &word) != MMSYSERR_NOERROR) return 0;
  return uint32_t(word);
}
void soundSetVolume(uint32_t word) { waveOutSetVolume(nullptr, DWORD(word)); }

void soundShutdown() {
  // Both are shut down whatever the flags say, since each may have been used during the run.
  directShutdown();
  waveShutdown();
}
