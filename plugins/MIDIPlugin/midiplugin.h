// The MIDI module: output ports that send raw MIDI bytes at given times and
// input ports whose messages the image reads with time stamps.
#ifndef PLOVEX_MIDIPLUGIN_MIDIPLUGIN_H
#define PLOVEX_MIDIPLUGIN_MIDIPLUGIN_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

int32_t midiSetInterpreter(const InterpreterProxy *proxy);
const char *midiModuleName();
int32_t midiInitialiseModule();
int32_t midiShutdownModule();
int32_t midiModuleUnloaded(const char *moduleName);

void primitiveMIDIGetPortCount();
void primitiveMIDIGetPortName();
void primitiveMIDIGetPortDirectionality();
void primitiveMIDIOpenPort();
void primitiveMIDIClosePort();
void primitiveMIDIWrite();
void primitiveMIDIRead();
void primitiveMIDIGetClock();
void primitiveMIDIParameterGet();
void primitiveMIDIParameterSet();
void primitiveMIDIParameterGetOrSet();

#endif
