// The few system calls the socket module makes, the same on every host:
// sockets are plain numbers, errors come back as the codes the image sees
// (the Windows Sockets numbers on every host), readiness is one poll over
// many sockets, and a wake-up socket pair interrupts that poll.
#ifndef PLOVEX_SOCKETPLUGIN_SOCKETSYSTEM_H
#define PLOVEX_SOCKETPLUGIN_SOCKETSYSTEM_H

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

typedef intptr_t SystemSocket;
constexpr SystemSocket NoSocket = -1;

// The codes the module compares with.
enum SocketErrorCode : int32_t {
  WouldBlock = 10035,
  InProgress = 10036,
  ConnectionAborted = 10053,
  ConnectionReset = 10054,
  NotConnected = 10057,
  Shutdown = 10058,
  TimedOut = 10060,
  ConnectionRefused = 10061,
};

// Starts and stops the system's socket layer; false when it cannot start.
bool startSocketSystem();
void stopSocketSystem();

// The code of the last failed call on this thread.
int32_t lastSocketError();

// A non-blocking IPv4 stream or datagram socket, not inherited by children,
// with no-delay on streams; NoSocket when the system refuses.
SystemSocket openSystemSocket(bool stream);
// Address reuse for a socket about to listen: lets a server restart while old
// connections linger, and (where the system allows it) keeps another program
// from binding the same port.
void allowAddressReuse(SystemSocket s);
void closeSystemSocket(SystemSocket s);
// Closes without lingering: the peer sees a reset.
void closeSystemSocketHard(SystemSocket s);
// The next waiting connection, non-blocking with no-delay; NoSocket with
// the error in lastSocketError().
SystemSocket acceptSystemSocket(SystemSocket listener, sockaddr_in *peer);
// The error a failed connect or an error event left on the socket.
int32_t pendingSocketError(SystemSocket s);

// Send and receive without raising a signal when the peer has gone.
long sendBytes(SystemSocket s, const uint8_t *bytes, size_t count, const sockaddr_in *to);
long receiveBytes(SystemSocket s, uint8_t *bytes, size_t count, sockaddr_in *from);

struct PollEntry {
  SystemSocket socket;
  bool readable, writable;          // asked
  bool readReady, writeReady, error;  // answered
};
// Waits until an entry is ready or timeoutMs passes (-1: no limit); false on
// a failed poll.
bool pollSockets(PollEntry *entries, size_t count, int timeoutMs);

// A pair: writing to one end makes the other readable.
bool openWakePair(SystemSocket *readEnd, SystemSocket *writeEnd);
void wakeThroughPair(SystemSocket writeEnd);
void drainWakePair(SystemSocket readEnd);
void closeWakePair(SystemSocket readEnd, SystemSocket writeEnd);

#endif
