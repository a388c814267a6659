// One open MIDI port. An output port parses the bytes it is written into
// messages and holds those due later in a time-ordered schedule that its own
// scheduler thread sends; an input port queues what its device receives,
// with time stamps, for the interpreter to read.
#ifndef PLOVEX_MIDIPLUGIN_MIDIPORT_H
#define PLOVEX_MIDIPLUGIN_MIDIPORT_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

constexpr uint32_t ScheduleLimit = 1024;
constexpr uint32_t SysexLimit = 512;
constexpr uint32_t InputQueueSize = 1024;

// Bytes of a message by its first byte; 0 for the system exclusive start
// (its length is where its end is) and for the undefined status bytes.
uint32_t midiMessageLength(uint8_t status);

struct ScheduledMessage {
  uint32_t message, length, due;
};

struct QueuedInput {
  uint32_t message;  // bytes in the low three, length in the top one
  uint32_t stamp;
};

enum MidiKind : int32_t { MidiInput = 1, MidiOutput = 2, MidiCollectingSysex = 4 };

struct MidiPort {
  int32_t kind = 0;
  uintptr_t device = 0;
  char name[33] = {};

  // Output: the schedule (a heap, earliest first) and its thread.
  std::timed_mutex scheduleLock;
  std::condition_variable_any scheduleWake;
  std::vector<ScheduledMessage> schedule;
  std::thread scheduler;
  bool quitting = false;  // under scheduleLock
  uint8_t partial[3] = {};
  uint32_t partialHave = 0, partialMissing = 0, partialDue = 0;
  std::vector<uint8_t> sysex;

  // Input: written by the device's thread, read by the interpreter.
  QueuedInput queue[InputQueueSize] = {};
  std::atomic<uint32_t> writeIndex{0}, readIndex{0};
  std::atomic<uint32_t> overflows{0};
  uint8_t pending[3] = {};
  uint32_t pendingCount = 0, pendingStamp = 0;
  int32_t semaphore = 0;
};

// Output ports: starts and stops the scheduler thread.
void startScheduler(MidiPort &port);
void stopScheduler(MidiPort &port);
// Parses and schedules bytes due at dueTime; answers the bytes consumed, or
// -1 when a system exclusive message grew past its limit.
int32_t midiWrite(MidiPort &port, const uint8_t *bytes, uint32_t count, uint32_t dueTime);
// Empties the schedule.
void clearSchedule(MidiPort &port);
uint32_t scheduledCount(MidiPort &port);

// Input ports: the device's callback, and the interpreter's read into a
// buffer of size bytes (more than 4): a time stamp word, then message bytes.
void midiInputArrived(void *port, uint32_t message, uint32_t length, uint32_t stamp);
uint32_t midiRead(MidiPort &port, uint8_t *buffer, uint32_t size);
bool hasUnreadInput(const MidiPort &port);
void clearInput(MidiPort &port);

// Module-wide: whether controller-type input is dropped, and the thread that
// signals the semaphores of input ports with unread messages.
extern std::atomic<bool> midiAbsorbControllers;
// The ports array is read by that thread under announcerLock().
bool startAnnouncer(MidiPort **ports, uint32_t count);
std::mutex &announcerLock();
void stopAnnouncer();

#endif
