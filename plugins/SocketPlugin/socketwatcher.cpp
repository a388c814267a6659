// The one watcher thread: it polls every socket whose entry is armed for
// reading or writing, does what the entry's operation says when the socket
// is ready (takes the state word on, accepts, completes a connect), disarms
// the side that fired unless it should go on, and signals the socket's
// semaphore. A pipe wakes it when the image changes what it waits for. It
// never touches the image's memory.
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "host/hostinterface.h"
#include "plugins/SocketPlugin/sockettable.h"

namespace {

using Clock = std::chrono::steady_clock;

std::thread watcher;
bool running = false, stopping = false;
int wakePipe[2] = {-1, -1};
// Entries at and above this index have never been used.
uint32_t usedEntries = 0;

constexpr auto AcceptRest = std::chrono::milliseconds(100);

void setStatus(SocketEntry &e, uint32_t status) { e.stateWord = (e.stateWord & ~StatusMask) | status; }

int acceptOne(int listener, sockaddr_in *peer) {
  socklen_t length = sizeof *peer;
  int fd = accept4(listener, reinterpret_cast<sockaddr *>(peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

// A failed accept: kept in lastError; the listener rests a while when the
// system is out of descriptors or memory, so that it does not spin.
void acceptFailed(SocketEntry &e, int error) {
  e.lastError = socketErrorCode(error);
  if (error != ECONNABORTED && error != EINTR && error != EPROTO) e.acceptRetryAt = Clock::now() + AcceptRest;
}

bool acceptIntoPending(SocketEntry &e) {
  bool changed = false;
  while (e.pending.size() < PendingAcceptLimit) {
    PendingAccept p{};
    p.fd = acceptOne(e.fd, &p.peer);
    if (p.fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      acceptFailed(e, errno);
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
  int fd = acceptOne(e.fd, &peer);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    acceptFailed(e, errno);
    return true;
  }
  closeHard(e.fd);
  e.fd = fd;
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

int pendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  return error;
}

bool onWritable(SocketEntry &e, short revents) {
  e.writeArmed = false;
  int error = (revents & POLLERR) ? pendingError(e.fd) : 0;
  if (e.writeOperation == WriteConnectDone) {
    if (error == 0) error = pendingError(e.fd);
    if (error != 0) {
      e.stateWord = Unconnected;
      e.lastError = socketErrorCode(error);
      e.writeOperation = WriteNothing;
      return true;
    }
    e.stateWord = ConnectedAndWritable;
    e.readOperation = ReadData;
    e.readArmed = true;
    e.writeOperation = WriteReady;
    return true;
  }
  if (e.writeOperation == WriteReady) {
    if (error != 0) {
      // A sender waiting for room must learn that none will come.
      e.lastError = socketErrorCode(error);
      e.writeOperation = WriteNothing;
      if (e.type == TcpSocket) e.stateWord = OtherEndClosed;
    } else {
      e.stateWord |= WritableBit;
    }
    return true;
  }
  return false;
}

struct Watched {
  uint32_t index, generation;
};

// What to poll, under the lock; the poll time-out in ms (-1: none).
int gather(std::vector<pollfd> *fds, std::vector<Watched> *who) {
  fds->assign(1, pollfd{wakePipe[0], POLLIN, 0});
  who->assign(1, Watched{0, 0});
  int timeout = -1;
  Clock::time_point now = Clock::now();
  for (uint32_t i = 0; i < usedEntries; i++) {
    SocketEntry &e = socketEntryAt(i);
    if (!e.inUse || e.fd < 0) continue;
    short events = 0;
    if (e.readArmed) {
      if (e.acceptRetryAt > now) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(e.acceptRetryAt - now).count() + 1;
        timeout = timeout < 0 ? static_cast<int>(wait) : std::min(timeout, static_cast<int>(wait));
      } else {
        events |= POLLIN;
      }
    }
    if (e.writeArmed) events |= POLLOUT;
    if (events == 0) continue;
    fds->push_back(pollfd{e.fd, events, 0});
    who->push_back(Watched{i, e.generation});
  }
  return timeout;
}

void drainWakePipe() {
  char bytes[64];
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

void watch() {
  std::vector<pollfd> fds;
  std::vector<Watched> who;
  std::vector<int32_t> signals;
  for (;;) {
    int timeout;
    {
      std::lock_guard<std::mutex> hold(socketLock());
      if (stopping) return;
      timeout = gather(&fds, &who);
    }
    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (fds[0].revents) drainWakePipe();
    signals.clear();
    {
      std::lock_guard<std::mutex> hold(socketLock());
      if (stopping) return;
      for (size_t k = 1; k < fds.size(); k++) {
        short revents = fds[k].revents;
        if (revents == 0 || (revents & POLLNVAL)) continue;
        SocketEntry &e = socketEntryAt(who[k].index);
        // Destroyed, or its socket replaced, while the poll ran.
        if (!e.inUse || e.generation != who[k].generation || e.fd != fds[k].fd) continue;
        bool changed = false;
        if ((revents & (POLLIN | POLLHUP | POLLERR)) && e.readArmed) changed = onReadable(e) || changed;
        if ((revents & (POLLOUT | POLLHUP | POLLERR)) && e.writeArmed) changed = onWritable(e, revents) || changed;
        if (changed && e.semaphoreIndex > 0) signals.push_back(e.semaphoreIndex);
      }
    }
    for (int32_t s : signals) hostSignalSemaphoreFromThread(s);
  }
}

}  // namespace

void wakeSocketWatcher() {
  if (!running) {
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
    stopping = false;
    running = true;
    watcher = std::thread(watch);
  }
  // A full pipe already holds a wake-up.
  ssize_t written = write(wakePipe[1], "w", 1);
  (void)written;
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
  ssize_t written = write(wakePipe[1], "s", 1);
  (void)written;
  watcher.join();
  close(wakePipe[0]);
  close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
  running = false;
}
