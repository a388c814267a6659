// The socket and resolver primitives on arguments built from arbitrary
// bytes: handles live, forged (a bit flipped), stale (of an earlier start of
// the network in the same input), destroyed, short, long or of the wrong
// kind; ports, backlogs and semaphore indexes at and past their edges;
// buffers of every format with starts and counts around their ends. The
// primitives must stay inside every object (ASan watches, with guards after
// the buffers), leave the stack as the interpreter expects, and shut down
// with no descriptor left. Nothing leaves the machine: connections go to
// 127.0.0.0/8, listeners take port 0, and lookups ask only for localhost and
// 127.0.0.1, which the hosts file answers.
#include <algorithm>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include "fuzz/fuzzinput.h"
#include "interpreter/frames.h"
#include "interpreter/scheduler.h"

namespace {

const char Module[] = "SocketPlugin";
constexpr int32_t SemaphoreCount = 6;

// What the arguments of each function are, in order after the receiver.
enum Kind { Handle, Int, Port, Address, LookupAddress, Buffer, Name };

struct Function {
  const char *name;
  std::vector<Kind> arguments;
};

const Function Functions[] = {
    {"primitiveSocketCreate", {Int, Int, Int, Int, Int}},
    {"primitiveSocketAccept", {Handle, Int, Int, Int}},
    {"primitiveSocketConnectToPort", {Handle, Address, Port}},
    {"primitiveSocketListenOnPort", {Handle, Port}},
    {"primitiveSocketListenOnPortBacklog", {Handle, Port, Int}},
    {"primitiveSocketListenWithOrWithoutBacklog", {Handle, Port, Int}},
    {"primitiveSocketConnectionStatus", {Handle}},
    {"primitiveSocketError", {Handle}},
    {"primitiveSocketReceiveDataAvailable", {Handle}},
    {"primitiveSocketSendDone", {Handle}},
    {"primitiveSocketReceiveDataBufCount", {Handle, Buffer, Int, Int}},
    {"primitiveSocketSendDataBufCount", {Handle, Buffer, Int, Int}},
    {"primitiveSocketLocalAddress", {Handle}},
    {"primitiveSocketLocalPort", {Handle}},
    {"primitiveSocketRemoteAddress", {Handle}},
    {"primitiveSocketRemotePort", {Handle}},
    {"primitiveSocketCloseConnection", {Handle}},
    {"primitiveSocketAbortConnection", {Handle}},
    {"primitiveSocketDestroy", {Handle}},
    {"primitiveResolverStatus", {}},
    {"primitiveResolverStartNameLookup", {Name}},
    {"primitiveResolverStartAddressLookup", {LookupAddress}},
    {"primitiveResolverNameLookupResult", {}},
    {"primitiveResolverAddressLookupResult", {}},
    {"primitiveResolverError", {}},
    {"primitiveResolverAbortLookup", {}},
    {"primitiveInitializeNetwork", {Int}},
};

// The heap is one block to ASan, so a byte past an object is still inside
// it: each byte or word operand is followed by a guard object, and from the
// operand's last byte to the guard's end is poisoned while the primitive
// runs, where the collector and the allocator cannot meet it.
struct Guards {
  std::vector<std::pair<uint8_t *, size_t>> regions;

  oop guarded(oop object) {
    uint32_t size = isBytes(object) ? byteCountOf(object) : 4 * fieldCountOf(object);
    oop guard = allocate(splObj(ClassByteArray), 32);
    uint8_t *from = firstByteOf(object) + size, *to = firstByteOf(guard) + 32;
    regions.emplace_back(from, static_cast<size_t>(to - from));
    return object;
  }
  void poison() {
    for (auto &r : regions) ASAN_POISON_MEMORY_REGION(r.first, r.second);
  }
  void unpoison() {
    for (auto &r : regions) ASAN_UNPOISON_MEMORY_REGION(r.first, r.second);
  }
};

struct Round {
  FuzzBytes &in;
  Guards guards;
  std::vector<oop> handles;  // every handle made in this input, destroyed ones too
  std::vector<std::string> stale;  // the bytes of handles of the network's earlier start
  std::vector<int32_t> ports;  // local ports of sockets of this input
  bool lookedUp = false;

  int32_t integer() {
    static const int32_t edges[] = {0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 12, 255, 4096, 8192, 65535, 65536,
                                    (1 << 30) - 1, -(1 << 30)};
    switch (in.below(3)) {
      case 0: return edges[in.below(sizeof edges / sizeof edges[0])];
      case 1: return static_cast<int32_t>(in.word()) >> 2;
      default: return in.below(12) - 2;
    }
  }

  oop bytesOf(uint32_t cls, const void *data, uint32_t size) {
    oop b = allocate(splObj(cls), size);
    if (size) std::memcpy(firstByteOf(b), data, size);
    return guards.guarded(b);
  }

  // Mostly a handle of this input; a byte of 0 picks the plainest choice
  // everywhere, so that short inputs reach the primitives' work.
  oop handle() {
    switch (in.below(12)) {
      case 6: return smallIntFor(integer());
      case 7: return nilOop;
      case 8: {  // another size
        uint32_t size = static_cast<uint32_t>(in.below(16));
        std::string bytes(size, '\0');
        for (char &c : bytes) c = static_cast<char>(in.byte());
        return bytesOf(ClassByteArray, bytes.data(), size);
      }
      case 9: return allocate(splObj(in.below(2) ? ClassBitmap : ClassArray), 3);
      case 10: {  // stale
        if (stale.empty()) break;
        const std::string &h = stale[in.below(static_cast<uint32_t>(stale.size()))];
        return bytesOf(ClassByteArray, h.data(), 12);
      }
      case 11: {  // forged from a live or destroyed one
        if (handles.empty()) break;
        oop from = handles[in.below(static_cast<uint32_t>(handles.size()))];
        oop forged = bytesOf(in.below(4) ? ClassByteArray : ClassString, firstByteOf(from), 12);
        firstByteOf(forged)[in.below(12)] ^= static_cast<uint8_t>(1u << in.below(8));
        return forged;
      }
      default: break;
    }
    if (handles.empty()) return nilOop;
    return handles[in.below(static_cast<uint32_t>(handles.size()))];
  }

  oop port() {
    uint32_t choice = in.below(8);
    if (choice < 3 && !ports.empty()) return smallIntFor(ports[in.below(static_cast<uint32_t>(ports.size()))]);
    if (choice < 5) return smallIntFor(0);
    static const int32_t outside[] = {-1, 65536, 1 << 29, -(1 << 30)};
    return choice == 7 ? nilOop : smallIntFor(outside[in.below(4)]);
  }

  // Loopback addresses only, of every length and kind; a reverse lookup
  // asks only for 127.0.0.1, which the hosts file answers.
  oop address(bool anyLoopback) {
    uint8_t bytes[8] = {127, 0, 0, 1, 127, 0, 0, 1};
    if (anyLoopback && in.below(2)) bytes[3] = static_cast<uint8_t>(in.byte());
    switch (in.below(6)) {
      case 3: return bytesOf(ClassByteArray, bytes, static_cast<uint32_t>(in.below(9)));
      case 4: return allocate(splObj(ClassBitmap), 1);
      case 5: return smallIntFor(0x7F000001 >> 2);
      default: return bytesOf(in.below(3) == 2 ? ClassString : ClassByteArray, bytes, 4);
    }
  }

  // Only names the hosts file answers: no query leaves the machine.
  oop name() {
    static const char *const names[] = {"localhost", "localhost\0x", "localhost\0"};
    static const uint32_t lengths[] = {9, 11, 10};
    uint32_t i = static_cast<uint32_t>(in.below(5));
    if (i == 3) return smallIntFor(1);
    if (i == 4) return allocate(splObj(ClassArray), 9);
    return bytesOf(in.below(3) ? ClassString : ClassByteArray, names[i], lengths[i]);
  }

  oop buffer() {
    static const uint32_t sizes[] = {0, 1, 3, 4, 12, 64, 1000, 4096, 65536};
    uint32_t size = sizes[in.below(sizeof sizes / sizeof sizes[0])];
    static const uint32_t classes[] = {ClassByteArray, ClassString, ClassBitmap, ClassArray,
                                       ClassLargePositiveInteger, ClassFloat};
    uint32_t cls = classes[in.below(sizeof classes / sizeof classes[0])];
    if (cls == ClassFloat) return guards.guarded(allocate(splObj(cls), 2));
    oop b = allocate(splObj(cls), size);
    if (cls != ClassArray && size) std::memset(firstByteOf(b), static_cast<int>(in.byte()), byteCountOf(b));
    if (cls != ClassArray) guards.guarded(b);
    return in.below(12) == 11 ? smallIntFor(size) : b;
  }

  oop argument(Kind kind) {
    switch (kind) {
      case Handle: return handle();
      case Port: return port();
      case Address: return address(true);
      case LookupAddress: return address(false);
      case Buffer: return buffer();
      case Name: return name();
      case Int: break;
    }
    return in.below(16) == 15 ? nilOop : smallIntFor(integer());
  }

  // Starts and counts for a buffer land mostly near its ends.
  void placeSpan(const Function &f, std::vector<oop> &values) {
    if (f.arguments.size() != 4 || f.arguments[1] != Buffer || values.size() != 5) return;
    oop b = values[2];
    int32_t n = isSmallInt(b) ? 0 : static_cast<int32_t>(isBytes(b) ? byteCountOf(b) : fieldCountOf(b));
    if (in.below(4) == 3) return;
    int32_t start = in.below(2) ? std::max(1, n - in.below(3)) : 1 + in.below(3);
    if (in.below(8) == 7) start--;
    int32_t count = n - start + 1 - in.below(3);
    if (in.below(6) == 5) count++;
    values[3] = smallIntFor(start);
    values[4] = smallIntFor(count);
  }

  void noteAnswer(const char *function, oop answer) {
    if (!answer) return;
    bool made = !std::strcmp(function, "primitiveSocketCreate") || !std::strcmp(function, "primitiveSocketAccept");
    if (made && isHeapObject(answer) && isBytes(answer) && byteCountOf(answer) == 12) handles.push_back(answer);
    if (!std::strcmp(function, "primitiveSocketLocalPort") && isSmallInt(answer) && smallIntValue(answer) > 0)
      ports.push_back(smallIntValue(answer));
  }

  void call() {
    const Function &f = Functions[in.below(sizeof Functions / sizeof Functions[0])];
    std::vector<oop> values{nilOop};
    for (Kind kind : f.arguments) values.push_back(argument(kind));
    placeSpan(f, values);
    if (in.below(24) == 23) {  // one argument too many or too few
      if (values.size() > 1 && in.below(2)) values.pop_back();
      else values.push_back(smallIntFor(1));
    }
    lookedUp |= !std::strncmp(f.name, "primitiveResolverStart", 22);
    guards.poison();
    oop answer = callModuleFunction(Module, f.name, values);
    guards.unpoison();
    guards.regions.clear();
    noteAnswer(f.name, answer);
    drainSignalRequests();
  }
};

oop makeSocket(Round &round, int32_t type, int32_t semaphore) {
  oop h = callModuleFunction(Module, "primitiveSocketCreate", {nilOop, smallIntFor(0), smallIntFor(type), smallIntFor(8192),
                                                             smallIntFor(8192), smallIntFor(semaphore)});
  if (h) round.noteAnswer("primitiveSocketCreate", h);
  return h;
}

int32_t portOf(Round &round, oop h) {
  oop port = callModuleFunction(Module, "primitiveSocketLocalPort", {nilOop, h});
  if (port) round.noteAnswer("primitiveSocketLocalPort", port);
  return port && isSmallInt(port) ? smallIntValue(port) : 0;
}

void send(oop socket, uint32_t size) {
  oop data = allocate(splObj(ClassByteArray), size);
  std::memset(firstByteOf(data), 'x', size);
  callModuleFunction(Module, "primitiveSocketSendDataBufCount",
                     {nilOop, socket, data, smallIntFor(1), smallIntFor(static_cast<int32_t>(size))});
}

oop loopback() {
  oop a = allocate(splObj(ClassByteArray), 4);
  const uint8_t bytes[] = {127, 0, 0, 1};
  std::memcpy(firstByteOf(a), bytes, 4);
  return a;
}

// Before the input's calls: a listener, a client connected to it and the
// accepted end, and a datagram socket addressed to itself, with data on its
// way to each, so that sends, receives and closes meet live connections and
// waiting bytes, not only refusals.
void setScene(Round &round) {
  oop listener = makeSocket(round, 0, 2), client = makeSocket(round, 0, 3), datagrams = makeSocket(round, 1, 4);
  if (!listener || !client || !datagrams) std::abort();
  callModuleFunction(Module, "primitiveSocketListenOnPortBacklog", {nilOop, listener, smallIntFor(0), smallIntFor(4)});
  callModuleFunction(Module, "primitiveSocketConnectToPort", {nilOop, client, loopback(), smallIntFor(portOf(round, listener))});
  callModuleFunction(Module, "primitiveSocketListenOnPort", {nilOop, datagrams, smallIntFor(0)});
  callModuleFunction(Module, "primitiveSocketConnectToPort",
                     {nilOop, datagrams, loopback(), smallIntFor(portOf(round, datagrams))});
  // The watcher sees the connection soon; a bounded wait, then on regardless.
  for (int tries = 0; tries < 200; tries++) {
    drainSignalRequests();
    oop accepted = callModuleFunction(Module, "primitiveSocketAccept",
                                      {nilOop, listener, smallIntFor(8192), smallIntFor(8192), smallIntFor(5)});
    if (accepted) {
      round.noteAnswer("primitiveSocketAccept", accepted);
      for (oop to : {client, accepted, datagrams}) send(to, 1000);
      usleep(200);
      return;
    }
    usleep(100);
  }
}

void installSemaphores() {
  oop semaphores = allocate(splObj(ClassArray), SemaphoreCount);
  for (uint32_t i = 0; i < SemaphoreCount; i++) {
    oop s = allocate(splObj(ClassSemaphore), 0);
    storePointer(s, SemaphoreExcessSignals, smallIntFor(0));
    storePointer(semaphores, i, s);
  }
  storePointer(specialObjects, ExternalObjects, semaphores);
}

size_t entriesIn(const char *directory) {
  size_t n = 0;
  if (DIR *d = opendir(directory)) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  startModuleRound();
  installSemaphores();
  size_t descriptors = entriesIn("/proc/self/fd");
  FuzzBytes in{data, size};
  Round round{in, {}, {}, {}, {}, false};
  // Handles of a start of the network that has ended: stale ones, made
  // here so that each input runs alone.
  callModuleFunction(Module, "primitiveInitializeNetwork", {nilOop, smallIntFor(1)});
  for (int32_t type : {0, 1, 0})
    if (oop h = makeSocket(round, type, 2)) round.stale.emplace_back(reinterpret_cast<const char *>(firstByteOf(h)), 12);
  unloadModule(Module);
  round.handles.clear();
  callModuleFunction(Module, "primitiveInitializeNetwork", {nilOop, smallIntFor(1)});
  setScene(round);
  for (int calls = 0; calls < 24 && in.at < size; calls++) round.call();
  unloadModule(Module);
  drainSignalRequests();
  // A lookup's thread may outlive the module for a moment, with a descriptor of its own.
  if (!round.lookedUp && entriesIn("/proc/self/fd") > descriptors) {
    std::fprintf(stderr, "the socket module left descriptors open after its shutdown\n");
    std::abort();
  }
  checkHeapAfter("the socket primitives");
  return 0;
}
