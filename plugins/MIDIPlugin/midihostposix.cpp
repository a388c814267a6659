// MIDI on POSIX hosts: no system devices, so the module has no ports.
#ifndef _WIN32
#include "host/hostinterface.h"
#include "plugins/MIDIPlugin/midihost.h"

namespace {

// Stands in for MIDI devices with functions that count none and fail each open or long send, so
// callers need no special case. Only the clock is real.
int32_t none() { return 0; }
bool noName(int32_t, char *, size_t) { return false; }
uintptr_t noOutput(int32_t, char *error, size_t size) {
  // An empty text, so a caller that prints the reason prints nothing.
  if (size) error[0] = 0;
  return 0;
}
void nothing(uintptr_t) {}
void noShort(uintptr_t, uint32_t, uint32_t) {}
bool noLong(uintptr_t, const uint8_t *, uint32_t) { return false; }
uintptr_t noInput(int32_t, MidiInputCallback, void *, char *error, size_t size) { return noOutput(0, error, size); }

// Filled by position, so the order must match MidiHost's fields.
const MidiHost NoDevices = {none,    none,    noName,  noName,  noOutput, noShort, noLong, nothing,
                            nothing, noInput, nothing, nothing, nothing,  nothing, hostPreciseMillisecondClock};

}  // namespace

const MidiHost *systemMidiHost() { return &NoDevices; }
#endif
