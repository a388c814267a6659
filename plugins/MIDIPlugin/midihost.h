// The system's MIDI devices as the MIDI module sees them. Each host supplies
// one (the Windows multimedia devices; none on POSIX); tests install a fake
// whose ports record what they are sent. Device -1 of the outputs is the
// system's mapper. Handles are the host's own, 0 on failure.
#ifndef PLOVEX_MIDIPLUGIN_MIDIHOST_H
#define PLOVEX_MIDIPLUGIN_MIDIHOST_H

#include <cstddef>
#include <cstdint>

// Called on the device's thread for each short message received: its bytes
// (status lowest), how many, and the device's time stamp in milliseconds.
typedef void (*MidiInputCallback)(void *port, uint32_t message, uint32_t length, uint32_t stamp);

struct MidiHost {
  int32_t (*outputDevices)();
  int32_t (*inputDevices)();
  // The device's name, zero-terminated, at most size - 1 characters.
  bool (*outputName)(int32_t device, char *name, size_t size);
  bool (*inputName)(int32_t device, char *name, size_t size);
  // On failure the system's reason goes into error.
  uintptr_t (*openOutput)(int32_t device, char *error, size_t size);
  void (*sendShort)(uintptr_t output, uint32_t message, uint32_t length);
  bool (*sendLong)(uintptr_t output, const uint8_t *bytes, uint32_t count);
  void (*resetOutput)(uintptr_t output);
  void (*closeOutput)(uintptr_t output);
  uintptr_t (*openInput)(int32_t device, MidiInputCallback callback, void *port, char *error, size_t size);
  void (*startInput)(uintptr_t input);
  void (*stopInput)(uintptr_t input);
  void (*resetInput)(uintptr_t input);
  void (*closeInput)(uintptr_t input);
  // The millisecond clock delivery times and time stamps count in.
  uint32_t (*clock)();
};

// The host's devices, unless a test has installed others.
const MidiHost *midiHost();
// Installs a host (null: the system's again); only while no port is open.
void midiUseHost(const MidiHost *host);
// The system's own, defined by each host's file.
const MidiHost *systemMidiHost();

#endif
