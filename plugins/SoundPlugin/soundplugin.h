// The sound module: the image's sample buffers played and recorded through
// the host's back ends (soundsystem.h).
#ifndef PLOVEX_SOUNDPLUGIN_SOUNDPLUGIN_H
#define PLOVEX_SOUNDPLUGIN_SOUNDPLUGIN_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

// Lets the module be set up, run and shut down. The primitives have no parameters or results in
// C++: arguments and answers travel over the interpreter's stack, through the proxy handed to
// soundSetInterpreter. That call answers 0 for an incompatible proxy, and must have answered 1
// before a primitive is used.
int32_t soundSetInterpreter(const InterpreterProxy *proxy);
const char *soundModuleName();
int32_t soundInitialiseModule();
int32_t soundShutdownModule();
int32_t soundModuleUnloaded(const char *moduleName);

void primitiveSoundStart();
void primitiveSoundStartWithSemaphore();
void primitiveSoundStop();
void primitiveSoundAvailableSpace();
void primitiveSoundPlaySamples();
void primitiveSoundPlaySilence();
void primitiveSoundInsertSamples();
void primitiveSoundStartRecording();
void primitiveSoundStopRecording();
void primitiveSoundRecordSamples();
void primitiveSoundGetRecordingSampleRate();
void primitiveSoundSetRecordLevel();
void primitiveSoundGetVolume();
void primitiveSoundSetLeftVolume();

#endif
