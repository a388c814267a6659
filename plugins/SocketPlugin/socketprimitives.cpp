// The socket primitives. Each checks its arguments and handle under the
// lock, acts on the system socket without waiting, and arms the watcher for
// what it should report next.
#include <cstring>

#include "host/hostinterface.h"
#include "plugins/SecurityPlugin/security.h"
#include "plugins/SocketPlugin/socket.h"
#include "plugins/SocketPlugin/sockettable.h"

namespace {

// Carries out the image's socket requests on table entries shared with the watcher thread, so a
// primitive that uses an entry holds socketLock() from finding it to answering. When a system call
// would block, the primitive records that in the state word, arms a read or write operation and
// wakes the watcher. The image follows progress through the status, data-available and send-done
// primitives and then calls receive or send again. Those answer 0 when nothing moved. Create,
// connect and listen also require socket access.
const InterpreterProxy &proxy() { return *socketProxy; }

using Hold = std::lock_guard<std::mutex>;

// Keeps the flag bits outside StatusMask. Where the flags must go too, callers assign stateWord as
// a whole.
void setStatus(SocketEntry &e, uint32_t status) { e.stateWord = (e.stateWord & ~StatusMask) | status; }

// Call with the lock held, since the watcher shares these fields. An entry has room for one read
// operation, so this replaces the one armed before.
void armRead(SocketEntry &e, ReadOperation operation) {
  e.readOperation = operation;
  e.readArmed = true;
  wakeSocketWatcher();
}

void armWrite(SocketEntry &e, WriteOperation operation) {
  e.writeOperation = operation;
  e.writeArmed = true;
  wakeSocketWatcher();
}

// Does not wake the watcher; the caller does that once the socket is closed.
void disarm(SocketEntry &e) {
  e.readOperation = ReadNothing;
  e.writeOperation = WriteNothing;
  e.readArmed = e.writeArmed = false;
}

bool socketAccessAllowed() {
  if (hasSocketAccess()) return true;
  proxy().primFail();
  return false;
}

// A SmallInteger argument in range, else the primitive fails.
bool integerAt(int32_t depth, int32_t low, int32_t high, int32_t *value) {
  *value = proxy().stackSmallIntAt(depth);
  if (proxy().primFailed()) return false;
  if (*value < low || *value > high) {
    proxy().primFail();
    return false;
  }
  return true;
}

// The port must already lie in 0..65535, as integerAt ensures for the callers, or the cast would
// cut it.
sockaddr_in inetAddress(uint32_t hostOrder, int32_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(hostOrder);
  return a;
}

// A new entry for the socket and its handle as the answer; the socket is
// closed when either cannot be made. Under the lock.
void answerNewSocket(SystemSocket socket, SocketType type, int32_t semaphoreIndex, uint32_t stateWord, const sockaddr_in *peer) {
  // From here on the entry owns the socket. If no entry is free the socket is closed directly; a
  // later failure releases the entry instead.
  int32_t index = socketEntryAdopt(socket, type, semaphoreIndex);
  if (index < 0) {
    closeSystemSocket(socket);
    return proxy().primFail();
  }
  ProxyOop handle = proxy().instantiateClassSized(proxy().byteArrayClass(), sizeof(SocketHandle));
  if (proxy().primFailed()) {
    socketEntryRelease(socketEntryAt(static_cast<uint32_t>(index)));
    return;
  }
  SocketEntry &e = socketEntryAt(static_cast<uint32_t>(index));
  e.stateWord = stateWord;
  if (peer) e.peer = *peer;
  // The image keeps a copy of these bytes. Stamp, type and reference together let later primitives
  // find the entry and reject a handle from an earlier network start.
  SocketHandle h{networkStamp(), type, socketReference(static_cast<uint32_t>(index))};
  std::memcpy(proxy().dataPointerOf(handle), &h, sizeof h);
  // A connection or a datagram socket is watched for data from the start.
  if (stateWord & WritableBit) armRead(e, ReadData);
  socketAnswer(handle);
}

// The elements a receive or send moves: bytes or words of the array from
// startIndex, count of them; else the primitive fails.
struct Span {
  // Pointer and size are in bytes whatever the array's format; elementSize, 4 or 1, turns the
  // bytes moved back into the elements the image counts.
  uint8_t *bytes;
  size_t size;
  int32_t elementSize;
};

bool spanAt(Span *span) {
  ProxyOop array = proxy().stackAt(2);
  int32_t start = proxy().stackSmallIntAt(1), count = proxy().stackSmallIntAt(0);
  if (proxy().primFailed()) return false;
  if (!proxy().isWordOrByteFormat(array)) {
    proxy().primFail();
    return false;
  }
  int32_t elementSize = proxy().isWordFormat(array) ? 4 : 1;
  int64_t elements = proxy().slotCountOf(array);
  // Summed in 64 bits so that a large start and count cannot wrap. In an array of 10, start 4 with
  // count 7 ends at element 10 and passes, while count 8 fails. Count 0 passes with a start of up
  // to 11.
  if (start < 1 || count < 0 || int64_t(start) + count - 1 > elements) {
    proxy().primFail();
    return false;
  }
  auto *first = static_cast<uint8_t *>(proxy().dataPointerOf(array));
  *span = Span{first + size_t(start - 1) * elementSize, size_t(count) * elementSize, elementSize};
  return true;
}

// Errors after which a TCP stream cannot go on; send and receive then mark the socket
// OtherEndClosed and do not arm it again.
bool connectionEnded(int32_t error) {
  return error == ConnectionReset || error == ConnectionAborted || error == TimedOut || error == Shutdown;
}

void answerSmall(int32_t value) { socketAnswer(proxy().smallIntFor(value)); }

// The entry of the socket argument (depth 0 unless said) under the lock, or null.
#define WITH_SOCKET(argCount, depth)                   \
  if (!socketArgumentsAre(argCount)) return;           \
  Hold hold(socketLock());                             \
  SocketEntry *entry = socketEntryOfHandleAt(depth);   \
  if (!entry) return;                                  \
  SocketEntry &e = *entry

}  // namespace

void primitiveSocketCreate() {
  if (!socketArgumentsAre(5)) return;
  int32_t type, semaphoreIndex;
  if (!integerAt(3, 0, 1, &type) || !integerAt(0, 0, 0x3FFFFFFF, &semaphoreIndex)) return;
  // Read only so that a value that is no SmallInteger fails the primitive; the values themselves
  // are not used.
  proxy().stackSmallIntAt(4), proxy().stackSmallIntAt(2), proxy().stackSmallIntAt(1);
  if (proxy().primFailed() || networkStamp() == 0 || !socketAccessAllowed()) return proxy().primFail();
  SocketType t = static_cast<SocketType>(type);
  // Opened before the lock is taken, which only the table needs.
  SystemSocket socket = openSystemSocket(t == TcpSocket);
  if (socket == NoSocket) return proxy().primFail();
  Hold hold(socketLock());
  // A datagram socket has no connection to wait for, so it starts as connected and writable, and
  // that also gets it watched for data.
  answerNewSocket(socket, t, semaphoreIndex, t == UdpSocket ? ConnectedAndWritable : Unconnected, nullptr);
}

void primitiveSocketCreate3Semaphores() { proxy().primFail(); }
void primitiveSocketAccept3Semaphores() { proxy().primFail(); }

// The oldest waiting connection becomes a socket of its own.
void primitiveSocketAccept() {
  int32_t semaphoreIndex;
  // Takes the lock until the primitive returns and binds e to the entry of the listening socket.
  WITH_SOCKET(4, 3);
  if (!integerAt(0, 0, 0x3FFFFFFF, &semaphoreIndex)) return;
  proxy().stackSmallIntAt(2), proxy().stackSmallIntAt(1);
  // Tested before the connection leaves the queue, so that a bad argument does not lose it.
  if (proxy().primFailed() || e.pending.empty()) return proxy().primFail();
  PendingAccept p = e.pending.front();
  e.pending.pop_front();
  // Once the last connection is taken the listener goes back to waiting; with others still queued
  // its status stays.
  if (e.pending.empty()) setStatus(e, WaitingForConnection);
  // A listener with a backlog is armed again so that it goes on taking connections.
  if (e.readOperation == ReadAcceptKeep) armRead(e, ReadAcceptKeep);
  // p is a copy, so its peer address is still there although the queue's element is gone.
  answerNewSocket(p.socket, e.type, semaphoreIndex, ConnectedAndWritable, &p.peer);
}

void primitiveSocketConnectToPort() {
  uint32_t address;
  int32_t port;
  WITH_SOCKET(3, 2);
  if (!socketAddressAt(1, &address) || !integerAt(0, 0, 65535, &port) || !socketAccessAllowed()) return;
  if (e.socket == NoSocket) return proxy().primFail();
  sockaddr_in to = inetAddress(address, port);
  if (e.type == UdpSocket) {
    // No system connect is made: the address is only stored, and each send passes it along.
    e.peer = to;
    return socketAnswerReceiver();
  }
  // On a non-blocking socket, InProgress or WouldBlock means the connect is under way, not that it
  // failed. The error is fetched at once, before another call can replace it.
  int32_t error = connect(e.socket, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 ? 0 : lastSocketError();
  if (error == 0) {
    e.peer = to;
    e.stateWord = ConnectedAndWritable;
    armRead(e, ReadData);
  } else if (error == InProgress || error == WouldBlock) {
    e.peer = to;
    setStatus(e, WaitingForConnection);
    // The outcome of a pending connect shows on the write side of the socket, hence a write
    // operation.
    armWrite(e, WriteConnectDone);
  } else if (error == ConnectionRefused) {
    // Refused before the call returned: the end a watched connect reaches.
    e.peer = to;
    e.stateWord = Unconnected;
    e.lastError = error;
    // The primitive itself succeeds, so the image learns of the refusal from the status, the error
    // and this signal.
    if (e.semaphoreIndex > 0) hostSignalSemaphoreFromThread(e.semaphoreIndex);
  } else {
    return proxy().primFail();
  }
  socketAnswerReceiver();
}

namespace {

// Listening on every local address; backlog 0 takes the first connection
// into the socket itself.
void listenOn(SocketEntry &e, int32_t port, int32_t backlog) {
  if (e.socket == NoSocket) return proxy().primFail();
  sockaddr_in any = inetAddress(INADDR_ANY, port);
  // Has to precede bind, which is where address reuse takes effect.
  allowAddressReuse(e.socket);
  if (bind(e.socket, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
    // Kept for primitiveSocketError, as the failing primitive gives the image no reason.
    e.lastError = lastSocketError();
    return proxy().primFail();
  }
  if (e.type == UdpSocket) {
    // Datagrams need neither listen nor accept, so a bound socket is ready at once.
    e.stateWord = ConnectedAndWritable | BoundForUdpBit;
    return socketAnswerReceiver();
  }
  // Backlog 0 still asks the system for a queue of 1 and arms ReadAcceptReplace; backlog 5 asks
  // for 5 and arms ReadAcceptKeep.
  if (listen(e.socket, backlog > 0 ? backlog : 1) != 0) {
    e.lastError = lastSocketError();
    return proxy().primFail();
  }
  setStatus(e, WaitingForConnection);
  armRead(e, backlog > 0 ? ReadAcceptKeep : ReadAcceptReplace);
  socketAnswerReceiver();
}

// The socket is the deepest argument. With 2 arguments it is at depth 1 and the port at 0; with 3
// they are at 2 and 1, and the backlog, at least 1, is at 0.
void listenWithArguments(int32_t argCount) {
  int32_t port, backlog = 0;
  WITH_SOCKET(argCount, argCount - 1);
  if (!integerAt(argCount - 2, 0, 65535, &port)) return;
  if (argCount == 3 && !integerAt(0, 1, 0x3FFFFFFF, &backlog)) return;
  if (!socketAccessAllowed()) return;
  listenOn(e, port, backlog);
}

}  // namespace

void primitiveSocketListenOnPort() { listenWithArguments(2); }
void primitiveSocketListenOnPortBacklog() { listenWithArguments(3); }
void primitiveSocketListenWithOrWithoutBacklog() {
  // A count other than 2 is taken as 3, so that the argument check refuses 0, 1 or 4.
  listenWithArguments(proxy().currentArgCount() == 2 ? 2 : 3);
}

void primitiveSocketConnectionStatus() {
  WITH_SOCKET(1, 0);
  answerSmall(static_cast<int32_t>(e.stateWord & StatusMask));
}

void primitiveSocketError() {
  WITH_SOCKET(1, 0);
  answerSmall(e.lastError);
}

void primitiveSocketReceiveDataAvailable() {
  WITH_SOCKET(1, 0);
  // Answered from the state word without asking the system. A successful receive leaves the flag
  // set, so true can still be followed by a receive that answers 0 and clears it.
  bool ready = (e.stateWord & StatusMask) == Connected && (e.stateWord & ReadableBit);
  socketAnswer(ready ? proxy().trueValue() : proxy().falseValue());
}

void primitiveSocketSendDone() {
  WITH_SOCKET(1, 0);
  // Stays true after a send that moved bytes and turns false once a send would block.
  bool ready = (e.stateWord & StatusMask) == Connected && (e.stateWord & WritableBit);
  socketAnswer(ready ? proxy().trueValue() : proxy().falseValue());
}

void primitiveSocketReceiveDataBufCount() {
  Span span;
  WITH_SOCKET(4, 3);
  if (!spanAt(&span)) return;
  // An empty span must not reach the system: a TCP receive of 0 bytes would look like the other
  // end closing.
  if (span.size == 0 || e.socket == NoSocket) return answerSmall(0);
  sockaddr_in from{};
  long got = receiveBytes(e.socket, span.bytes, span.size, e.type == UdpSocket ? &from : nullptr);
  int32_t error = got < 0 ? lastSocketError() : 0;
  // An empty datagram is a datagram: the sender is kept, nothing ends.
  if (e.type == UdpSocket && got >= 0) e.peer = from;
  // The answer is in elements: 8 bytes received into a word array answer 2.
  if (got > 0) return answerSmall(static_cast<int32_t>(got / span.elementSize));
  if (got == 0) {
    // Zero bytes on a stream mean that the peer has closed its side. Assigning the whole word also
    // drops the readable and writable flags.
    if (e.type == TcpSocket) e.stateWord = OtherEndClosed;
    return answerSmall(0);
  }
  if (error == WouldBlock) {
    // Clearing the flag and arming the read belong together: without the second, nothing would
    // report the next data.
    e.stateWord &= ~ReadableBit;
    armRead(e, ReadData);
  } else if (e.type == TcpSocket && connectionEnded(error)) {
    e.lastError = error;
    e.stateWord = OtherEndClosed;
  } else {
    // A datagram socket hears of an unreachable peer this way; it goes on.
    e.lastError = error;
    e.stateWord &= ~ReadableBit;
    armRead(e, ReadData);
  }
  answerSmall(0);
}

void primitiveSocketSendDataBufCount() {
  Span span;
  WITH_SOCKET(4, 3);
  if (!spanAt(&span)) return;
  if (span.size == 0 || e.socket == NoSocket) return answerSmall(0);
  long sent = sendBytes(e.socket, span.bytes, span.size, e.type == UdpSocket ? &e.peer : nullptr);
  if (sent > 0) return answerSmall(static_cast<int32_t>(sent / span.elementSize));
  // A send of 0 bytes sets no error code to fetch, so it is treated as a full buffer.
  int32_t error = sent < 0 ? lastSocketError() : WouldBlock;
  if (error == WouldBlock) {
    // Send-done answers false from here until the watcher finds room again.
    e.stateWord &= ~WritableBit;
    armWrite(e, WriteReady);
  } else if (e.type == TcpSocket && connectionEnded(error)) {
    e.lastError = error;
    e.stateWord = OtherEndClosed;
  } else {
    // The state word is left alone, so a datagram socket can try the next send.
    e.lastError = error;
  }
  answerSmall(0);
}

void primitiveSocketReceiveUDPDataBufCount() { proxy().primFail(); }
void primitiveSocketSendUDPDataBufCount() { proxy().primFail(); }
void primitiveSocketSetOptions() { proxy().primFail(); }
void primitiveSocketGetOptions() { proxy().primFail(); }

namespace {

// The socket's own or its peer's address, host order; 0 when unknown.
sockaddr_in boundAddress(const SocketEntry &e, bool local) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  // Connect only stored this peer, so the system could not name it. Receiving replaces it, which
  // makes it the last sender after a datagram arrives.
  if (!local && e.type == UdpSocket) return e.peer;
  if (e.socket == NoSocket) return a;
  int status = local ? getsockname(e.socket, reinterpret_cast<sockaddr *>(&a), &length)
                     : getpeername(e.socket, reinterpret_cast<sockaddr *>(&a), &length);
  // Resets whatever a failed call left, so callers answer address 0 and port 0.
  if (status != 0) a = sockaddr_in{};
  return a;
}

}  // namespace

void primitiveSocketLocalAddress() {
  WITH_SOCKET(1, 0);
  ProxyOop address = socketAddressObject(ntohl(boundAddress(e, true).sin_addr.s_addr));
  if (!proxy().primFailed()) socketAnswer(address);
}

void primitiveSocketLocalPort() {
  WITH_SOCKET(1, 0);
  answerSmall(ntohs(boundAddress(e, true).sin_port));
}

void primitiveSocketRemoteAddress() {
  WITH_SOCKET(1, 0);
  ProxyOop address = socketAddressObject(ntohl(boundAddress(e, false).sin_addr.s_addr));
  if (!proxy().primFailed()) socketAnswer(address);
}

void primitiveSocketRemotePort() {
  WITH_SOCKET(1, 0);
  answerSmall(ntohs(boundAddress(e, false).sin_port));
}

// A graceful close: the system socket goes at once (so nothing can close it
// twice) and so do the connections not yet accepted.
void primitiveSocketCloseConnection() {
  WITH_SOCKET(1, 0);
  disarm(e);
  if (e.socket != NoSocket) closeSystemSocket(e.socket);
  // The entry itself stays, so the handle remains usable until destroy; sends and receives on it
  // answer 0.
  e.socket = NoSocket;
  e.stateWord = Unconnected;
  for (const PendingAccept &p : e.pending) closeSystemSocketHard(p.socket);
  e.pending.clear();
  wakeSocketWatcher();
  socketAnswerReceiver();
}

void primitiveSocketAbortConnection() {
  WITH_SOCKET(1, 0);
  disarm(e);
  // Uses the hard close where primitiveSocketCloseConnection uses the graceful one.
  if (e.socket != NoSocket) closeSystemSocketHard(e.socket);
  e.socket = NoSocket;
  e.stateWord = Unconnected;
  wakeSocketWatcher();
  socketAnswerReceiver();
}

void primitiveSocketDestroy() {
  SocketHandle *handle;
  if (!socketArgumentsAre(1)) return;
  Hold hold(socketLock());
  SocketEntry *entry = socketEntryOfHandleAt(0, &handle);
  if (!entry) return;
  socketEntryRelease(*entry);
  uint32_t none = 0;
  // handle points at the image's own object; zeroing its reference there keeps it from naming the
  // released entry. The copy goes through memcpy because those bytes need not be aligned.
  std::memcpy(&handle->reference, &none, sizeof none);
  wakeSocketWatcher();
  socketAnswerReceiver();
}

void primitiveHasSocketAccess() {
  if (!socketArgumentsAre(0)) return;
  socketAnswer(hasSocketAccess() ? proxy().trueValue() : proxy().falseValue());
}

void primitiveDisableSocketAccess() {
  if (!socketArgumentsAre(0)) return;
  // Sockets already open are not closed here; create, connect and listen are refused once
  // hasSocketAccess() is false.
  disableSocketAccess();
  socketAnswerReceiver();
}
