/*
 * Keeps the fixed table of socket entries and turns the handles held by the image into live
 * entries. Adopting a socket takes the first free entry and stamps it with a new generation, which
 * the handle's reference carries beside the index. Lookup accepts a handle only if its stamp,
 * generation and type all match, and release resets the entry so that older references fail. The
 * table functions do not take the lock themselves; their callers must hold it. System error
 * numbers are also translated here.
 */
#include "plugins/SocketPlugin/sockettable.h"

#include <cerrno>
#include <cstring>

#include "plugins/SocketPlugin/socket.h"

namespace {

std::mutex lock;
SocketEntry entries[SocketCapacity];
uint32_t lastGeneration;

// Generations have 20 bits: after 1,048,575 comes 1. Zero is skipped because generation 0 with
// index 0 would make reference 0, which means none.
uint32_t nextGeneration() {
  lastGeneration = (lastGeneration + 1) & ((1u << (32 - SocketIndexBits)) - 1);
  if (lastGeneration == 0) lastGeneration = 1;
  return lastGeneration;
}

#ifndef _WIN32
// System error numbers as the image sees them on every host: the Windows
// Sockets codes, which images written for either host already know.
struct ErrorCode {
  int system;
  int32_t code;
};
const ErrorCode errorCodes[] = {
    {EINTR, 10004},        {EBADF, 10009},        {EACCES, 10013},       {EFAULT, 10014},
    {EINVAL, 10022},       {EMFILE, 10024},       {ENFILE, 10024},       {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},  {EALREADY, 10037},     {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
    {EOPNOTSUPP, 10045},   {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},     {ENETUNREACH, 10051},  {ENETRESET, 10052},    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {ENOBUFS, 10055},      {EISCONN, 10056},      {ENOTCONN, 10057},
    {EPIPE, 10058},        {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};
#endif

}  // namespace

std::mutex &socketLock() { return lock; }
SocketEntry &socketEntryAt(uint32_t index) { return entries[index]; }
// Generation 3 at index 5 gives 3 * 4096 + 5 = 12293.
uint32_t socketReference(uint32_t index) { return entries[index].generation << SocketIndexBits | index; }

// Windows reports the codes themselves.
int32_t socketErrorCode(int systemError) {
#ifndef _WIN32
  for (const ErrorCode &e : errorCodes)
    if (e.system == systemError) return e.code;
  // Unlisted numbers move above the listed codes: 200 becomes 11200.
  return systemError == 0 ? 0 : 11000 + systemError;
#else
  return systemError;
#endif
}

int32_t socketEntryAdopt(SystemSocket socket, SocketType type, int32_t semaphoreIndex) {
  for (uint32_t index = 0; index < SocketCapacity; index++) {
    SocketEntry &e = entries[index];
    if (e.inUse) continue;
    e = SocketEntry{};
    e.inUse = true;
    e.generation = nextGeneration();
    e.socket = socket;
    e.type = type;
    e.semaphoreIndex = semaphoreIndex;
    e.peer.sin_family = AF_INET;
    // Without this the watcher's scan could stop short of the entry.
    noteSocketEntryUsed(index);
    return static_cast<int32_t>(index);
  }
  // The socket is left open and still belongs to the caller.
  return -1;
}

void socketEntryRelease(SocketEntry &entry) {
  if (entry.socket != NoSocket) closeSystemSocketHard(entry.socket);
  for (const PendingAccept &p : entry.pending) closeSystemSocketHard(p.socket);
  entry = SocketEntry{};
}

void socketEntriesReleaseAll() {
  for (SocketEntry &e : entries)
    if (e.inUse) socketEntryRelease(e);
}

SocketEntry *socketEntryOfHandleAt(int32_t depth, SocketHandle **handleOut) {
  const InterpreterProxy &p = *socketProxy;
  ProxyOop object = p.stackAt(depth);
  bool plainBytes = p.isWordOrByteFormat(object) && !p.isWordFormat(object);
  if (!plainBytes || p.slotCountOf(object) != static_cast<int32_t>(sizeof(SocketHandle))) {
    p.primFail();
    return nullptr;
  }
  auto *handle = static_cast<SocketHandle *>(p.indexedFieldsPointerOf(object));
  SocketHandle h;
  std::memcpy(&h, handle, sizeof h);
  // The reverse of socketReference: 12293 gives index 5 and generation 3. The mask keeps the index
  // inside the table whatever bits the image supplies.
  uint32_t index = h.reference & (SocketCapacity - 1), generation = h.reference >> SocketIndexBits;
  SocketEntry &e = entries[index];
  if (h.networkStamp == 0 || h.networkStamp != networkStamp() || h.reference == 0 || !e.inUse ||
      e.generation != generation || e.type != h.socketType) {
    p.primFail();
    return nullptr;
  }
  if (handleOut) *handleOut = handle;
  return &e;
}
