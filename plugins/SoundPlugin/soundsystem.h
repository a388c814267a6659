// What each host's back ends do for the sound primitives, which have checked
// the image's arguments already. Counts are frames; a failure is logged with
// its reason by the back end and answered as false or -1.
#ifndef PLOVEX_SOUNDPLUGIN_SOUNDSYSTEM_H
#define PLOVEX_SOUNDPLUGIN_SOUNDSYSTEM_H

#include <cstdint>

bool soundStart(int32_t frameCount, int32_t rate, bool stereo, int32_t semaphore);
void soundStop();
uint32_t soundAvailableSpace();            // bytes
int32_t soundPlay(const uint32_t *frames, uint32_t count);  // frames taken, -1 on an error
int32_t soundPlaySilence();                // frames queued, -1 when the back end has none
int32_t soundInsert(const uint32_t *frames, uint32_t count, uint32_t leadFrames);  // -1: no device

bool soundStartRecording(int32_t rate, bool stereo, int32_t semaphore);
void soundStopRecording();
uint32_t soundRecord(int16_t *samples, uint32_t maxSamples);  // samples copied
double soundRecordingRate();               // 0 when not recording

uint32_t soundVolume();                    // volumeWord layout
void soundSetVolume(uint32_t word);

void soundShutdown();

#endif
