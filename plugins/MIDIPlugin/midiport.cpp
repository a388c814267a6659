/*
 * Cuts written bytes into messages for outputs, and hands received messages to the reader of
 * inputs. midiWrite sends a message that is due at once and puts a later one on a heap, which the
 * port's own scheduler thread empties under scheduleLock. Input arrives on the device's thread in
 * midiInputArrived, waits in a ring and leaves through midiRead, while one announcer thread serves
 * all ports by signalling their semaphores. A port's device handle must be set before
 * startScheduler, and stopScheduler must return before that handle is closed or the port freed.
 */
#include "plugins/MIDIPlugin/midiport.h"

#include <algorithm>
#include <chrono>

#include "host/hostinterface.h"
#include "plugins/MIDIPlugin/midihost.h"

std::atomic<bool> midiAbsorbControllers{false};

namespace {

// By low nibble of the system messages F0-FF.
const uint8_t SystemLengths[16] = {0, 2, 3, 2, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1};

// The signed difference keeps the order right when the clock wraps: due 5 at now 0xFFFFFFFE gives
// 7, so it is still to come. Times must lie within 2^31 ms of each other.
bool dueBy(uint32_t due, uint32_t now) { return int32_t(due - now) <= 0; }

// The heap puts the earliest first.
bool later(const ScheduledMessage &a, const ScheduledMessage &b) { return int32_t(a.due - b.due) > 0; }

// Packs the first byte lowest: 90 3C 40 becomes 0x403C90.
uint32_t messageWord(const uint8_t *bytes, uint32_t length) {
  uint32_t word = 0;
  for (uint32_t i = 0; i < length && i < 3; i++) word |= uint32_t(bytes[i]) << (8 * i);
  return word;
}

void sendCollectedSysex(MidiPort &port) {
  port.kind &= ~MidiCollectingSysex;
  midiHost()->sendLong(port.device, port.sysex.data(), uint32_t(port.sysex.size()));
  port.sysex.clear();
}

// Collects data bytes of a system exclusive message from bytes[i]; a byte
// with its high bit set ends it (an F7 is taken as its last byte). Answers
// the new position, or -1 past the limit.
int64_t collectSysex(MidiPort &port, const uint8_t *bytes, uint32_t count, uint32_t i) {
  while (i < count && bytes[i] < 0x80) {
    if (port.sysex.size() >= SysexLimit) {
      port.kind &= ~MidiCollectingSysex;
      port.sysex.clear();
      return -1;
    }
    port.sysex.push_back(bytes[i++]);
  }
  // If the bytes ran out first, the port stays in its collecting state and the next midiWrite goes
  // on from there. A status byte other than F7 is left for the caller, as it starts the next
  // message.
  if (i < count) {
    if (bytes[i] == 0xF7) port.sysex.push_back(bytes[i++]);
    sendCollectedSysex(port);
  }
  return i;
}

void schedule(MidiPort &port, uint32_t message, uint32_t length, uint32_t due) {
  const MidiHost *host = midiHost();
  if (dueBy(due, host->clock())) return host->sendShort(port.device, message, length);
  // The scheduler thread sends while it holds this lock, so a device that blocks would hold up the
  // writer too. After five seconds the message is given up.
  std::unique_lock<std::timed_mutex> hold(port.scheduleLock, std::chrono::milliseconds(5000));
  if (!hold.owns_lock()) {
    hostLog("MIDI: Output busy for more than 5 seconds.\n");
    return;
  }
  if (port.schedule.size() >= ScheduleLimit) return;
  // Only a message due before the current first one needs to wake the thread, which otherwise
  // sleeps until that first one is due.
  bool earliest = port.schedule.empty() || later(port.schedule.front(), {message, length, due});
  port.schedule.push_back({message, length, due});
  std::push_heap(port.schedule.begin(), port.schedule.end(), later);
  if (earliest) port.scheduleWake.notify_one();
}

void runScheduler(MidiPort *port) {
  const MidiHost *host = midiHost();
  std::unique_lock<std::timed_mutex> hold(port->scheduleLock);
  while (!port->quitting) {
    if (port->schedule.empty()) {
      port->scheduleWake.wait(hold);
      continue;
    }
    uint32_t now = host->clock();
    const ScheduledMessage &first = port->schedule.front();
    if (!dueBy(first.due, now)) {
      // Both waits release the lock, so the heap may have changed on waking. The loop therefore
      // starts over and looks at quitting and the first entry again.
      port->scheduleWake.wait_for(hold, std::chrono::milliseconds(first.due - now));
      continue;
    }
    // pop_heap moves the earliest entry to the back, where it can be taken off.
    std::pop_heap(port->schedule.begin(), port->schedule.end(), later);
    ScheduledMessage due = port->schedule.back();
    port->schedule.pop_back();
    host->sendShort(port->device, due.message, due.length);
  }
}

}  // namespace

uint32_t midiMessageLength(uint8_t status) {
  if (status < 0x80) return 2;  // running status
  if (status >= 0xF0) return SystemLengths[status & 15];
  if (status >= 0xC0 && status < 0xE0) return 2;
  return 3;
}

void startScheduler(MidiPort &port) {
  port.quitting = false;
  port.scheduler = std::thread(runScheduler, &port);
}

// The thread leaves between sends, never inside the device's call.
void stopScheduler(MidiPort &port) {
  if (!port.scheduler.joinable()) return;
  {
    std::lock_guard<std::timed_mutex> hold(port.scheduleLock);
    // Set under the lock, so the thread can't miss it between its test and its wait.
    port.quitting = true;
  }
  port.scheduleWake.notify_one();
  port.scheduler.join();
}

// Answers how many bytes were taken, or -1 when a system exclusive message grows past its limit.
// Such a message goes out as soon as it ends, whatever dueTime says.
int32_t midiWrite(MidiPort &port, const uint8_t *bytes, uint32_t count, uint32_t dueTime) {
  int64_t i = 0;
  if (port.kind & MidiCollectingSysex) {
    i = collectSysex(port, bytes, count, 0);
    if (i < 0) return -1;
  }
  // Finishes a message split between writes, which keeps the time of the write that began it.
  // After 90 3C, two bytes are held and one is missing; a 40 in the next write completes 0x403C90.
  while (port.partialMissing > 0 && i < count) {
    port.partial[port.partialHave++] = bytes[i++];
    if (--port.partialMissing == 0) schedule(port, messageWord(port.partial, port.partialHave), port.partialHave, port.partialDue);
  }
  while (i < count) {
    uint8_t status = bytes[i];
    if (status == 0xF0) {
      port.kind |= MidiCollectingSysex;
      port.sysex.assign(1, 0xF0);
      i = collectSysex(port, bytes, count, uint32_t(i + 1));
      if (i < 0) return -1;
      continue;
    }
    uint32_t length = midiMessageLength(status);
    if (length == 0) {  // an undefined status byte: nothing to send
      i++;
      continue;
    }
    uint32_t remaining = count - uint32_t(i);
    if (remaining < length) {
      std::copy(bytes + i, bytes + count, port.partial);
      port.partialHave = remaining;
      port.partialMissing = length - remaining;
      port.partialDue = dueTime;
      return int32_t(count);
    }
    schedule(port, messageWord(bytes + i, length), length, dueTime);
    i += length;
  }
  return int32_t(i);
}

void clearSchedule(MidiPort &port) {
  std::lock_guard<std::timed_mutex> hold(port.scheduleLock);
  port.schedule.clear();
}

uint32_t scheduledCount(MidiPort &port) {
  std::lock_guard<std::timed_mutex> hold(port.scheduleLock);
  return uint32_t(port.schedule.size());
}

namespace {

std::mutex lock;
std::mutex &announceLock = lock;
std::condition_variable announceWake;
bool announceDue = false, announcerQuitting = false;
// Held by pointer: a program that ends without unloading the module ends
// with the thread running, which a static std::thread would not allow.
std::thread *announcer;

// Matches the kinds A, B, D and E on any channel; notes and program changes pass.
bool absorbed(uint32_t message) {
  uint32_t kind = message & 0xF0;
  return kind == 0xA0 || kind == 0xB0 || kind == 0xD0 || kind == 0xE0;
}

void announce() {
  std::lock_guard<std::mutex> hold(announceLock);
  announceDue = true;
  announceWake.notify_one();
}

void runAnnouncer(MidiPort **ports, uint32_t count) {
  // Held except while waiting, so no port can leave its slot during the pass.
  std::unique_lock<std::mutex> hold(announceLock);
  while (true) {
    announceWake.wait(hold, [] { return announceDue || announcerQuitting; });
    if (announcerQuitting) return;
    // One flag serves all ports. Several arrivals may share one pass, which signals each input
    // port that has unread messages.
    announceDue = false;
    for (uint32_t i = 0; i < count; i++) {
      MidiPort *port = ports[i];
      if (port && (port->kind & MidiInput) && port->semaphore > 0 && port->readIndex != port->writeIndex)
        hostSignalSemaphoreFromThread(port->semaphore);
    }
  }
}

}  // namespace

// A full queue keeps what it has: the newest message is dropped and counted.
void midiInputArrived(void *opaque, uint32_t message, uint32_t length, uint32_t stamp) {
  auto *port = static_cast<MidiPort *>(opaque);
  if (midiAbsorbControllers && absorbed(message)) return;
  uint32_t w = port->writeIndex;
  uint32_t next = (w + 1) % InputQueueSize;
  // One slot stays empty, since equal indexes mean an empty queue.
  if (next == port->readIndex) {
    port->overflows++;
    return;
  }
  // The length sits in the top byte above the message: 90 3C 40 is stored as 0x03403C90. The entry
  // is filled before writeIndex moves, so the reader can't see it half written.
  port->queue[w] = {(message & 0xFFFFFF) | (std::min(length, 3u) << 24), stamp};
  port->writeIndex = next;
  if (length != 0 && port->semaphore > 0) announce();
}

bool hasUnreadInput(const MidiPort &port) { return port.pendingCount > 0 || port.readIndex != port.writeIndex; }

void clearInput(MidiPort &port) {
  port.readIndex = port.writeIndex.load();
  port.pendingCount = 0;
}

// Fills the buffer with a four-byte stamp, lowest byte first, then message bytes, and answers the
// total, or 0 if nothing waits. The stamp is that of the first message in the buffer.
uint32_t midiRead(MidiPort &port, uint8_t *buffer, uint32_t size) {
  uint32_t r = port.readIndex;
  while (port.pendingCount == 0 && r != port.writeIndex && port.queue[r].message >> 24 == 0) r = (r + 1) % InputQueueSize;
  port.readIndex = r;
  if (port.pendingCount == 0 && r == port.writeIndex) return 0;
  uint32_t stamp = port.pendingCount ? port.pendingStamp : port.queue[r].stamp;
  for (int i = 0; i < 4; i++) buffer[i] = uint8_t(stamp >> (8 * i));
  uint32_t n = 4;
  // The rest of a message cut off last time, then whole queued messages.
  uint32_t sent = 0;
  while (sent < port.pendingCount && n < size) buffer[n++] = port.pending[sent++];
  std::copy(port.pending + sent, port.pending + port.pendingCount, port.pending);
  port.pendingCount -= sent;
  // A message that doesn't fit is split: with size 6, a 3-byte message puts two bytes after the
  // stamp and one into pending. That ends the loop, and the next read begins with the kept byte
  // under the same stamp.
  while (port.pendingCount == 0 && n < size && r != port.writeIndex) {
    QueuedInput entry = port.queue[r];
    r = (r + 1) % InputQueueSize;
    uint32_t length = entry.message >> 24;
    for (uint32_t i = 0; i < length; i++) {
      uint8_t byte = uint8_t(entry.message >> (8 * i));
      if (n < size) {
        buffer[n++] = byte;
      } else {
        port.pending[port.pendingCount++] = byte;
        port.pendingStamp = entry.stamp;
      }
    }
  }
  port.readIndex = r;
  return n;
}

std::mutex &announcerLock() { return announceLock; }

bool startAnnouncer(MidiPort **ports, uint32_t count) {
  // A second start keeps the running thread and the array it was first given.
  if (announcer) return true;
  announcerQuitting = false;
  announceDue = false;
  announcer = new std::thread(runAnnouncer, ports, count);
  return true;
}

void stopAnnouncer() {
  if (!announcer) return;
  {
    std::lock_guard<std::mutex> hold(announceLock);
    announcerQuitting = true;
  }
  announceWake.notify_one();
  announcer->join();
  delete announcer;
  announcer = nullptr;
}
