// The MIDI module through the real proxy: port numbering and the answers
// with no ports; output parsed into messages and sent in time order by the
// port's scheduler thread (every status byte, split messages, system
// exclusive, nothing read past the data); input queued with time stamps,
// announced through the semaphore, read in pieces and kept when the queue
// is full; a port closed while its scheduler is inside a send.
#include <algorithm>
#include <chrono>
#include <thread>

#include "plugins/MIDIPlugin/midiport.h"
#include "tests/primitives/threadedmodule.h"
#include "tests/sound/midifake.h"

namespace {

constexpr int32_t InputSemaphore = 1;
// How late a scheduled message may be sent on a loaded machine.
constexpr uint32_t LateBound = 60;

class MidiTest : public ThreadedModuleFixture {
 protected:
  void SetUp() override {
    ThreadedModuleFixture::SetUp();
    installExternalSemaphores(1);
    fakeMidi = &fake;
    midiUseHost(fakeMidiHost());
    ASSERT_TRUE(call("primitiveMIDIGetPortCount", {nilOop}));  // loads the module
  }
  void TearDown() override {
    EXPECT_EQ(unloadModule("MIDIPlugin"), 1);
    midiUseHost(nullptr);
  }
  bool call(const char *function, const std::vector<oop> &receiverAndArguments) {
    return runModuleFunction("MIDIPlugin", function, receiverAndArguments);
  }
  int32_t integer(const char *function, const std::vector<oop> &receiverAndArguments) {
    EXPECT_TRUE(call(function, receiverAndArguments)) << function;
    return isSmallInt(result) ? smallIntValue(result) : -1;
  }
  static oop bytes(const std::vector<uint8_t> &b) {
    oop o = allocate(splObj(ClassByteArray), uint32_t(b.size()));
    if (!b.empty()) std::memcpy(firstByteOf(o), b.data(), b.size());
    return o;
  }
  bool open(int32_t port) {
    return call("primitiveMIDIOpenPort", {nilOop, smallIntFor(port), smallIntFor(InputSemaphore), smallIntFor(1000)});
  }
  int32_t write(int32_t port, const std::vector<uint8_t> &b, int32_t time) {
    return integer("primitiveMIDIWrite", {nilOop, smallIntFor(port), bytes(b), smallIntFor(time)});
  }
  // The bytes of one read into a buffer of that size (stamp word first).
  std::vector<uint8_t> read(int32_t port, uint32_t size) {
    oop buffer = allocate(splObj(ClassByteArray), size);
    int32_t n = integer("primitiveMIDIRead", {nilOop, smallIntFor(port), buffer});
    return std::vector<uint8_t>(firstByteOf(buffer), firstByteOf(buffer) + std::max(n, 0));
  }
  static uint32_t stampOf(const std::vector<uint8_t> &b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }
  bool sentCount(size_t n) {
    return eventually([&] { return fake.messages().size() >= n; });
  }
  FakeMidi fake;
};

// Two outputs and one input: the mapper and the two as ports 0-2, the input 3.
TEST_F(MidiTest, PortsAreNumberedOutputsFirst) {
  midiUseHost(fakeMidiHost());
  EXPECT_EQ(integer("primitiveMIDIGetPortCount", {nilOop}), 4);
  const int32_t directions[] = {2, 2, 2, 1};
  for (int32_t port = 0; port < 4; port++)
    EXPECT_EQ(integer("primitiveMIDIGetPortDirectionality", {nilOop, smallIntFor(port)}), directions[port]);
  EXPECT_FALSE(call("primitiveMIDIGetPortDirectionality", {nilOop, smallIntFor(4)}));
  EXPECT_FALSE(call("primitiveMIDIGetPortName", {nilOop, smallIntFor(-1)}));
  ASSERT_TRUE(call("primitiveMIDIGetPortName", {nilOop, smallIntFor(0)}));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(firstByteOf(result)), byteCountOf(result)), "fake mapper");
  ASSERT_TRUE(call("primitiveMIDIGetPortName", {nilOop, smallIntFor(3)}));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(firstByteOf(result)), byteCountOf(result)), "fake in 0");
}

// The host's own devices: none on this machine, so no port opens.
TEST_F(MidiTest, WithoutDevicesThereAreNoPorts) {
  midiUseHost(nullptr);
  EXPECT_EQ(integer("primitiveMIDIGetPortCount", {nilOop}), 0);
  EXPECT_FALSE(open(0));
  EXPECT_FALSE(call("primitiveMIDIGetPortName", {nilOop, smallIntFor(0)}));
  EXPECT_FALSE(call("primitiveMIDIWrite", {nilOop, smallIntFor(0), bytes({0x90, 60, 100}), smallIntFor(0)}));
}

TEST_F(MidiTest, Parameters) {
  const int32_t gets[][2] = {{1, 1}, {2, 100}, {3, 1}, {4, 0}, {5, 0}, {6, 1}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 1000}, {12, 1}};
  for (const auto &g : gets) EXPECT_EQ(integer("primitiveMIDIParameterGet", {nilOop, smallIntFor(g[0])}), g[1]) << g[0];
  EXPECT_FALSE(call("primitiveMIDIParameterGet", {nilOop, smallIntFor(13)}));
  for (int32_t fixed : {1, 2, 3, 4, 5, 6, 9, 11, 12, 0})
    EXPECT_FALSE(call("primitiveMIDIParameterSet", {nilOop, smallIntFor(fixed), smallIntFor(1)})) << fixed;
  EXPECT_TRUE(call("primitiveMIDIParameterGetOrSet", {nilOop, smallIntFor(8), smallIntFor(5)}));
  EXPECT_EQ(integer("primitiveMIDIParameterGetOrSet", {nilOop, smallIntFor(8)}), 1);
  EXPECT_TRUE(call("primitiveMIDIParameterSet", {nilOop, smallIntFor(8), smallIntFor(0)}));
}

TEST_F(MidiTest, NoteNowAndNoteLater) {
  ASSERT_TRUE(open(1));
  uint32_t start = fakeMidiHost()->clock();
  EXPECT_EQ(write(1, {0x90, 0x3C, 0x64}, 0), 3);
  EXPECT_EQ(write(1, {0x80, 0x3C, 0x00}, 150), 3);
  ASSERT_TRUE(sentCount(2));
  auto sent = fake.messages();
  EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
  EXPECT_LT(sent[0].at - start, 20u) << "sent at once";
  EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0x80, 0x3C, 0x00}));
  EXPECT_GE(sent[1].at - start, 150u);
  EXPECT_LT(sent[1].at - start, 150 + LateBound);
}

// Messages written out of time order go out in it, each when due, and the
// scheduler's queue empties.
TEST_F(MidiTest, SchedulerSendsInTimeOrder) {
  ASSERT_TRUE(open(0));
  uint32_t start = fakeMidiHost()->clock();
  const int32_t delays[] = {120, 40, 80, 200, 10};
  for (int32_t d : delays) EXPECT_EQ(write(0, {0xC0, uint8_t(d)}, d), 2);
  ASSERT_TRUE(sentCount(5));
  auto sent = fake.messages();
  std::vector<int32_t> sorted(std::begin(delays), std::end(delays));
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sent.size(); i++) {
    EXPECT_EQ(sent[i].bytes[1], sorted[i]);
    EXPECT_GE(sent[i].at - start, uint32_t(sorted[i]));
    EXPECT_LT(sent[i].at - start, uint32_t(sorted[i]) + LateBound);
  }
}

TEST_F(MidiTest, SplitMessagesAndSystemExclusive) {
  ASSERT_TRUE(open(1));
  EXPECT_EQ(write(1, {0x90, 0x3C}, 0), 2);
  EXPECT_EQ(write(1, {0x64}, 0), 1);
  EXPECT_EQ(write(1, {0xF0, 0x7E, 0x01}, 0), 3);
  EXPECT_EQ(write(1, {0x02, 0x03}, 0), 2);
  EXPECT_EQ(fake.messages().size(), 1u) << "the system exclusive message waits for its end";
  EXPECT_EQ(write(1, {0x04, 0xF7, 0xC1, 0x05}, 0), 4);
  ASSERT_TRUE(sentCount(3));
  auto sent = fake.messages();
  EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
  EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0xF0, 0x7E, 0x01, 0x02, 0x03, 0x04, 0xF7}));
  EXPECT_EQ(sent[2].bytes, (std::vector<uint8_t>{0xC1, 0x05}));
}

// Every status byte, each with two data bytes after it: the parse ends and
// consumes everything; the undefined ones send nothing.
TEST_F(MidiTest, EveryStatusByteAdvancesTheParse) {
  ASSERT_TRUE(open(1));
  for (int status = 0x80; status <= 0xFF; status++) {
    if (status == 0xF0 || status == 0xF7) continue;
    std::vector<uint8_t> data = {uint8_t(status), 0x11, 0x22};
    EXPECT_EQ(write(1, data, 0), 3) << std::hex << status;
  }
  for (const SentMessage &m : fake.messages())
    for (uint8_t undefined : {0xF4, 0xF5, 0xF9, 0xFD}) EXPECT_NE(m.bytes[0], undefined);
}

// A message that ends the data is built from the data alone.
TEST_F(MidiTest, NothingIsReadPastTheData) {
  MidiPort port;
  port.kind = MidiOutput;
  port.device = 1;
  for (std::vector<uint8_t> data : {std::vector<uint8_t>{0xC3, 0x05}, std::vector<uint8_t>{0xF8}}) {
    std::vector<uint8_t> exact(data);  // exactly as long as its bytes, for the sanitizer
    EXPECT_EQ(midiWrite(port, exact.data(), uint32_t(exact.size()), fakeMidiHost()->clock()), int32_t(exact.size()));
  }
  auto sent = fake.messages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0xC3, 0x05}));
  EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0xF8}));
}

TEST_F(MidiTest, InputIsStampedAnnouncedAndReadInPieces) {
  ASSERT_TRUE(open(3));
  EXPECT_FALSE(call("primitiveMIDIRead", {nilOop, smallIntFor(3), bytes({0, 0, 0, 0})})) << "a buffer of 4 bytes";
  EXPECT_EQ(read(3, 16).size(), 0u);
  int32_t before = signals(InputSemaphore);
  std::thread device([&] {
    fake.receive(0x643C90, 3, 1234);
    fake.receive(0x05C1, 2, 1240);
  });
  device.join();
  EXPECT_TRUE(eventually([&] { return signals(InputSemaphore) > before; }));
  EXPECT_EQ(integer("primitiveMIDIParameterGet", {nilOop, smallIntFor(9)}), 1);
  std::vector<uint8_t> first = read(3, 6);
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(stampOf(first), 1234u);
  EXPECT_EQ(first[4], 0x90);
  EXPECT_EQ(first[5], 0x3C);
  std::vector<uint8_t> second = read(3, 16);
  ASSERT_EQ(second.size(), 7u);
  EXPECT_EQ(stampOf(second), 1234u) << "the stamp of the message the rest belongs to";
  EXPECT_EQ(std::vector<uint8_t>(second.begin() + 4, second.end()), (std::vector<uint8_t>{0x64, 0xC1, 0x05}));
  EXPECT_EQ(integer("primitiveMIDIParameterGet", {nilOop, smallIntFor(9)}), 0);
}

TEST_F(MidiTest, AbsorbedControllersAreNotQueued) {
  ASSERT_TRUE(open(3));
  ASSERT_TRUE(call("primitiveMIDIParameterSet", {nilOop, smallIntFor(8), smallIntFor(1)}));
  fake.receive(0x0107B0, 3, 1);
  fake.receive(0x003C90, 3, 2);
  std::vector<uint8_t> got = read(3, 64);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[4], 0x90);
  ASSERT_TRUE(call("primitiveMIDIParameterSet", {nilOop, smallIntFor(8), smallIntFor(0)}));
}

// A full queue keeps the oldest messages rather than seeming empty.
TEST_F(MidiTest, FullInputQueueKeepsWhatItHolds) {
  ASSERT_TRUE(open(3));
  for (uint32_t i = 0; i < InputQueueSize + 100; i++) fake.receive(0xF8, 1, i);
  std::vector<uint8_t> got = read(3, 4 + InputQueueSize + 200);
  EXPECT_EQ(got.size(), 4 + InputQueueSize - 1);
  EXPECT_EQ(stampOf(got), 0u);
}

// Closing waits for the scheduler to leave the device's call.
TEST_F(MidiTest, ClosingWaitsOutASendInProgress) {
  fake.sendMilliseconds = 80;
  ASSERT_TRUE(open(1));
  EXPECT_EQ(write(1, {0x90, 0x3C, 0x64}, 10), 3);
  ASSERT_TRUE(eventually([&] { return fake.sending.load(); }));
  ASSERT_TRUE(call("primitiveMIDIClosePort", {nilOop, smallIntFor(1)}));
  EXPECT_FALSE(fake.sending) << "closed while the scheduler was still sending";
  EXPECT_EQ(fake.messages().size(), 1u);
}

TEST_F(MidiTest, ResetEmptiesTheSchedule) {
  ASSERT_TRUE(open(1));
  EXPECT_EQ(write(1, {0x90, 0x3C, 0x64}, 5000), 3);
  ASSERT_TRUE(call("primitiveMIDIParameterSet", {nilOop, smallIntFor(10), smallIntFor(0)}));
  EXPECT_GE(fake.resets, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fake.messages().size(), 0u);
}

}  // namespace
