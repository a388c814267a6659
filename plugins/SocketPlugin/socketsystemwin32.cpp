// The socket module's system calls on Windows (Windows Sockets 2). The
// wake-up pair is a datagram socket sending to itself on the loopback
// address, which the same poll can watch.
#ifdef _WIN32
#include <vector>

#include "plugins/SocketPlugin/socketsystem.h"

namespace {

// INVALID_SOCKET has all bits set, so it and NoSocket (-1) convert into each other.
SOCKET handleOf(SystemSocket s) { return static_cast<SOCKET>(s); }

void setNonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

void setNoDelay(SOCKET s) {
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
}

// Not handed to programs the VM starts.
void keepFromChildren(SOCKET s) { SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

}  // namespace

bool startSocketSystem() {
  WSADATA data;
  // WSAStartup returns its error directly. Each successful start needs its own WSACleanup, which
  // stopSocketSystem makes.
  return WSAStartup(MAKEWORD(2, 0), &data) == 0;
}

void stopSocketSystem() { WSACleanup(); }

int32_t lastSocketError() { return WSAGetLastError(); }

SystemSocket openSystemSocket(bool stream) {
  SOCKET s = socket(AF_INET, stream ? SOCK_STREAM : SOCK_DGRAM, stream ? IPPROTO_TCP : IPPROTO_UDP);
  if (s == INVALID_SOCKET) return NoSocket;
  // The socket call used here takes no flags for these settings, so they follow as separate steps
  // before the socket is handed out.
  setNonBlocking(s);
  keepFromChildren(s);
  if (stream) setNoDelay(s);
  return static_cast<SystemSocket>(s);
}

// Exclusive use: no other program can bind the port while we hold it.
void allowAddressReuse(SystemSocket s) {
  BOOL one = TRUE;
  setsockopt(handleOf(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one), sizeof one);
}

void closeSystemSocket(SystemSocket s) { closesocket(handleOf(s)); }

void closeSystemSocketHard(SystemSocket s) {
  // On, with zero seconds: closesocket discards unsent data and resets a stream connection.
  linger noLinger{1, 0};
  setsockopt(handleOf(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&noLinger), sizeof noLinger);
  closesocket(handleOf(s));
}

SystemSocket acceptSystemSocket(SystemSocket listener, sockaddr_in *peer) {
  // In and out: accept needs the room available in peer and writes back the size it used.
  int length = sizeof *peer;
  SOCKET s = accept(handleOf(listener), reinterpret_cast<sockaddr *>(peer), &length);
  if (s == INVALID_SOCKET) return NoSocket;
  setNonBlocking(s);
  keepFromChildren(s);
  setNoDelay(s);
  return static_cast<SystemSocket>(s);
}

int32_t pendingSocketError(SystemSocket s) {
  int error = 0, length = sizeof error;
  // Fetching SO_ERROR resets it, so the caller has to keep the value. If the query itself fails,
  // that failure is reported instead.
  if (getsockopt(handleOf(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0)
    error = WSAGetLastError();
  return error;
}

long sendBytes(SystemSocket s, const uint8_t *bytes, size_t count, const sockaddr_in *to) {
  // Windows Sockets takes int lengths, so a count of 3,000,000,000 is cut to 2,147,483,647. The
  // result tells the caller how much really went.
  int n = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
  const char *data = reinterpret_cast<const char *>(bytes);
  // Without an address the socket must already be connected. No signal flag is needed, since
  // Windows raises none for a closed peer.
  int sent = to ? sendto(handleOf(s), data, n, 0, reinterpret_cast<const sockaddr *>(to), sizeof *to)
                : send(handleOf(s), data, n, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

long receiveBytes(SystemSocket s, uint8_t *bytes, size_t count, sockaddr_in *from) {
  int n = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
  char *data = reinterpret_cast<char *>(bytes);
  int length = from ? sizeof *from : 0;
  int got = from ? recvfrom(handleOf(s), data, n, 0, reinterpret_cast<sockaddr *>(from), &length)
                 : recv(handleOf(s), data, n, 0);
  // A datagram larger than the buffer still delivers what fits.
  if (got == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) return n;
  // Zero is passed on as it is: on a stream it means the peer has finished sending, while -1
  // leaves the reason in lastSocketError().
  return got == SOCKET_ERROR ? -1 : got;
}

bool pollSockets(PollEntry *entries, size_t count, int timeoutMs) {
  static thread_local std::vector<WSAPOLLFD> fds;
  fds.resize(count);
  for (size_t i = 0; i < count; i++) {
    fds[i].fd = handleOf(entries[i].socket);
    // Only the two normal-data flags are requested; hang-up, error and invalid-socket flags are
    // answers that WSAPoll sets by itself.
    fds[i].events = static_cast<SHORT>((entries[i].readable ? POLLRDNORM : 0) | (entries[i].writable ? POLLWRNORM : 0));
    fds[i].revents = 0;
  }
  int ready = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  for (size_t i = 0; i < count; i++) {
    // After a time-out or a failed poll every answer becomes false, so no entry keeps one from an
    // earlier round.
    SHORT r = ready > 0 ? fds[i].revents : 0;
    if (r & POLLNVAL) r = 0;
    // A hang-up or error makes both sides ready, even one not asked for, so that whoever waits on
    // either gets to see it.
    entries[i].readReady = r & (POLLRDNORM | POLLHUP | POLLERR);
    entries[i].writeReady = r & (POLLWRNORM | POLLHUP | POLLERR);
    entries[i].error = r & POLLERR;
  }
  return ready != SOCKET_ERROR;
}

bool openWakePair(SystemSocket *readEnd, SystemSocket *writeEnd) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return false;
  // The port stays 0, so bind lets the system choose a free one. getsockname then reads the chosen
  // port into self, and connect aims the socket at its own address. The order matters: before bind
  // there is no port to connect to. Once connected, plain send reaches the socket itself, and
  // datagrams from other addresses are not delivered to it.
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof self;
  if (bind(s, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&self), &length) != 0 ||
      connect(s, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0) {
    closesocket(s);
    return false;
  }
  // Needed by drainWakePair, whose loop ends only when recv fails for lack of data instead of
  // waiting.
  setNonBlocking(s);
  keepFromChildren(s);
  *readEnd = *writeEnd = static_cast<SystemSocket>(s);
  return true;
}

void wakeThroughPair(SystemSocket writeEnd) { send(handleOf(writeEnd), "w", 1, 0); }

// Each recv takes one datagram, so ten wake-ups need ten passes; they all collapse into a single
// interruption of the poll.
void drainWakePair(SystemSocket readEnd) {
  char bytes[64];
  while (recv(handleOf(readEnd), bytes, sizeof bytes, 0) > 0) {
  }
}

// Both ends are the same socket, so it is closed once; a second close could hit a handle the
// system has since given out again.
void closeWakePair(SystemSocket readEnd, SystemSocket) { closesocket(handleOf(readEnd)); }

#endif
