// MIDI on Windows: the multimedia MIDI devices. Output device -1 is the MIDI
// mapper; input arrives on the driver's callback thread.
#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "plugins/MIDIPlugin/midihost.h"

namespace {

// Fills the MidiHost table with calls to the Windows multimedia API. An output handle is the
// HMIDIOUT itself, while an input handle is a pointer to an InputDevice, which the driver also
// gets as its instance value and hands back with each message. Long sends share one list of
// buffers under longLock, since the driver goes on reading a buffer after the send call returns.
struct InputDevice {
  HMIDIIN handle;
  MidiInputCallback callback;
  void *port;
};

// Long messages stay allocated until the driver is done with them: a
// header whose send has finished is reused.
struct LongMessage {
  // The driver keeps the header's address and the header points into data, so the list holds
  // pointers: its growth then moves neither.
  MIDIHDR header;
  std::vector<char> data;
};
std::mutex longLock;
std::vector<LongMessage *> longMessages;

// A negative number means the mapper; others pass as they are.
UINT deviceId(int32_t device) { return device < 0 ? MIDI_MAPPER : UINT(device); }

void errorText(MMRESULT result, bool output, char *error, size_t size) {
  if (!size) return;
  // Leaves an empty string if the system has no text for the code.
  error[0] = 0;
  if (output) midiOutGetErrorTextA(result, error, UINT(size));
  else midiInGetErrorTextA(result, error, UINT(size));
}

int32_t outputDevices() { return int32_t(midiOutGetNumDevs()); }
int32_t inputDevices() { return int32_t(midiInGetNumDevs()); }

bool outputName(int32_t device, char *name, size_t size) {
  MIDIOUTCAPSA caps;
  if (midiOutGetDevCapsA(deviceId(device), &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
  std::snprintf(name, size, "%s", caps.szPname);
  return true;
}

bool inputName(int32_t device, char *name, size_t size) {
  MIDIINCAPSA caps;
  if (midiInGetDevCapsA(UINT(device), &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
  std::snprintf(name, size, "%s", caps.szPname);
  return true;
}

uintptr_t openOutput(int32_t device, char *error, size_t size) {
  HMIDIOUT handle = nullptr;
  MMRESULT result = midiOutOpen(&handle, deviceId(device), 0, 0, CALLBACK_NULL);
  if (result != MMSYSERR_NOERROR) return errorText(result, true, error, size), 0;
  return reinterpret_cast<uintptr_t>(handle);
}

// The length goes unused, as Windows works it out from the status byte.
void sendShort(uintptr_t output, uint32_t message, uint32_t) {
  midiOutShortMsg(reinterpret_cast<HMIDIOUT>(output), message);
}

bool sendLong(uintptr_t output, const uint8_t *bytes, uint32_t count) {
  auto handle = reinterpret_cast<HMIDIOUT>(output);
  std::lock_guard<std::mutex> hold(longLock);
  LongMessage *message = nullptr;
  for (LongMessage *m : longMessages)
    if (m->header.dwFlags & MHDR_DONE) message = m;
  if (!message) longMessages.push_back(message = new LongMessage{});
  else midiOutUnprepareHeader(handle, &message->header, sizeof message->header);
  message->data.assign(bytes, bytes + count);
  message->header = MIDIHDR{};
  message->header.lpData = message->data.data();
  message->header.dwBufferLength = count;
  if (midiOutPrepareHeader(handle, &message->header, sizeof message->header) != MMSYSERR_NOERROR) return false;
  return midiOutLongMsg(handle, &message->header, sizeof message->header) == MMSYSERR_NOERROR;
}

void resetOutput(uintptr_t output) { midiOutReset(reinterpret_cast<HMIDIOUT>(output)); }
void closeOutput(uintptr_t output) { midiOutClose(reinterpret_cast<HMIDIOUT>(output)); }

void CALLBACK inputCallback(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR data, DWORD_PTR stamp) {
  // Other notices, such as opening, closing and long data, carry no short message.
  if (message != MIM_DATA) return;
  auto *device = reinterpret_cast<InputDevice *>(instance);
  uint8_t status = uint8_t(data & 0xFF);
  // For channel messages, 0xC5 (program change) gives 2 bytes and 0x90 (note on) gives 3.
  uint32_t length = status >= 0xF0 ? 1 : (status >= 0xC0 && status < 0xE0 ? 2 : 3);
  device->callback(device->port, uint32_t(data), length, uint32_t(stamp));
}

uintptr_t openInput(int32_t device, MidiInputCallback callback, void *port, char *error, size_t size) {
  // Allocated on the heap because the driver holds the pointer until the device is closed;
  // closeInput frees it, or this function when the open fails.
  auto *input = new InputDevice{nullptr, callback, port};
  MMRESULT result = midiInOpen(&input->handle, UINT(device), reinterpret_cast<DWORD_PTR>(inputCallback),
                               reinterpret_cast<DWORD_PTR>(input), CALLBACK_FUNCTION);
  if (result != MMSYSERR_NOERROR) {
    errorText(result, false, error, size);
    delete input;
    return 0;
  }
  return reinterpret_cast<uintptr_t>(input);
}

HMIDIIN inputHandle(uintptr_t input) { return reinterpret_cast<InputDevice *>(input)->handle; }
void startInput(uintptr_t input) { midiInStart(inputHandle(input)); }
void stopInput(uintptr_t input) { midiInStop(inputHandle(input)); }
void resetInput(uintptr_t input) { midiInReset(inputHandle(input)); }
void closeInput(uintptr_t input) {
  // The device is closed before its record is freed, since the callback reads the record.
  midiInClose(inputHandle(input));
  delete reinterpret_cast<InputDevice *>(input);
}

uint32_t clock() { return uint32_t(timeGetTime()); }

// Filled by position, so the order must match MidiHost's fields.
const MidiHost Devices = {outputDevices, inputDevices, outputName, inputName,  openOutput, sendShort,
                          sendLong,      resetOutput,  closeOutput, openInput, startInput, stopInput,
                          resetInput,    closeInput,   clock};

}  // namespace

const MidiHost *systemMidiHost() { return &Devices; }
#endif
