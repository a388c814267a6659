// The host's socket entries. A handle (12 bytes in the image: the network
// stamp, the socket type, a reference) names an entry by index and
// generation, never by address, so a forged, stale or destroyed handle finds
// nothing. One lock guards every entry: the interpreter's thread and the
// watcher are the only ones that touch them.
#ifndef PLOVEX_SOCKETPLUGIN_SOCKETTABLE_H
#define PLOVEX_SOCKETPLUGIN_SOCKETTABLE_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

#include "plugins/SocketPlugin/socketsystem.h"
#include "plugins/interpreterproxy.h"

struct SocketHandle {
  uint32_t networkStamp;
  uint32_t socketType;  // 0 TCP, 1 UDP
  uint32_t reference;   // generation << IndexBits | index; 0 for none
};
static_assert(sizeof(SocketHandle) == 12, "the handle layout is fixed");

enum SocketType : uint32_t { TcpSocket = 0, UdpSocket = 1 };

// Bits 0-15 of the state word.
enum ConnectionStatus : uint32_t {
  Unconnected = 0,
  WaitingForConnection = 1,
  Connected = 2,
  OtherEndClosed = 3,
  ThisEndClosed = 4,
};
constexpr uint32_t StatusMask = 0xFFFF, WritableBit = 1u << 16, ReadableBit = 1u << 17, BoundForUdpBit = 1u << 18;
constexpr uint32_t ConnectedAndWritable = Connected | WritableBit;

// What the watcher does when the socket becomes readable or writable.
enum ReadOperation { ReadNothing = 0, ReadData = 1, ReadCloseDone = 3, ReadAcceptKeep = 4, ReadAcceptReplace = 5 };
enum WriteOperation { WriteNothing = 0, WriteReady = 1, WriteConnectDone = 2 };

struct PendingAccept {
  SystemSocket socket;
  sockaddr_in peer;
};

// Accepted connections the image has not taken yet; more are left in the
// system's queue.
constexpr size_t PendingAcceptLimit = 64;

struct SocketEntry {
  bool inUse = false;
  uint32_t generation = 0;
  SystemSocket socket = NoSocket;
  SocketType type = TcpSocket;
  uint32_t stateWord = 0;
  int32_t lastError = 0;
  int32_t semaphoreIndex = 0;
  sockaddr_in peer{};
  std::deque<PendingAccept> pending;  // oldest first
  ReadOperation readOperation = ReadNothing;
  WriteOperation writeOperation = WriteNothing;
  // Armed: the watcher polls for that side (the events of a watcher that
  // sleeps until the image wants it again).
  bool readArmed = false, writeArmed = false;
  // After a failed accept the listener rests instead of spinning.
  std::chrono::steady_clock::time_point acceptRetryAt{};
};

constexpr uint32_t SocketIndexBits = 12;
constexpr uint32_t SocketCapacity = 1u << SocketIndexBits;

// The lock over every entry, the watcher's list and the pending lists.
std::mutex &socketLock();
SocketEntry &socketEntryAt(uint32_t index);
uint32_t socketReference(uint32_t index);

// A free entry made live for the socket, or -1 when the table is full;
// under the lock.
int32_t socketEntryAdopt(SystemSocket socket, SocketType type, int32_t semaphoreIndex);
// Closes the entry's socket and pending connections and frees it; under the lock.
void socketEntryRelease(SocketEntry &entry);
// Every entry released; for the network's shutdown.
void socketEntriesReleaseAll();

// The handle at that stack depth and its live entry, or null with the
// primitive failed; the caller holds the lock.
SocketEntry *socketEntryOfHandleAt(int32_t depth, SocketHandle **handle = nullptr);

// A system error number as the image sees it: the same numbers on every host.
int32_t socketErrorCode(int systemError);

// Tells the watcher that what it polls has changed; starts it when needed.
void wakeSocketWatcher();
// The watcher looks at entries below the highest one ever used.
void noteSocketEntryUsed(uint32_t index);
// Ends the watcher thread and waits for it.
void stopSocketWatcher();

#endif
