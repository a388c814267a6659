// The two Windows back ends behind soundsystem.h: DirectSound (a looping
// buffer of two halves) and the multimedia wave devices (four queued
// buffers). soundwin32.cpp chooses between them.
#ifndef PLOVEX_SOUNDPLUGIN_SOUNDWIN32_H
#define PLOVEX_SOUNDPLUGIN_SOUNDWIN32_H

#include <cstdint>

bool waveStart(int32_t frameCount, int32_t rate, bool stereo, int32_t semaphore);
void waveStop();
uint32_t waveSpace();
int32_t wavePlay(const uint32_t *frames, uint32_t count);
int32_t waveSilence();
int32_t waveInsert(const uint32_t *frames, uint32_t count, uint32_t leadFrames);
bool waveStartRecording(int32_t rate, bool stereo, int32_t semaphore);
void waveStopRecording();
uint32_t waveRecord(int16_t *samples, uint32_t maxSamples);
double waveRecordingRate();
void waveShutdown();

// False (with the reason logged and everything released) when DirectSound
// cannot be had.
bool directStart(int32_t frameCount, int32_t rate, bool stereo, int32_t semaphore);
bool directPlaying();
void directStop();
uint32_t directSpace();
int32_t directPlay(const uint32_t *frames, uint32_t count);
bool directStartRecording(int32_t rate, bool stereo, int32_t semaphore);
bool directRecording();
void directStopRecording();
uint32_t directRecord(int16_t *samples, uint32_t maxSamples);
double directRecordingRate();
void directShutdown();

#endif
