// The resolver: one name or address lookup at a time, on a thread of its
// own so that the image never waits. A lookup started while another runs
// supersedes it: the older thread's answer is dropped when it comes, so it
// can never stand for the newer question, and no thread is ever killed.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/hostinterface.h"
#include "plugins/SocketPlugin/socket.h"
#include "plugins/SocketPlugin/socketsystem.h"

namespace {

// Answers name and address questions by running getaddrinfo or getnameinfo on a detached thread
// and storing the outcome in one shared record. A start primitive takes a new generation number,
// the thread carries it, and finish stores the answer only while that number is current, then
// signals the resolver's semaphore. The image reads status, result and error with separate
// primitives. The record's lock keeps the image's thread and the lookup threads apart.
const InterpreterProxy &proxy() { return *socketProxy; }

enum ResolverStatus { ResolverUninitialised = 0, ResolverReady = 1, ResolverBusy = 2, ResolverFailed = 3 };

constexpr size_t LookupNameLimit = 256;
// Abandoned lookups still running; more than this and new ones are refused.
constexpr int AbandonedLimit = 16;

// Never freed: an abandoned lookup thread may still finish while the
// process ends.
struct Resolver {
  std::mutex lock;
  // Raised by a new lookup and by an abort; a thread that carries an older number has lost its
  // claim to the record.
  uint32_t generation = 0;
  bool busy = false, lastFailed = false;
  // Counts threads, not questions: an abort leaves it alone, and a thread takes itself off in
  // finish even when its answer is dropped.
  int running = 0;
  std::string name;
  uint32_t address = 0;  // host order
  int32_t error = 0;
};
Resolver &resolver = *new Resolver;

using Hold = std::lock_guard<std::mutex>;

int32_t resolverSemaphore() { return networkResolverSemaphore(); }

// The thread's answer, kept only when no later lookup has started.
void finish(uint32_t generation, bool ok, const std::string &name, uint32_t address, int32_t error) {
  bool current;
  {
    Hold hold(resolver.lock);
    resolver.running--;
    current = generation == resolver.generation && resolver.busy;
    if (current) {
      resolver.busy = false;
      resolver.lastFailed = !ok;
      resolver.error = error;
      if (ok) resolver.name = name, resolver.address = address;
    }
  }
  // Signalled after the lock is released, and only for a current answer, so a lookup given up does
  // not wake the image.
  if (current && resolverSemaphore() > 0) hostSignalSemaphoreFromThread(resolverSemaphore());
}

void lookUpName(uint32_t generation, std::string name) {
  addrinfo hints{}, *found = nullptr;
  // Limited to IPv4, which is what lets the result be read as a sockaddr_in below.
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_CANONNAME;
  int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  // A success without a result becomes EAI_NONAME, so that a failed lookup does not carry error 0.
  if (status != 0 || !found) return finish(generation, false, "", 0, status ? status : EAI_NONAME);
  uint32_t address = ntohl(reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
  // Copied before freeaddrinfo, because the canonical name belongs to the list being freed.
  std::string official = found->ai_canonname ? found->ai_canonname : name;
  freeaddrinfo(found);
  finish(generation, true, official.substr(0, LookupNameLimit), address, 0);
}

void lookUpAddress(uint32_t generation, uint32_t address) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  char name[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as the
  // name.
  int status = getnameinfo(reinterpret_cast<sockaddr *>(&a), sizeof a, name, sizeof name, nullptr, 0, NI_NAMEREQD);
  if (status != 0) return finish(generation, false, "", 0, status);
  finish(generation, true, std::string(name).substr(0, LookupNameLimit), address, 0);
}

// Starts a thread for the lookup, superseding a resolver.running one; under the lock.
template <typename Lookup, typename Argument>
bool startLookup(Lookup lookup, Argument argument) {
  // With 16 threads running one more may start, making 17; the next is then refused until one
  // ends.
  if (resolver.running > AbandonedLimit) return false;
  uint32_t generation = ++resolver.generation;
  try {
    std::thread(lookup, generation, argument).detach();
  } catch (...) {
    return false;
  }
  // Counting after the start is in order because the caller holds the lock: even a thread that is
  // already done waits in finish until these fields are set.
  resolver.running++;
  resolver.busy = true;
  resolver.error = 0;
  return true;
}

}  // namespace

// A new generation drops the answer of a lookup under way, whose thread is left to end by itself.
// The count of running threads is not reset, since those threads still take themselves off it.
void abandonLookups() {
  Hold hold(resolver.lock);
  resolver.generation++;
  resolver.busy = resolver.lastFailed = false;
  resolver.name.clear();
  resolver.address = 0;
  resolver.error = 0;
}

void primitiveResolverStatus() {
  if (!socketArgumentsAre(0)) return;
  int32_t status;
  {
    Hold hold(resolver.lock);
    // Busy is tested before the failure, because lastFailed keeps the earlier lookup's outcome
    // until the new one ends.
    status = networkStamp() == 0 ? ResolverUninitialised : resolver.busy ? ResolverBusy : resolver.lastFailed ? ResolverFailed : ResolverReady;
  }
  socketAnswer(proxy().smallIntFor(status));
}

// The same name as the last answered one answers at once.
void primitiveResolverStartNameLookup() {
  if (!socketArgumentsAre(1)) return;
  ProxyOop text = proxy().stackAt(0);
  if (!proxy().isByteFormat(text) || networkStamp() == 0) return proxy().primFail();
  size_t length = std::min<size_t>(static_cast<size_t>(proxy().dataByteSizeOf(text)), LookupNameLimit);
  std::string name(static_cast<const char *>(proxy().dataPointerOf(text)), length);
  // c_str() would end at a NUL, and a shorter name would be looked up than the one stored.
  if (name.find('\0') != std::string::npos) return proxy().primFail();
  bool answerNow = false;
  {
    Hold hold(resolver.lock);
    // After a success the stored name is the official one, so asking again by an alias starts a
    // new lookup.
    if (!resolver.busy && !resolver.lastFailed && !resolver.name.empty() && name == resolver.name) {
      answerNow = true;
    } else {
      resolver.name = name;
      if (!startLookup(lookUpName, name)) return proxy().primFail();
    }
  }
  // No thread runs for this answer, so the signal the image waits for is given here.
  if (answerNow && resolverSemaphore() > 0) hostSignalSemaphoreFromThread(resolverSemaphore());
  socketAnswerReceiver();
}

void primitiveResolverStartAddressLookup() {
  if (!socketArgumentsAre(1)) return;
  uint32_t address;
  if (!socketAddressAt(0, &address)) return;
  if (networkStamp() == 0) return proxy().primFail();
  Hold hold(resolver.lock);
  if (!startLookup(lookUpAddress, address)) return proxy().primFail();
  socketAnswerReceiver();
}

void primitiveResolverNameLookupResult() {
  if (!socketArgumentsAre(0)) return;
  uint32_t address;
  {
    Hold hold(resolver.lock);
    address = resolver.address;
  }
  ProxyOop answer = socketAddressObject(address);
  if (!proxy().primFailed()) socketAnswer(answer);
}

void primitiveResolverAddressLookupResult() {
  if (!socketArgumentsAre(0)) return;
  std::string name;
  {
    Hold hold(resolver.lock);
    // Copied under the lock, so that a lookup ending meanwhile cannot change the name between
    // sizing the string and filling it.
    name = resolver.name;
  }
  ProxyOop text = proxy().instantiateClassSized(proxy().stringClass(), static_cast<int32_t>(name.size()));
  if (proxy().primFailed()) return;
  std::memcpy(proxy().dataPointerOf(text), name.data(), name.size());
  socketAnswer(text);
}

void primitiveResolverLocalAddress() {
  if (!socketArgumentsAre(0)) return;
  // One byte more than gethostname may fill, and zeroed, so the name is terminated even when it is
  // cut.
  char host[LookupNameLimit + 1] = {};
  uint32_t address = 0;
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_INET;
  int status = gethostname(host, LookupNameLimit) == 0 ? getaddrinfo(host, nullptr, &hints, &found) : EAI_FAIL;
  if (status == 0 && found) {
    address = ntohl(reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
  } else {
    // The failure is kept for primitiveResolverError, while this primitive still answers, with
    // 0.0.0.0.
    Hold hold(resolver.lock);
    resolver.error = status;
  }
  ProxyOop answer = socketAddressObject(address);
  if (!proxy().primFailed()) socketAnswer(answer);
}

void primitiveResolverError() {
  if (!socketArgumentsAre(0)) return;
  int32_t error;
  {
    Hold hold(resolver.lock);
    error = resolver.error;
  }
  socketAnswer(proxy().smallIntFor(error));
}

void primitiveResolverAbortLookup() {
  if (!socketArgumentsAre(0)) return;
  abandonLookups();
  socketAnswerReceiver();
}
