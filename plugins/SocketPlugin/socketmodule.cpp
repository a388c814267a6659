// The socket module's entry points, the network's stamp and its start and
// end.
#include <cstring>
#include <mutex>

#include "plugins/SocketPlugin/socket.h"
#include "plugins/SocketPlugin/socketsystem.h"
#include "plugins/SocketPlugin/sockettable.h"

// Keeps the interpreter pointer and the network stamp that the other socket code relies on, and
// offers it helpers for checking arguments, answering and converting addresses.
// socketSetInterpreter must come first, as the helpers go through its pointer. The network then
// counts as running from primitiveInitializeNetwork until shutdownNetwork, which is while the
// stamp is not 0.
const InterpreterProxy *socketProxy;

namespace {

uint32_t stamp, previousStamp;
int32_t resolverSemaphoreIndex;

}  // namespace

uint32_t networkStamp() { return stamp; }
int32_t networkResolverSemaphore() { return resolverSemaphoreIndex; }

void socketAnswer(ProxyOop answer) { socketProxy->stackDropThenPush(socketProxy->currentArgCount() + 1, answer); }
void socketAnswerReceiver() { socketProxy->stackDrop(socketProxy->currentArgCount()); }

bool socketArgumentsAre(int32_t count) {
  if (socketProxy->currentArgCount() == count) return true;
  socketProxy->primFail();
  return false;
}

bool socketAddressAt(int32_t depth, uint32_t *address) {
  ProxyOop object = socketProxy->stackAt(depth);
  if (!socketProxy->isByteFormat(object) || socketProxy->dataByteSizeOf(object) != 4) {
    socketProxy->primFail();
    return false;
  }
  // The first byte is the most significant: 127, 0, 0, 1 becomes 0x7F000001.
  const auto *b = static_cast<const uint8_t *>(socketProxy->dataPointerOf(object));
  *address = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  return true;
}

ProxyOop socketAddressObject(uint32_t hostOrder) {
  ProxyOop bytes = socketProxy->instantiateClassSized(socketProxy->byteArrayClass(), 4);
  // This 0 is no object; callers must test primFailed before they answer it.
  if (socketProxy->primFailed()) return 0;
  auto *b = static_cast<uint8_t *>(socketProxy->dataPointerOf(bytes));
  b[0] = uint8_t(hostOrder >> 24), b[1] = uint8_t(hostOrder >> 16), b[2] = uint8_t(hostOrder >> 8), b[3] = uint8_t(hostOrder);
  return bytes;
}

int32_t socketSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  socketProxy = proxy;
  return 1;
}

const char *socketModuleName() { return "SocketPlugin 22 January 2002 (i)"; }

int32_t socketInitialiseModule() {
  stamp = 0;
  return 1;
}

int32_t socketShutdownModule() {
  shutdownNetwork();
  return 1;
}

int32_t socketModuleUnloaded(const char *) { return 1; }

// The stamp differs from the last one even when the clock has not moved, so
// that a handle of an earlier start of the network finds nothing.
void primitiveInitializeNetwork() {
  if (!socketArgumentsAre(1)) return;
  int32_t semaphoreIndex = socketProxy->stackSmallIntAt(0);
  if (socketProxy->primFailed()) return;
  // On a running network only the semaphore is replaced; the stamp stays, and with it the handles
  // given out.
  if (stamp == 0) {
    if (!startSocketSystem()) return socketProxy->primFail();
    uint32_t now = socketProxy->millisecondClock();
    // With a previous stamp of 5000 and the clock still at 5000, the new stamp is 5001. A 0
    // becomes 1 below, because 0 means not started.
    if (now == previousStamp) now++;
    stamp = now ? now : 1;
    previousStamp = stamp;
  }
  resolverSemaphoreIndex = semaphoreIndex;
  socketAnswerReceiver();
}

void shutdownNetwork() {
  if (stamp == 0) return;
  // The watcher ends before the entries are released, so it is not polling sockets while they are
  // closed. The socket system stops last, as closing still needs it.
  stopSocketWatcher();
  {
    std::lock_guard<std::mutex> hold(socketLock());
    socketEntriesReleaseAll();
  }
  abandonLookups();
  stopSocketSystem();
  stamp = 0;
}
