// Sound on a POSIX build made without the SDL2 headers: no device, so every
// start fails and says why.
#include "host/hostinterface.h"
#include "plugins/SoundPlugin/soundsystem.h"

namespace {

uint32_t volume = 0xFFFFFFFFu;

bool noDevice() {
  hostLog("sound: plovex was built without SDL2, so it has no sound device\n");
  return false;
}

}  // namespace

bool soundStart(int32_t, int32_t, bool, int32_t) { return noDevice(); }
void soundStop() {}
uint32_t soundAvailableSpace() { return 0; }
int32_t soundPlay(const uint32_t *, uint32_t) { return -1; }
int32_t soundPlaySilence() { return -1; }
int32_t soundInsert(const uint32_t *, uint32_t, uint32_t) { return -1; }
bool soundStartRecording(int32_t, bool, int32_t) { return noDevice(); }
void soundStopRecording() {}
uint32_t soundRecord(int16_t *, uint32_t) { return 0; }
double soundRecordingRate() { return 0.0; }
uint32_t soundVolume() { return volume; }
void soundSetVolume(uint32_t word) { volume = word; }
void soundShutdown() {}
