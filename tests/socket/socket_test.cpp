// The socket module through the real proxy: argument and handle checks, the
// state word through connect, accept, close, abort and destroy, datagrams,
// the resolver and the socket-access switch. Loopback only; every wait is
// bounded.
#include <dirent.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/SecurityPlugin/security.h"
#include "tests/primitives/threadedmodule.h"

namespace {

// Semaphore indices handed to the module. The resolver signals 1, and the sockets below are
// created with 2, 3 or 4, so that signals() can tell the events of a client from those of a
// listener or an accepted server side.
constexpr int32_t ResolverSemaphore = 1, FirstSocketSemaphore = 2, SemaphoreCount = 8;

class SocketTest : public ThreadedModuleFixture {
 protected:
  // The semaphores are installed first, because initializing the network already passes the index
  // of one of them for the resolver.
  void SetUp() override {
    ThreadedModuleFixture::SetUp();
    installExternalSemaphores(SemaphoreCount);
    ASSERT_TRUE(call("primitiveInitializeNetwork", {nilOop, smallIntFor(ResolverSemaphore)}));
  }
  // Access is switched on again because one test turns it off through the module, and the tests
  // that follow must be able to create sockets. The unload must answer 1 even though several tests
  // leave their sockets open.
  void TearDown() override {
    setSecuritySwitch(SocketAccessSwitch, true);
    EXPECT_EQ(unloadModule("SocketPlugin"), 1);
  }

  // Element 0 of the vector is the receiver and the rest are the arguments in order. The return
  // value says only whether the primitive succeeded; the object it answered is left in result.
  bool call(const char *function, const std::vector<oop> &receiverAndArguments) {
    return runModuleFunction("SocketPlugin", function, receiverAndArguments);
  }
  // Uses EXPECT because ASSERT cannot return from a function that has a value. After a failed call
  // the test therefore goes on with whatever result holds.
  oop answer(const char *function, const std::vector<oop> &receiverAndArguments) {
    EXPECT_TRUE(call(function, receiverAndArguments)) << function;
    return result;
  }
  // Answers -1 when the value is no SmallInteger, so that a wrong kind of object is never decoded
  // as a number and the caller's comparison fails as well.
  int32_t integer(const char *function, oop handle) {
    oop value = answer(function, {nilOop, handle});
    EXPECT_TRUE(isSmallInt(value)) << function;
    return isSmallInt(value) ? smallIntValue(value) : -1;
  }

  // Type 0 makes a stream socket and type 1 a datagram socket; any event of the socket goes to the
  // one semaphore index given here.
  oop newSocket(int32_t type, int32_t semaphore) {
    return answer("primitiveSocketCreate",
                  {nilOop, smallIntFor(0), smallIntFor(type), smallIntFor(8192), smallIntFor(8192), smallIntFor(semaphore)});
  }
  static oop loopback() {
    oop a = allocate(splObj(ClassByteArray), 4);
    const uint8_t bytes[] = {127, 0, 0, 1};
    std::memcpy(firstByteOf(a), bytes, 4);
    return a;
  }
  static oop bytes(const std::string &text) {
    oop a = allocate(splObj(ClassByteArray), static_cast<uint32_t>(text.size()));
    std::memcpy(firstByteOf(a), text.data(), text.size());
    return a;
  }
  // The state word as these tests see it: 0 is unconnected, 1 is waiting for a connection, 2 is
  // connected (or, for a listener with a backlog, a connection ready to accept), and 3 means the
  // other end closed or reset the connection.
  int32_t status(oop handle) { return integer("primitiveSocketConnectionStatus", handle); }
  int32_t localPort(oop handle) { return integer("primitiveSocketLocalPort", handle); }
  // Port 0 lets the system pick a free port, which localPort then tells. A failed ASSERT in this
  // helper leaves only the helper, not the test that called it.
  void listen(oop handle, int32_t port, int32_t backlog) {
    ASSERT_TRUE(call("primitiveSocketListenOnPortBacklog", {nilOop, handle, smallIntFor(port), smallIntFor(backlog)}));
  }
  // Success means only that the attempt began. How it ended shows in the status later, so callers
  // wait for that with eventually.
  void connect(oop handle, int32_t port) {
    ASSERT_TRUE(call("primitiveSocketConnectToPort", {nilOop, handle, loopback(), smallIntFor(port)}));
  }
  // Answers how many bytes were taken, which is 0 when the socket has no room. The start index 1
  // is the first byte, since indices count from one.
  int32_t send(oop handle, const std::string &text) {
    oop b = bytes(text);
    return smallIntValue(answer("primitiveSocketSendDataBufCount",
                                {nilOop, handle, b, smallIntFor(1), smallIntFor(int32_t(text.size()))}));
  }
  // What one receive gives, up to 64 KB.
  std::string receive(oop handle) {
    oop buffer = allocate(splObj(ClassByteArray), 65536);
    int32_t n = smallIntValue(
        answer("primitiveSocketReceiveDataBufCount", {nilOop, handle, buffer, smallIntFor(1), smallIntFor(65536)}));
    // A negative count is read as no data, because converting it to size_t would ask for a huge
    // string.
    return std::string(reinterpret_cast<const char *>(firstByteOf(buffer)), static_cast<size_t>(n < 0 ? 0 : n));
  }

  // Data sent may come in pieces: receives until `expected` bytes came.
  std::string receiveAll(oop handle, size_t expected) {
    // The condition does the work: each poll receives once more and appends what came. If the wait
    // runs out, the shorter string is returned and the caller's comparison reports it.
    std::string got;
    eventually([&] {
      got += receive(handle);
      return got.size() >= expected;
    });
    return got;
  }

  // A listener on an ephemeral port, a client connected to it and the
  // accepted server side.
  struct Pair {
    oop listener, client, server;
  };
  // The listener, the client and the accepted side get semaphores 2, 3 and 4. The server field
  // stays nil until the accept fills it.
  Pair connectedPair() {
    Pair p{newSocket(0, FirstSocketSemaphore), newSocket(0, FirstSocketSemaphore + 1), nilOop};
    listen(p.listener, 0, 4);
    connect(p.client, localPort(p.listener));
    // Both ends have to be awaited. The client can be connected before the listener's state shows
    // a connection to hand out, and an accept made in between would fail.
    EXPECT_TRUE(eventually([&] { return status(p.client) == 2 && status(p.listener) == 2; }));
    p.server = answer("primitiveSocketAccept",
                      {nilOop, p.listener, smallIntFor(8192), smallIntFor(8192), smallIntFor(FirstSocketSemaphore + 2)});
    return p;
  }

  // Counts directory entries, so the total includes "." and ".." and the descriptor that opendir
  // itself holds. These extras are the same in each count, which makes two counts comparable
  // though neither is the exact number.
  static size_t openDescriptors() {
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
      while (readdir(d)) n++;
      closedir(d);
    }
    return n;
  }
  // The task directory has one entry per thread, besides "." and "..". Here too only the
  // difference between two counts means anything.
  static size_t threads() {
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
      while (readdir(d)) n++;
      closedir(d);
    }
    return n;
  }
};

TEST_F(SocketTest, ArgumentsAndHandlesOutsideTheRulesFailAndChangeNothing) {
  oop good = newSocket(0, FirstSocketSemaphore);
  oop destroyed = newSocket(0, FirstSocketSemaphore);
  ASSERT_TRUE(call("primitiveSocketDestroy", {nilOop, destroyed}));
  // Both handles start as copies of the 12 bytes of a good one and then differ from it in a single
  // bit, so a refusal can come only from the field that bit belongs to.
  oop forged = allocate(splObj(ClassByteArray), 12), stale = allocate(splObj(ClassByteArray), 12);
  std::memcpy(firstByteOf(forged), firstByteOf(good), 12);
  firstByteOf(forged)[9] ^= 0x40;  // another generation
  std::memcpy(firstByteOf(stale), firstByteOf(good), 12);
  firstByteOf(stale)[0] ^= 1;  // another network stamp
  // Three words are 12 bytes too, so the word handle has the right size and is wrong only in its
  // kind.
  oop shortHandle = allocate(splObj(ClassByteArray), 11), wordHandle = allocate(splObj(ClassBitmap), 3);
  oop buffer = allocate(splObj(ClassByteArray), 16), threeBytes = allocate(splObj(ClassByteArray), 3);
  struct Case {
    const char *what, *function;
    std::vector<oop> arguments;
  };
  // Each row breaks one rule and keeps the other operands acceptable. In "past the end", for
  // instance, start 10 with count 8 reaches byte 17 of a 16-byte buffer, while both numbers are
  // fine by themselves.
  const Case cases[] = {
      {"type 2", "primitiveSocketCreate", {nilOop, smallIntFor(0), smallIntFor(2), smallIntFor(0), smallIntFor(0), smallIntFor(2)}},
      {"semaphore nil", "primitiveSocketCreate", {nilOop, smallIntFor(0), smallIntFor(0), smallIntFor(0), smallIntFor(0), nilOop}},
      {"destroyed", "primitiveSocketConnectionStatus", {nilOop, destroyed}},
      {"forged", "primitiveSocketConnectionStatus", {nilOop, forged}},
      {"stale", "primitiveSocketConnectionStatus", {nilOop, stale}},
      {"11 bytes", "primitiveSocketConnectionStatus", {nilOop, shortHandle}},
      {"words", "primitiveSocketConnectionStatus", {nilOop, wordHandle}},
      {"SmallInteger", "primitiveSocketConnectionStatus", {nilOop, smallIntFor(3)}},
      {"3-byte address", "primitiveSocketConnectToPort", {nilOop, good, threeBytes, smallIntFor(80)}},
      {"port 65536", "primitiveSocketConnectToPort", {nilOop, good, loopback(), smallIntFor(65536)}},
      {"port -1", "primitiveSocketListenOnPortBacklog", {nilOop, good, smallIntFor(-1), smallIntFor(5)}},
      {"backlog 0", "primitiveSocketListenOnPortBacklog", {nilOop, good, smallIntFor(0), smallIntFor(0)}},
      {"start 0", "primitiveSocketSendDataBufCount", {nilOop, good, buffer, smallIntFor(0), smallIntFor(4)}},
      {"past the end", "primitiveSocketSendDataBufCount", {nilOop, good, buffer, smallIntFor(10), smallIntFor(8)}},
      {"negative count", "primitiveSocketReceiveDataBufCount", {nilOop, good, buffer, smallIntFor(1), smallIntFor(-1)}},
      {"pointer buffer", "primitiveSocketReceiveDataBufCount", {nilOop, good, arrayOf({nilOop}), smallIntFor(1), smallIntFor(1)}},
      {"nothing to accept", "primitiveSocketAccept", {nilOop, good, smallIntFor(0), smallIntFor(0), smallIntFor(2)}},
      {"3 semaphores", "primitiveSocketCreate3Semaphores",
       {nilOop, smallIntFor(0), smallIntFor(0), smallIntFor(0), smallIntFor(0), smallIntFor(2), smallIntFor(3), smallIntFor(4)}},
      {"address lookup of 3 bytes", "primitiveResolverStartAddressLookup", {nilOop, threeBytes}},
  };
  for (const Case &c : cases) EXPECT_FALSE(call(c.function, c.arguments)) << c.what;
  // Several failed rows asked this socket to connect or listen; a status of 0 shows that none of
  // them got as far as starting.
  EXPECT_EQ(status(good), 0) << "the good handle is untouched";
  EXPECT_EQ(smallIntValue(answer("primitiveSocketSendDataBufCount", {nilOop, good, buffer, smallIntFor(1), smallIntFor(0)})), 0)
      << "a count of 0 answers 0 without the socket";
}

TEST_F(SocketTest, AConnectionCarriesDataBothWaysAndEndsWhenThePeerCloses) {
  Pair p = connectedPair();
  EXPECT_EQ(status(p.server), 2);
  // The count is taken before the send, so that a signal arriving at once still counts as new.
  int32_t before = signals(FirstSocketSemaphore + 2);
  EXPECT_EQ(send(p.client, "hello, server"), 13);
  EXPECT_TRUE(eventually([&] { return signals(FirstSocketSemaphore + 2) > before; })) << "data signals the server's semaphore";
  // Asked before receiveAll, which would take the bytes away.
  EXPECT_EQ(answer("primitiveSocketReceiveDataAvailable", {nilOop, p.server}), trueOop);
  EXPECT_EQ(receiveAll(p.server, 13), "hello, server");
  EXPECT_EQ(send(p.server, "hello, client"), 13);
  EXPECT_EQ(receiveAll(p.client, 13), "hello, client");
  // The two sides describe one connection, so the port the server sees as remote is the client's
  // own.
  EXPECT_EQ(integer("primitiveSocketRemotePort", p.server), localPort(p.client));
  ASSERT_TRUE(call("primitiveSocketCloseConnection", {nilOop, p.server}));
  EXPECT_EQ(status(p.server), 0);
  EXPECT_TRUE(eventually([&] {
    receive(p.client);
    return status(p.client) == 3;
  })) << "a receive after the peer closed ends the connection";
  ASSERT_TRUE(call("primitiveSocketDestroy", {nilOop, p.server})) << "destroy after a close closes nothing twice";
  ASSERT_TRUE(call("primitiveSocketAbortConnection", {nilOop, p.client}));
  EXPECT_EQ(status(p.client), 0);
}

TEST_F(SocketTest, ASenderWaitingForRoomLearnsOfAReset) {
  Pair p = connectedPair();
  std::string block(65536, 'x');
  int32_t sends = 0;
  // The server never reads, so blocks of 64 KB pile up until a send answers 0. The limit of 1000
  // rounds, about 65 million bytes, keeps the loop from running on if that never happens.
  while (send(p.client, block) > 0 && ++sends < 1000) {
  }
  ASSERT_LT(sends, 1000) << "the send buffer never filled";
  EXPECT_EQ(answer("primitiveSocketSendDone", {nilOop, p.client}), falseOop);
  int32_t before = signals(FirstSocketSemaphore + 1);
  ASSERT_TRUE(call("primitiveSocketAbortConnection", {nilOop, p.server}));
  // The signal and the state are awaited together, since a sender sleeping on its semaphore would
  // need the signal to look at the state at all.
  EXPECT_TRUE(eventually([&] { return signals(FirstSocketSemaphore + 1) > before && status(p.client) == 3; }))
      << "the reset ends the connection without another send";
  // A reset is reported as 10054 and the refused connect further down as 10061, so the image can
  // tell the two apart.
  EXPECT_EQ(integer("primitiveSocketError", p.client), 10054);
}

TEST_F(SocketTest, WaitingConnectionsAreHandedOutOldestFirst) {
  oop listener = newSocket(0, FirstSocketSemaphore);
  listen(listener, 0, 5);
  int32_t port = localPort(listener);
  std::vector<int32_t> clientPorts;
  for (int i = 0; i < 3; i++) {
    oop client = newSocket(0, FirstSocketSemaphore + 1);
    connect(client, port);
    ASSERT_TRUE(eventually([&] { return status(client) == 2; }));
    // The client's own port serves as its name: the accepted side later reports it as the remote
    // port, which reveals the order of the accepts.
    clientPorts.push_back(localPort(client));
    // Each connection reaches the pending list before the next is made.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int32_t expected : clientPorts) {
    // An accept fails while nothing is ready, so it is retried. The wait ends at the first
    // success, which means one connection is taken per round and result holds its handle.
    ASSERT_TRUE(eventually([&] {
      return call("primitiveSocketAccept", {nilOop, listener, smallIntFor(0), smallIntFor(0), smallIntFor(FirstSocketSemaphore + 2)});
    }));
    EXPECT_EQ(integer("primitiveSocketRemotePort", result), expected);
  }
  EXPECT_EQ(status(listener), 1) << "the listener waits again";
}

TEST_F(SocketTest, AListenerWithoutBacklogBecomesItsFirstConnection) {
  oop listener = newSocket(0, FirstSocketSemaphore), client = newSocket(0, FirstSocketSemaphore + 1);
  ASSERT_TRUE(call("primitiveSocketListenOnPort", {nilOop, listener, smallIntFor(0)}));
  // The port is read while the socket still listens and kept for the late client.
  int32_t port = localPort(listener);
  connect(client, port);
  ASSERT_TRUE(eventually([&] { return status(listener) == 2 && status(client) == 2; }));
  EXPECT_EQ(send(client, "ping"), 4);
  // The data arrives on the listener's own handle; no accept took place.
  EXPECT_EQ(receiveAll(listener, 4), "ping");
  oop late = newSocket(0, FirstSocketSemaphore + 2);
  ASSERT_TRUE(call("primitiveSocketConnectToPort", {nilOop, late, loopback(), smallIntFor(port)}));
  EXPECT_TRUE(eventually([&] { return status(late) == 0; })) << "the port no longer accepts";
}

TEST_F(SocketTest, AConnectToAClosedPortEndsUnconnectedAndSignals) {
  // Listening on port 0 and then destroying the probe yields a port number that was free a moment
  // ago and has no listener now.
  oop probe = newSocket(0, FirstSocketSemaphore);
  listen(probe, 0, 1);
  int32_t port = localPort(probe);
  ASSERT_TRUE(call("primitiveSocketDestroy", {nilOop, probe}));
  oop client = newSocket(0, FirstSocketSemaphore + 1);
  int32_t before = signals(FirstSocketSemaphore + 1);
  connect(client, port);
  EXPECT_TRUE(eventually([&] { return status(client) == 0 && signals(FirstSocketSemaphore + 1) > before; }));
  EXPECT_EQ(integer("primitiveSocketError", client), 10061);
}

TEST_F(SocketTest, DatagramsGoBothWaysAndAnEmptyOneEndsNothing) {
  oop a = newSocket(1, FirstSocketSemaphore), b = newSocket(1, FirstSocketSemaphore + 1);
  EXPECT_EQ(status(a), 2);
  EXPECT_EQ(answer("primitiveSocketSendDone", {nilOop, a}), trueOop) << "a datagram socket is connected at once";
  // Each socket is bound first, because the connects below need the other one's port number.
  ASSERT_TRUE(call("primitiveSocketListenOnPort", {nilOop, a, smallIntFor(0)}));
  ASSERT_TRUE(call("primitiveSocketListenOnPort", {nilOop, b, smallIntFor(0)}));
  connect(a, localPort(b));
  connect(b, localPort(a));
  EXPECT_EQ(send(a, "datagram"), 8);
  EXPECT_EQ(receiveAll(b, 8), "datagram");
  EXPECT_EQ(integer("primitiveSocketRemotePort", b), localPort(a)) << "the sender is kept";
  EXPECT_EQ(send(b, ""), 0);
  oop empty = allocate(splObj(ClassByteArray), 0);
  // Start 1 lies past the end of an empty array, yet with a count of 0 the range is empty and the
  // call has to succeed.
  ASSERT_TRUE(call("primitiveSocketSendDataBufCount", {nilOop, b, empty, smallIntFor(1), smallIntFor(0)}));
  EXPECT_EQ(send(b, "after"), 5);
  EXPECT_EQ(receiveAll(a, 5), "after");
  EXPECT_EQ(status(a), 2);
  EXPECT_EQ(status(b), 2);
}

TEST_F(SocketTest, TheAccessSwitchRefusesCreateConnectAndListen) {
  // Made while access is still on, so that the connect and the listen below are refused because of
  // the switch and not for want of a valid handle.
  oop made = newSocket(0, FirstSocketSemaphore);
  ASSERT_TRUE(call("primitiveDisableSocketAccess", {nilOop}));
  EXPECT_EQ(answer("primitiveHasSocketAccess", {nilOop}), falseOop);
  EXPECT_FALSE(call("primitiveSocketCreate",
                    {nilOop, smallIntFor(0), smallIntFor(0), smallIntFor(0), smallIntFor(0), smallIntFor(2)}));
  EXPECT_FALSE(call("primitiveSocketConnectToPort", {nilOop, made, loopback(), smallIntFor(80)}));
  EXPECT_FALSE(call("primitiveSocketListenOnPortBacklog", {nilOop, made, smallIntFor(0), smallIntFor(4)}));
  EXPECT_EQ(status(made), 0);
}

TEST_F(SocketTest, AThousandSocketsLeaveNoDescriptorOrThreadBehind) {
  Pair warm = connectedPair();  // the watcher runs from here on
  // Counted only after the first pair exists, so that what the watcher itself holds is part of the
  // baseline.
  size_t descriptors = openDescriptors(), threadCount = threads();
  for (int i = 0; i < 1000; i++) {
    // Odd rounds make datagram sockets and even rounds stream sockets. Every fourth round is even,
    // so only stream sockets are put to listening: 250 of the 500.
    oop s = newSocket(i % 2, FirstSocketSemaphore);
    if (i % 4 == 0) listen(s, 0, 2);
    ASSERT_TRUE(call("primitiveSocketDestroy", {nilOop, s})) << i;
  }
  for (int i = 0; i < 20; i++) {
    Pair p = connectedPair();
    for (oop s : {p.client, p.server, p.listener}) ASSERT_TRUE(call("primitiveSocketDestroy", {nilOop, s}));
  }
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_EQ(threads(), threadCount);
  (void)warm;
}

TEST_F(SocketTest, DestroyDuringAnAcceptOrAConnectLeavesNothingWaiting) {
  Pair warm = connectedPair();  // the watcher runs from here on
  size_t descriptors = openDescriptors();
  oop listener = newSocket(0, FirstSocketSemaphore);
  listen(listener, 0, 4);
  oop client = newSocket(0, FirstSocketSemaphore + 1);
  connect(client, localPort(listener));
  // No wait comes before this, so the connection may be at any stage when its two ends go away.
  ASSERT_TRUE(call("primitiveSocketDestroy", {nilOop, listener}));
  ASSERT_TRUE(call("primitiveSocketDestroy", {nilOop, client}));
  EXPECT_FALSE(call("primitiveSocketConnectionStatus", {nilOop, listener}));
  EXPECT_FALSE(call("primitiveSocketDestroy", {nilOop, client})) << "a second destroy finds nothing";
  // Whatever the watcher had accepted went with the listener.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(openDescriptors(), descriptors);
  (void)warm;
}

TEST_F(SocketTest, TheResolverAnswersTheLatestQuestion) {
  auto resolverStatus = [&] { return smallIntValue(answer("primitiveResolverStatus", {nilOop})); };
  EXPECT_EQ(resolverStatus(), 1);
  // Names under .invalid are reserved and never resolve, so this lookup is bound to fail, possibly
  // after the next one has been asked.
  ASSERT_TRUE(call("primitiveResolverStartNameLookup", {nilOop, byteString("nothing-here.invalid")}));
  ASSERT_TRUE(call("primitiveResolverStartNameLookup", {nilOop, byteString("localhost")}));
  // Status 2 means a lookup is still running, 1 that the resolver is ready with its answer, and 3
  // that the lookup failed.
  ASSERT_TRUE(eventually([&] { return resolverStatus() != 2; }));
  EXPECT_EQ(resolverStatus(), 1) << "the superseded failure does not stand for localhost";
  oop address = answer("primitiveResolverNameLookupResult", {nilOop});
  EXPECT_EQ(std::vector<uint8_t>(firstByteOf(address), firstByteOf(address) + 4), std::vector<uint8_t>({127, 0, 0, 1}));
  int32_t before = signals(ResolverSemaphore);
  ASSERT_TRUE(call("primitiveResolverStartNameLookup", {nilOop, byteString("nothing-here.invalid")}));
  ASSERT_TRUE(eventually([&] { return resolverStatus() == 3; }));
  // Read without a further wait: once the status shows the failure, the signal must have been
  // counted.
  EXPECT_GT(signals(ResolverSemaphore), before);
  EXPECT_NE(smallIntValue(answer("primitiveResolverError", {nilOop})), 0);
}

}  // namespace
