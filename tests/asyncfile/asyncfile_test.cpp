// The asynchronous file module through the real proxy: transfers at
// positions, results while busy and after, a failed transfer signalled,
// handles checked, closing during a transfer, many files at once, the
// sandbox. Every wait is bounded.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/SecurityPlugin/security.h"
#include "tests/primitives/threadedmodule.h"

namespace {

// Drives the module's open, start, result and close functions by name, as the image would, against
// files in a fresh temporary directory. A transfer has two steps: a start call returns before the
// outcome is known, then the result call is repeated until it stops answering -1. The fixture's
// write and read wrap both steps, while tests about timing or refused arguments make the calls
// directly. Each call leaves its answer in the shared field result, so it must be read before the
// next call replaces it.
constexpr int32_t SemaphoreCount = 24;

// Gives each test its own directory and unloads the module afterwards, so that no open file or
// handle is carried into the next test.
class AsyncFileTest : public ThreadedModuleFixture {
 protected:
  std::string dir;

  void SetUp() override {
    ThreadedModuleFixture::SetUp();
    // The count must exceed the highest index a test passes to open; ManyFilesAtOnce goes up to
    // 20.
    installExternalSemaphores(SemaphoreCount);
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/plovex-async-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override {
    // The sandbox test leaves file access off; without this the tests after it in the same process
    // could not open their files.
    setSecuritySwitch(FileAccessSwitch, true);
    EXPECT_EQ(unloadModule("AsynchFilePlugin"), 1);
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  // The first element of arguments is the receiver, nilOop throughout these tests; the rest are
  // the primitive's arguments in order. The return value tells whether the primitive succeeded.
  bool call(const char *function, const std::vector<oop> &arguments) {
    return runModuleFunction("AsynchFilePlugin", function, arguments);
  }
  // The name is taken relative to dir, so a path elsewhere, such as /dev/full, has to be opened
  // through call.
  oop open(const std::string &name, bool writable, int32_t semaphore) {
    EXPECT_TRUE(call("primitiveAsyncFileOpen",
                     {nilOop, byteString(dir + "/" + name), writable ? trueOop : falseOop, smallIntFor(semaphore)}))
        << name;
    return result;
  }
  static oop bytes(const std::string &text) {
    oop b = allocate(splObj(ClassByteArray), static_cast<uint32_t>(text.size()));
    std::memcpy(firstByteOf(b), text.data(), text.size());
    return b;
  }
  // Starts a write and waits for its result.
  int32_t write(oop handle, int32_t position, const std::string &text) {
    // The file position counts from 0 but the start index in the buffer counts from 1, so 1 and
    // the text's size send the whole text.
    EXPECT_TRUE(call("primitiveAsyncFileWriteStart", {nilOop, handle, smallIntFor(position), bytes(text), smallIntFor(1),
                                                       smallIntFor(int32_t(text.size()))}));
    int32_t n = -1;
    // -1 means still busy. Any other value ends the wait, including -2 for a failed transfer,
    // which the caller then sees.
    EXPECT_TRUE(eventually([&] {
      EXPECT_TRUE(call("primitiveAsyncFileWriteResult", {nilOop, handle}));
      n = smallIntValue(result);
      return n != -1;
    }));
    return n;
  }
  std::string read(oop handle, int32_t position, int32_t count) {
    EXPECT_TRUE(call("primitiveAsyncFileReadStart", {nilOop, handle, smallIntFor(position), smallIntFor(count)}));
    // The start call takes only a count. The buffer is needed first by the result call, which
    // fills it when the transfer is done.
    oop buffer = allocate(splObj(ClassByteArray), static_cast<uint32_t>(count));
    int32_t n = -1;
    EXPECT_TRUE(eventually([&] {
      EXPECT_TRUE(call("primitiveAsyncFileReadResult", {nilOop, handle, buffer, smallIntFor(1), smallIntFor(count)}));
      n = smallIntValue(result);
      return n != -1;
    }));
    // n may be less than count near the end of the file, so only the n bytes that arrived make up
    // the string.
    return n < 0 ? "<failed>" : std::string(reinterpret_cast<char *>(firstByteOf(buffer)), size_t(n));
  }
};

TEST_F(AsyncFileTest, TransfersAtPositionsSignalAndReadPastTheEndGivesWhatIsThere) {
  oop f = open("data", true, 1);
  // The signal count is compared with this starting value, so earlier signals do not matter.
  int32_t before = signals(1);
  EXPECT_EQ(write(f, 0, "hello"), 5);
  EXPECT_EQ(write(f, 7, "world"), 5);
  // Writing 5 bytes at 0 and 5 at 7 leaves bytes 5 and 6 as a gap that reads as zeros, 12 bytes in
  // all. The explicit length keeps the string from ending at the first zero.
  EXPECT_EQ(read(f, 0, 100), std::string("hello\0\0world", 12)) << "12 bytes there, 100 asked";
  EXPECT_EQ(read(f, 8, 3), "orl");
  // Two writes and two reads have finished by now, hence at least 4.
  EXPECT_GE(signals(1) - before, 4) << "every transfer signals";
  EXPECT_TRUE(call("primitiveAsyncFileClose", {nilOop, f}));
  oop again = open("data", false, 2);
  EXPECT_EQ(read(again, 0, 5), "hello");
  EXPECT_FALSE(call("primitiveAsyncFileWriteStart", {nilOop, again, smallIntFor(0), bytes("x"), smallIntFor(1), smallIntFor(1)}))
      << "a file opened for reading takes no write";
}

TEST_F(AsyncFileTest, AWordBufferIsAddressedByWords) {
  oop f = open("words", true, 1);
  oop words = allocate(splObj(ClassBitmap), 5);
  // Five words are 20 bytes, each holding its own offset, so the bytes read back show which part
  // of the buffer was written.
  for (uint32_t i = 0; i < 20; i++) firstByteOf(words)[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(call("primitiveAsyncFileWriteStart", {nilOop, f, smallIntFor(0), words, smallIntFor(2), smallIntFor(3)}));
  ASSERT_TRUE(eventually([&] { return call("primitiveAsyncFileWriteResult", {nilOop, f}) && smallIntValue(result) != -1; }));
  // The result counts bytes, not words: 3 words of 4 bytes are 12.
  EXPECT_EQ(smallIntValue(result), 12);
  std::string expected;
  for (int i = 4; i < 16; i++) expected += char(i);
  EXPECT_EQ(read(f, 0, 12), expected) << "startIndex 2 count 3 are bytes 5 to 16";
  EXPECT_FALSE(call("primitiveAsyncFileWriteStart", {nilOop, f, smallIntFor(0), words, smallIntFor(4), smallIntFor(3)}))
      << "words 4 to 6 of 5";
}

TEST_F(AsyncFileTest, AFailedTransferIsSignalledAndAnswersMinusTwo) {
  // Linux's /dev/full opens normally but refuses every write for lack of space, which makes the
  // transfer fail after a good start.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_TRUE(call("primitiveAsyncFileOpen", {nilOop, byteString("/dev/full"), trueOop, smallIntFor(3)}));
  oop full = result;
  int32_t before = signals(3);
  EXPECT_EQ(write(full, 0, std::string(4096, 'x')), -2);
  // The result can be seen before the signal is counted, so the signal gets a wait of its own.
  EXPECT_TRUE(eventually([&] { return signals(3) > before; }));
  EXPECT_TRUE(call("primitiveAsyncFileClose", {nilOop, full}));
}

TEST_F(AsyncFileTest, HandlesAndArgumentsOutsideTheRulesFail) {
  oop f = open("checked", true, 1);
  oop forged = allocate(splObj(ClassByteArray), 8), stale = allocate(splObj(ClassByteArray), 8);
  // The bad handles are copies of a good one with a single bit flipped, so only the changed field
  // can be the reason for refusal, and f itself stays usable.
  std::memcpy(firstByteOf(forged), firstByteOf(f), 8);
  firstByteOf(forged)[5] ^= 1;  // another generation
  std::memcpy(firstByteOf(stale), firstByteOf(f), 8);
  firstByteOf(stale)[0] ^= 1;  // another run
  oop buffer = allocate(splObj(ClassByteArray), 16);
  struct Case {
    const char *what, *function;
    std::vector<oop> arguments;
  };
  // Each case breaks one rule. In "past the end", 8 bytes from index 10 would reach byte 17 of a
  // 16-byte buffer; "start 0" fails because indexes begin at 1.
  const Case cases[] = {
      {"forged", "primitiveAsyncFileReadStart", {nilOop, forged, smallIntFor(0), smallIntFor(4)}},
      {"stale", "primitiveAsyncFileReadStart", {nilOop, stale, smallIntFor(0), smallIntFor(4)}},
      {"7 bytes", "primitiveAsyncFileWriteResult", {nilOop, allocate(splObj(ClassByteArray), 7)}},
      {"negative position", "primitiveAsyncFileReadStart", {nilOop, f, smallIntFor(-1), smallIntFor(4)}},
      {"negative count", "primitiveAsyncFileReadStart", {nilOop, f, smallIntFor(0), smallIntFor(-4)}},
      {"huge count", "primitiveAsyncFileReadStart", {nilOop, f, smallIntFor(0), smallIntFor(0x3FFFFFFF)}},
      {"start 0", "primitiveAsyncFileWriteStart", {nilOop, f, smallIntFor(0), buffer, smallIntFor(0), smallIntFor(4)}},
      {"past the end", "primitiveAsyncFileWriteStart", {nilOop, f, smallIntFor(0), buffer, smallIntFor(10), smallIntFor(8)}},
      {"pointer buffer", "primitiveAsyncFileWriteStart", {nilOop, f, smallIntFor(0), arrayOf({nilOop}), smallIntFor(1), smallIntFor(1)}},
      {"long name", "primitiveAsyncFileOpen", {nilOop, byteString(dir + "/" + std::string(250, 'n')), trueOop, smallIntFor(1)}},
      {"flag not a Boolean", "primitiveAsyncFileOpen", {nilOop, byteString(dir + "/x"), smallIntFor(1), smallIntFor(1)}},
      {"missing for reading", "primitiveAsyncFileOpen", {nilOop, byteString(dir + "/missing"), falseOop, smallIntFor(1)}},
  };
  for (const Case &c : cases) EXPECT_FALSE(call(c.function, c.arguments)) << c.what;
  // The refused calls must not have harmed the open file: its real handle still takes a write of
  // 10 bytes.
  EXPECT_EQ(write(f, 0, "still good"), 10);
  EXPECT_TRUE(call("primitiveAsyncFileClose", {nilOop, f}));
  EXPECT_TRUE(call("primitiveAsyncFileClose", {nilOop, f})) << "closing a closed handle answers";
  EXPECT_FALSE(call("primitiveAsyncFileReadStart", {nilOop, f, smallIntFor(0), smallIntFor(1)}));
}

TEST_F(AsyncFileTest, ClosingDuringATransferWaitsForIt) {
  {
    // The inner block closes the stream, so all 32 MiB are written out before the first read
    // starts.
    std::ofstream big(dir + "/big", std::ios::binary);
    std::string block(1 << 20, 'b');
    for (int i = 0; i < 32; i++) big << block;
  }
  // How far the read has got when the close arrives varies from run to run, so several rounds give
  // the overlap more chances to occur.
  for (int round = 0; round < 10; round++) {
    oop f = open("big", false, 1);
    ASSERT_TRUE(call("primitiveAsyncFileReadStart", {nilOop, f, smallIntFor(0), smallIntFor(32 << 20)}));
    // No result is fetched first: the close must cope with a read still under way, and the handle
    // must be refused straight afterwards.
    EXPECT_TRUE(call("primitiveAsyncFileClose", {nilOop, f}));
    EXPECT_FALSE(call("primitiveAsyncFileReadStart", {nilOop, f, smallIntFor(0), smallIntFor(1)}));
  }
}

TEST_F(AsyncFileTest, ManyFilesAtOnce) {
  std::vector<oop> files;
  // Each file gets its own semaphore, 1 to 20.
  for (int i = 0; i < 20; i++) files.push_back(open("many" + std::to_string(i), true, 1 + i));
  // All the writes are started before any result is asked for, so that transfers can overlap.
  for (int i = 0; i < 20; i++)
    ASSERT_TRUE(call("primitiveAsyncFileWriteStart", {nilOop, files[i], smallIntFor(i), bytes("file " + std::to_string(i)),
                                                       smallIntFor(1), smallIntFor(int32_t(("file " + std::to_string(i)).size()))}));
  for (int i = 0; i < 20; i++) {
    ASSERT_TRUE(eventually([&] { return call("primitiveAsyncFileWriteResult", {nilOop, files[i]}) && smallIntValue(result) != -1; }));
    // File i was written at position i, so text sent to the wrong file or place would show. The 20
    // bytes asked for exceed the text, and the read stops at its end.
    EXPECT_EQ(read(files[i], i, 20), "file " + std::to_string(i));
  }
  for (oop f : files) EXPECT_TRUE(call("primitiveAsyncFileClose", {nilOop, f}));
}

TEST_F(AsyncFileTest, TheSandboxRefusesFilesOutsideWhenFileAccessIsOff) {
  // With the switch off, both an open for reading and one for writing must fail. TearDown turns it
  // on again.
  setSecuritySwitch(FileAccessSwitch, false);
  EXPECT_FALSE(call("primitiveAsyncFileOpen", {nilOop, byteString("/etc/hostname"), falseOop, smallIntFor(1)}));
  EXPECT_FALSE(call("primitiveAsyncFileOpen", {nilOop, byteString(dir + "/outside"), trueOop, smallIntFor(1)}));
}

}  // namespace
