// The browser link's primitives with a transport in place of a browser:
// what is sent, the ids, the states, the results and their files.
#include <cstring>
#include <string>

#include "plugins/browserrequests.h"
#include "plugins/moduleregistry.h"
#include "tests/devices/scratchfile.h"
#include "tests/primitives/threadedmodule.h"

namespace {

// Runs the browser primitives against a fake transport that keeps a copy of each accepted request.
// The transport's lambdas capture nothing, so they share their state with the tests through
// namespace variables, which SetUp resets. A test issues a request through stream() or call(),
// then either compares the bytes that reached the transport or plays the browser's reply with
// browserRequestAnswer. The outcome is read back through state(), the semaphore counts and the
// file handle primitive.
struct Sent {
  int32_t id;
  bool post;
  std::vector<uint8_t> record;
};
std::vector<Sent> sent;
// What the fake transport answers to a send: positive accepts and records it, 0 makes the request
// fail at once, and negative leaves the request waiting.
int32_t sendAnswer = 1;
bool connected = true;

const BrowserTransport FakeBrowser = {
    [] { return int32_t(1); },
    [] { return int32_t(connected); },
    [](int32_t id, int32_t post, const uint8_t *record, uint32_t length) {
      // The bytes are copied so that a test can compare them after the primitive has returned. A
      // send answered with 0 or -1 leaves no entry.
      if (sendAnswer > 0) sent.push_back({id, post != 0, std::vector<uint8_t>(record, record + length)});
      return sendAnswer;
    },
};

class BrowserTest : public ThreadedModuleFixture {
 protected:
  void SetUp() override {
    ThreadedModuleFixture::SetUp();
    installExternalSemaphores(4);
    browserTransport = &FakeBrowser;
    sent.clear();
    sendAnswer = 1;
    connected = true;
  }
  void TearDown() override {
    // The129thRequestFails ends with every slot taken, so the requests must go before another test
    // in the same process asks for a slot.
    browserRequestsClear();
    browserTransport = &HostBrowser;
    unloadModule("FilePlugin");
  }
  // The first argument is the receiver, nilOop throughout. A failed primitive gives 0, which keeps
  // it apart from a primitive that answers nil or false.
  oop call(const char *function, const std::vector<oop> &arguments) {
    return runModuleFunction("", function, arguments) ? result : 0;
  }
  static oop bytes(const std::string &text) {
    oop a = allocate(splObj(ClassString), static_cast<uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(firstByteOf(a), text.data(), text.size());
    return a;
  }
  // The id a stream request answers, -1 when it failed.
  int32_t stream(const std::string &url, int32_t semaphore = 1) {
    oop id = call("primitivePluginRequestURLStream", {nilOop, bytes(url), smallIntFor(semaphore)});
    return id && isSmallInt(id) ? smallIntValue(id) : -1;
  }
  // Gives nilOop while the request waits, trueOop or falseOop once it is settled, and 0 when the
  // id names no request.
  oop state(int32_t id) { return call("primitivePluginRequestState", {nilOop, smallIntFor(id)}); }
};

// Builds a string as the records carry it: a four-byte length in the machine's byte order, then
// the characters without a terminator. "frame1" becomes ten bytes, the count 6 and six letters.
std::vector<uint8_t> counted(const std::string &s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  std::vector<uint8_t> out(reinterpret_cast<uint8_t *>(&n), reinterpret_cast<uint8_t *>(&n) + 4);
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

TEST_F(BrowserTest, RequestsGoAsTheirRecords) {
  // The low seven bits of an id are its slot, hence the masks with 127 here and below.
  int32_t first = stream("http://example.org/a");
  EXPECT_EQ(first & 127, 0) << "the lowest slot";
  oop id = call("primitivePluginRequestURL", {nilOop, bytes("http://x/"), bytes("frame1"), smallIntFor(2)});
  ASSERT_TRUE(id && isSmallInt(id));
  EXPECT_EQ(smallIntValue(id) & 127, 1) << "the next slot while the first lives";
  // The explicit length keeps the zero byte inside the data; without it the string would end after
  // "a=1".
  std::string data("a=1\0b", 5);
  oop post = call("primitivePluginPostURL", {nilOop, bytes("http://x/post"), nilOop, bytes(data), smallIntFor(3)});
  ASSERT_TRUE(post && isSmallInt(post));
  ASSERT_EQ(sent.size(), 3u);
  std::vector<uint8_t> one = counted("http://example.org/a"), two = counted("http://x/"), three = counted("http://x/post");
  // A stream request names no target, yet its record still ends with an empty counted string in
  // that place.
  for (auto piece : {counted("")}) one.insert(one.end(), piece.begin(), piece.end());
  for (auto piece : {counted("frame1")}) two.insert(two.end(), piece.begin(), piece.end());
  // The nil target is sent as a count of 0, and the post data follows it.
  for (auto piece : {counted(""), counted(data)}) three.insert(three.end(), piece.begin(), piece.end());
  EXPECT_EQ(sent[0].record, one);
  EXPECT_EQ(sent[0].id, first);
  EXPECT_EQ(sent[1].record, two);
  EXPECT_EQ(sent[2].record, three);
  EXPECT_FALSE(sent[0].post);
  EXPECT_TRUE(sent[2].post);
  EXPECT_EQ(call("primitivePluginPostURL", {nilOop, bytes("http://x/"), nilOop, bytes(""), smallIntFor(3), nilOop}), 0u)
      << "a post takes exactly four arguments";
  // An integer in the target's place is neither a string nor nil, so the primitive fails.
  EXPECT_EQ(call("primitivePluginRequestURL", {nilOop, bytes("http://x/"), smallIntFor(1), smallIntFor(2)}), 0u);
}

TEST_F(BrowserTest, LocalFilesAreNeverRequested) {
  // Leading blanks and mixed case do not hide the scheme, and a bare "file:" is refused too.
  for (const char *url : {" FILE:/etc/passwd", "file:x", "   FiLe:", "file:"}) EXPECT_EQ(stream(url), -1) << url;
  EXPECT_TRUE(sent.empty());
  // The colon belongs to the match, so a scheme that merely starts with "file" is let through.
  EXPECT_GE(stream("files:/x"), 0);
}

TEST_F(BrowserTest, StatesFollowTheAnswers) {
  int32_t a = stream("http://a/", 1), b = stream("http://b/", 2);
  EXPECT_EQ(state(a), nilOop);
  EXPECT_TRUE(browserRequestAnswer(a, false, "ignored"));
  EXPECT_EQ(state(a), falseOop);
  EXPECT_EQ(call("primitivePluginRequestFileHandle", {nilOop, smallIntFor(a)}), 0u) << "a failed request has no file";
  EXPECT_EQ(signals(1), 1);
  EXPECT_TRUE(browserRequestAnswer(b, true, "/tmp/x"));
  EXPECT_EQ(state(b), trueOop);
  EXPECT_EQ(signals(2), 1);
}

// A slot freed and taken again names a new request: the old id, and a late
// answer to it, find nothing.
TEST_F(BrowserTest, AnIdOutlivesItsSlot) {
  int32_t first = stream("http://a/");
  ASSERT_GE(first, 0);
  ASSERT_NE(call("primitivePluginDestroyRequest", {nilOop, smallIntFor(first)}), 0u);
  int32_t second = stream("http://b/");
  // Destroying the first request freed its slot, so the low bits repeat while the bits above them
  // differ.
  EXPECT_EQ(second & 127, first & 127) << "the same slot";
  EXPECT_NE(second, first);
  EXPECT_FALSE(browserRequestAnswer(first, true, "/late"));
  EXPECT_EQ(state(second), nilOop) << "the late answer went nowhere";
  EXPECT_EQ(state(first), 0u) << "the old id names nothing";
  EXPECT_EQ(call("primitivePluginDestroyRequest", {nilOop, smallIntFor(first)}), 0u);
}

TEST_F(BrowserTest, The129thRequestFails) {
  for (int i = 0; i < BrowserRequestSlots; i++) ASSERT_GE(stream("http://x/"), 0) << i;
  EXPECT_EQ(stream("http://x/"), -1);
}

TEST_F(BrowserTest, AWriteThatFailsFailsItsRequestAtOnce) {
  sendAnswer = 0;
  int32_t id = stream("http://x/", 3);
  ASSERT_GE(id, 0);
  // The request still gets an id, but it is already failed and its semaphore signalled without any
  // call of browserRequestAnswer.
  EXPECT_EQ(state(id), falseOop);
  EXPECT_EQ(signals(3), 1);
  sendAnswer = -1;  // no connection yet: the request waits
  int32_t waiting = stream("http://y/", 3);
  EXPECT_EQ(state(waiting), nilOop);
}

TEST_F(BrowserTest, AResultFileOpensThroughTheFileModule) {
  ScratchFile page("page");
  ASSERT_FALSE(page.path().empty());
  int32_t id = stream("http://x/");
  browserRequestAnswer(id, true, page.path());
  oop record = call("primitivePluginRequestFileHandle", {nilOop, smallIntFor(id)});
  ASSERT_NE(record, 0u);
  EXPECT_EQ(byteCountOf(record), 20u);
  EXPECT_TRUE(runModuleFunction("FilePlugin", "primitiveFileClose", {nilOop, record}));
  // The path is opened anew on each call, so the same request stops giving a handle once its file
  // is removed.
  page.remove();
  EXPECT_EQ(call("primitivePluginRequestFileHandle", {nilOop, smallIntFor(id)}), 0u) << "the file has gone";
}

TEST_F(BrowserTest, OutsideABrowserEveryRequestFails) {
  browserTransport = &HostBrowser;
  EXPECT_EQ(call("primitivePluginBrowserReady", {nilOop}), 0u);
  EXPECT_EQ(stream("http://x/"), -1);
}

}  // namespace
