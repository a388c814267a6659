// A MIDI host whose devices are recording fakes, for the MIDI module's tests
// on every host: each output remembers what it was sent and when (on the
// host's clock), and a test plays an input device by calling its callback
// from a thread of its own.
#ifndef PLOVEX_TESTS_SOUND_MIDIFAKE_H
#define PLOVEX_TESTS_SOUND_MIDIFAKE_H

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/MIDIPlugin/midihost.h"

struct SentMessage {
  std::vector<uint8_t> bytes;
  uint32_t at;
};

struct FakeMidi {
  int32_t outputs = 2, inputs = 1;
  int32_t sendMilliseconds = 0;  // how long each short send takes
  std::mutex lock;
  std::vector<SentMessage> sent;
  std::atomic<bool> sending{false};
  MidiInputCallback callback = nullptr;
  void *inputPort = nullptr;
  std::atomic<int> resets{0};

  std::vector<SentMessage> messages() {
    std::lock_guard<std::mutex> hold(lock);
    return sent;
  }
  void receive(uint32_t message, uint32_t length, uint32_t stamp) { callback(inputPort, message, length, stamp); }
};

inline FakeMidi *fakeMidi;

inline const MidiHost *fakeMidiHost() {
  static const MidiHost host = {
      [] { return fakeMidi->outputs; },
      [] { return fakeMidi->inputs; },
      [](int32_t device, char *name, size_t size) {
        std::snprintf(name, size, device < 0 ? "fake mapper" : "fake out %d", int(device));
        return true;
      },
      [](int32_t device, char *name, size_t size) {
        std::snprintf(name, size, "fake in %d", int(device));
        return true;
      },
      [](int32_t device, char *, size_t) -> uintptr_t { return uintptr_t(device + 2); },
      [](uintptr_t, uint32_t message, uint32_t length) {
        fakeMidi->sending = true;
        if (fakeMidi->sendMilliseconds) std::this_thread::sleep_for(std::chrono::milliseconds(fakeMidi->sendMilliseconds));
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < length; i++) bytes.push_back(uint8_t(message >> (8 * i)));
        {
          std::lock_guard<std::mutex> hold(fakeMidi->lock);
          fakeMidi->sent.push_back({bytes, fakeMidiHost()->clock()});
        }
        fakeMidi->sending = false;
      },
      [](uintptr_t, const uint8_t *bytes, uint32_t count) {
        std::lock_guard<std::mutex> hold(fakeMidi->lock);
        fakeMidi->sent.push_back({std::vector<uint8_t>(bytes, bytes + count), fakeMidiHost()->clock()});
        return true;
      },
      [](uintptr_t) { fakeMidi->resets++; },
      [](uintptr_t) {},
      [](int32_t, MidiInputCallback callback, void *port, char *, size_t) -> uintptr_t {
        fakeMidi->callback = callback;
        fakeMidi->inputPort = port;
        return 1;
      },
      [](uintptr_t) {},
      [](uintptr_t) {},
      [](uintptr_t) { fakeMidi->resets++; },
      [](uintptr_t) {},
      systemMidiHost()->clock,
  };
  return &host;
}

#endif
