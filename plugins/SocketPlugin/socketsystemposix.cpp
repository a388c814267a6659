// The socket module's system calls on POSIX systems.
#ifndef _WIN32
#include <fcntl.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "plugins/SocketPlugin/socketsystem.h"
#include "plugins/SocketPlugin/sockettable.h"

namespace {

int fdOf(SystemSocket s) { return static_cast<int>(s); }

void setNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

bool startSocketSystem() {
  // A peer that closes while we write must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

void stopSocketSystem() {}

// Ask right after the failing call, because a later system call may overwrite errno.
int32_t lastSocketError() { return socketErrorCode(errno); }

SystemSocket openSystemSocket(bool stream) {
  // The flags are part of the creating call, so there is no moment when the descriptor is blocking
  // or could leak into a program started by another thread.
  int fd = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return NoSocket;
  if (stream) setNoDelay(fd);
  return fd;
}

void allowAddressReuse(SystemSocket s) {
  int one = 1;
  setsockopt(fdOf(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

void closeSystemSocket(SystemSocket s) { close(fdOf(s)); }

void closeSystemSocketHard(SystemSocket s) {
  // Linger on with a time of zero makes close drop unsent data and reset a stream connection
  // instead of closing it in order.
  linger noLinger{1, 0};
  setsockopt(fdOf(s), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
  close(fdOf(s));
}

SystemSocket acceptSystemSocket(SystemSocket listener, sockaddr_in *peer) {
  socklen_t length = sizeof *peer;
  // On Linux the new descriptor does not take these flags over from the listener, so they are
  // asked for here.
  int fd = accept4(fdOf(listener), reinterpret_cast<sockaddr *>(peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return NoSocket;
  setNoDelay(fd);
  return fd;
}

int32_t pendingSocketError(SystemSocket s) {
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it: a second call finds 0 unless a new error has come up.
  if (getsockopt(fdOf(s), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  return socketErrorCode(error);
}

long sendBytes(SystemSocket s, const uint8_t *bytes, size_t count, const sockaddr_in *to) {
  if (to) return sendto(fdOf(s), bytes, count, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(to), sizeof *to);
  return send(fdOf(s), bytes, count, MSG_NOSIGNAL);
}

long receiveBytes(SystemSocket s, uint8_t *bytes, size_t count, sockaddr_in *from) {
  if (!from) return recv(fdOf(s), bytes, count, 0);
  socklen_t length = sizeof *from;
  return recvfrom(fdOf(s), bytes, count, 0, reinterpret_cast<sockaddr *>(from), &length);
}

bool pollSockets(PollEntry *entries, size_t count, int timeoutMs) {
  // Kept between calls to save allocations, and one per thread so that concurrent polls cannot mix
  // their lists.
  static thread_local std::vector<pollfd> fds;
  fds.resize(count);
  for (size_t i = 0; i < count; i++)
    fds[i] = pollfd{fdOf(entries[i].socket),
                    static_cast<short>((entries[i].readable ? POLLIN : 0) | (entries[i].writable ? POLLOUT : 0)), 0};
  int ready = poll(fds.data(), fds.size(), timeoutMs);
  for (size_t i = 0; i < count; i++) {
    short r = ready > 0 ? fds[i].revents : 0;
    // A descriptor that is not open, such as one closed while the watcher polls without the lock,
    // is answered as not ready.
    if (r & POLLNVAL) r = 0;
    // Hang-up and error arrive unasked and count for both sides: POLLHUP alone gives readReady and
    // writeReady but not error. A caller must therefore check which side it wanted.
    entries[i].readReady = r & (POLLIN | POLLHUP | POLLERR);
    entries[i].writeReady = r & (POLLOUT | POLLHUP | POLLERR);
    entries[i].error = r & POLLERR;
  }
  // An interrupted wait counts as a good poll with nothing ready.
  return ready >= 0 || errno == EINTR;
}

bool openWakePair(SystemSocket *readEnd, SystemSocket *writeEnd) {
  int ends[2];
  // Non-blocking at both ends: draining stops at an empty pipe, and a wake-up never waits on a
  // full one.
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  *readEnd = ends[0], *writeEnd = ends[1];
  return true;
}

void wakeThroughPair(SystemSocket writeEnd) {
  // A full pipe already holds a wake-up.
  ssize_t written = write(fdOf(writeEnd), "w", 1);
  (void)written;
}

void drainWakePair(SystemSocket readEnd) {
  char bytes[64];
  while (read(fdOf(readEnd), bytes, sizeof bytes) > 0) {
  }
}

void closeWakePair(SystemSocket readEnd, SystemSocket writeEnd) {
  close(fdOf(readEnd));
  close(fdOf(writeEnd));
}

#endif
