// The one watcher thread: it polls every socket whose entry is armed for
// reading or writing, does what the entry's operation says when the socket
// is ready (takes the state word on, accepts, completes a connect), disarms
// the side that fired unless it should go on, and signals the socket's
// semaphore. A wake-up pair interrupts the poll when the image changes what
// it waits for. It never touches the image's memory.
#include <algorithm>
#include <thread>
#include <vector>

#include "host/hostinterface.h"
#include "plugins/SocketPlugin/sockettable.h"

namespace {

using Clock = std::chrono::steady_clock;

std::thread watcher;
bool running = false, stopping = false;
SystemSocket wakeReadEnd = NoSocket, wakeWriteEnd = NoSocket;
// Entries at and above this index have never been used.
uint32_t usedEntries = 0;

constexpr auto AcceptRest = std::chrono::milliseconds(100);
// A connect that fails is not reported as an event by every system's poll:
// while one is pending the watcher also looks every so often.
constexpr int ConnectCheckMs = 200;

void setStatus(SocketEntry &e, uint32_t status) { e.stateWord = (e.stateWord & ~StatusMask) | status; }

// A failed accept: kept in lastError; the listener rests a while when the
// system is out of descriptors or memory, so that it does not spin.
void acceptFailed(SocketEntry &e, int32_t error) {
  e.lastError = error;
  if (error != ConnectionAborted) e.acceptRetryAt = Clock::now() + AcceptRest;
}

bool acceptIntoPending(SocketEntry &e) {
  bool changed = false;
  while (e.pending.size() < PendingAcceptLimit) {
    PendingAccept p{};
    p.socket = acceptSystemSocket(e.socket, &p.peer);
    if (p.socket == NoSocket) {
      int32_t error = lastSocketError();
      if (error == WouldBlock) break;
      acceptFailed(e, error);
      if (e.acceptRetryAt > Clock::now()) break;
      continue;
    }
    e.pending.push_back(p);
    setStatus(e, Connected);
    changed = true;
  }
  // A full list waits for the image to take one (accept arms it again).
  if (e.pending.size() >= PendingAcceptLimit) e.readArmed = false;
  return changed;
}

// The first connection takes the listener's place.
bool acceptReplacing(SocketEntry &e) {
  sockaddr_in peer{};
  SystemSocket connection = acceptSystemSocket(e.socket, &peer);
  if (connection == NoSocket) {
    int32_t error = lastSocketError();
    if (error == WouldBlock) return false;
    acceptFailed(e, error);
    return true;
  }
  closeSystemSocketHard(e.socket);
  e.socket = connection;
  e.peer = peer;
  e.stateWord = ConnectedAndWritable;
  e.readOperation = ReadData;
  e.writeOperation = WriteReady;
  e.readArmed = true;
  e.writeArmed = false;
  return true;
}

bool onReadable(SocketEntry &e) {
  switch (e.readOperation) {
    case ReadData:
      e.stateWord |= ReadableBit;
      e.readArmed = false;
      return true;
    case ReadCloseDone:
      e.stateWord = ThisEndClosed;
      e.readOperation = ReadNothing;
      e.readArmed = false;
      return true;
    case ReadAcceptKeep:
      return acceptIntoPending(e);
    case ReadAcceptReplace:
      return acceptReplacing(e);
    case ReadNothing:
      break;
  }
  e.readArmed = false;
  return false;
}

bool connectEnded(SocketEntry &e, int32_t error) {
  e.writeArmed = false;
  if (error != 0) {
    e.stateWord = Unconnected;
    e.lastError = error;
    e.writeOperation = WriteNothing;
    return true;
  }
  e.stateWord = ConnectedAndWritable;
  e.readOperation = ReadData;
  e.readArmed = true;
  e.writeOperation = WriteReady;
  return true;
}

bool onWritable(SocketEntry &e, bool errorEvent) {
  if (e.writeOperation == WriteConnectDone) return connectEnded(e, pendingSocketError(e.socket));
  e.writeArmed = false;
  if (e.writeOperation != WriteReady) return false;
  int32_t error = errorEvent ? pendingSocketError(e.socket) : 0;
  if (error != 0) {
    // A sender waiting for room must learn that none will come.
    e.lastError = error;
    e.writeOperation = WriteNothing;
    if (e.type == TcpSocket) e.stateWord = OtherEndClosed;
  } else {
    e.stateWord |= WritableBit;
  }
  return true;
}

struct Watched {
  uint32_t index, generation;
};

int soonest(int timeout, int ms) { return timeout < 0 ? ms : std::min(timeout, ms); }

// What to poll, under the lock; the poll time-out in ms (-1: none).
int gather(std::vector<PollEntry> *polled, std::vector<Watched> *who) {
  polled->assign(1, PollEntry{wakeReadEnd, true, false, false, false, false});
  who->assign(1, Watched{0, 0});
  int timeout = -1;
  Clock::time_point now = Clock::now();
  for (uint32_t i = 0; i < usedEntries; i++) {
    SocketEntry &e = socketEntryAt(i);
    if (!e.inUse || e.socket == NoSocket) continue;
    bool readable = false;
    if (e.readArmed) {
      if (e.acceptRetryAt > now) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(e.acceptRetryAt - now).count() + 1;
        timeout = soonest(timeout, static_cast<int>(wait));
      } else {
        readable = true;
      }
    }
    if (e.writeArmed && e.writeOperation == WriteConnectDone) timeout = soonest(timeout, ConnectCheckMs);
    if (!readable && !e.writeArmed) continue;
    polled->push_back(PollEntry{e.socket, readable, e.writeArmed, false, false, false});
    who->push_back(Watched{i, e.generation});
  }
  return timeout;
}

// Connects the poll did not report, checked by their pending error.
bool checkPendingConnects(SocketEntry &e) {
  if (!e.writeArmed || e.writeOperation != WriteConnectDone) return false;
  int32_t error = pendingSocketError(e.socket);
  return error != 0 && connectEnded(e, error);
}

void watch() {
  std::vector<PollEntry> polled;
  std::vector<Watched> who;
  std::vector<int32_t> signals;
  for (;;) {
    int timeout;
    {
      std::lock_guard<std::mutex> hold(socketLock());
      if (stopping) return;
      timeout = gather(&polled, &who);
    }
    if (!pollSockets(polled.data(), polled.size(), timeout)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (polled[0].readReady) drainWakePair(wakeReadEnd);
    signals.clear();
    {
      std::lock_guard<std::mutex> hold(socketLock());
      if (stopping) return;
      for (size_t k = 1; k < polled.size(); k++) {
        const PollEntry &p = polled[k];
        SocketEntry &e = socketEntryAt(who[k].index);
        // Destroyed, or its socket replaced, while the poll ran.
        if (!e.inUse || e.generation != who[k].generation || e.socket != p.socket) continue;
        bool changed = false;
        if (p.readReady && e.readArmed) changed = onReadable(e) || changed;
        if (p.writeReady && e.writeArmed) changed = onWritable(e, p.error) || changed;
        if (!p.writeReady) changed = checkPendingConnects(e) || changed;
        if (changed && e.semaphoreIndex > 0) signals.push_back(e.semaphoreIndex);
      }
    }
    for (int32_t s : signals) hostSignalSemaphoreFromThread(s);
  }
}

}  // namespace

void wakeSocketWatcher() {
  if (!running) {
    if (!openWakePair(&wakeReadEnd, &wakeWriteEnd)) return;
    stopping = false;
    running = true;
    watcher = std::thread(watch);
  }
  wakeThroughPair(wakeWriteEnd);
}

void noteSocketEntryUsed(uint32_t index) {
  if (index + 1 > usedEntries) usedEntries = index + 1;
}

void stopSocketWatcher() {
  if (!running) return;
  {
    std::lock_guard<std::mutex> hold(socketLock());
    stopping = true;
  }
  wakeThroughPair(wakeWriteEnd);
  watcher.join();
  closeWakePair(wakeReadEnd, wakeWriteEnd);
  wakeReadEnd = wakeWriteEnd = NoSocket;
  running = false;
}
