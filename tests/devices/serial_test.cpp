// The serial module on a pseudo-terminal: the module opens the terminal
// side as port 3, the test plays the far end on the controlling side.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "plugins/SerialPlugin/serialtermios.h"
#include "tests/largeint/modulefixture.h"

namespace {

// Opens a fresh pseudo-terminal for each SerialTest and gives its terminal side to the module
// through the environment, then drives the serial primitives on this port while the test reads and
// writes the far end directly. Bytes may take a moment to cross, so farReceives and portReceives
// repeat until enough has come or a second is over. The settings table is used twice: once through
// the module and the terminal, and once straight through decodeSerialLine and serialTermiosFor,
// which also covers what a pseudo-terminal does not keep.
constexpr int32_t Port = 3;

// The fields stand in the order the open primitive and decodeSerialLine take them, so the brace
// lists below depend on that order.
struct Line {
  int32_t baud, stopBits, parity, dataBits, inFlow, outFlow, xOn, xOff;
};
// Parity is 0 for none, 1 for odd, 2 for even; flow control is 0 for none, 1 for the XON and XOFF
// characters, 2 for the hardware lines. 17 and 19 are those two characters, 0x11 and 0x13.
constexpr Line Plain{9600, 1, 0, 8, 0, 0, 17, 19};

class SerialTest : public ModuleFixture {
 protected:
  SerialTest() : ModuleFixture("SerialPlugin") {}
  void SetUp() override {
    ModuleFixture::SetUp();
    char name[256];
    // far_ is the controlling side and near_ the terminal side, whose device path is written to
    // name.
    ASSERT_EQ(openpty(&far_, &near_, name, nullptr, nullptr), 0);
    // The last argument overwrites the path left by an earlier test in the same process, whose
    // terminal is gone.
    setenv("PLOVEX_COM3", name, 1);
    // A device that opens but is no terminal, for the refusal checked in
    // OpenAndCloseFollowThePortTable.
    setenv("PLOVEX_COM5", "/dev/null", 1);
  }
  void TearDown() override {
    // Runs while the module is still there. Closing a port that is not open succeeds too, so tests
    // that never opened it need no special case.
    call("primitiveSerialPortClose", {nilOop, smallIntFor(Port)});
    ModuleFixture::TearDown();
    // WritesHeldByFlowControlDoNotWaitForever may have closed this side already and set it to -1.
    if (far_ >= 0) close(far_);
    close(near_);
  }

  bool call(const char *function, const std::vector<oop> &arguments) { return runNamed(function, arguments); }
  bool open(int32_t port, const Line &l) {
    return call("primitiveSerialPortOpen", {nilOop, smallIntFor(port), smallIntFor(l.baud), smallIntFor(l.stopBits),
                                            smallIntFor(l.parity), smallIntFor(l.dataBits), smallIntFor(l.inFlow),
                                            smallIntFor(l.outFlow), smallIntFor(l.xOn), smallIntFor(l.xOff)});
  }
  static oop bytes(const std::string &text) {
    oop a = allocate(splObj(ClassByteArray), static_cast<uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(firstByteOf(a), text.data(), text.size());
    return a;
  }
  // The count a read or write answered, or -1 when it failed.
  int32_t transfer(const char *function, oop buffer, int32_t start, int32_t count) {
    if (!call(function, {nilOop, smallIntFor(Port), buffer, smallIntFor(start), smallIntFor(count)})) return -1;
    // -2 marks a primitive that succeeded but answered no small integer, which no test expects.
    return isSmallInt(result) ? smallIntValue(result) : -2;
  }
  int32_t write(const std::string &text) {
    return transfer("primitiveSerialPortWrite", bytes(text), 1, int32_t(text.size()));
  }
  // What the far end receives within a second, up to `expected` bytes.
  std::string farReceives(size_t expected) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < expected && std::chrono::steady_clock::now() < until) {
      // The short wait lets the loop look at the clock again, so missing bytes end in a failed
      // comparison and not in a hang.
      pollfd p{far_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char b[256];
      ssize_t n = ::read(far_, b, sizeof b);
      if (n > 0) got.append(b, size_t(n));
    }
    return got;
  }
  // What port reads give within a second, up to `expected` bytes.
  std::string portReceives(size_t expected) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < expected && std::chrono::steady_clock::now() < until) {
      oop buffer = bytes(std::string(64, '\0'));
      int32_t n = transfer("primitiveSerialPortRead", buffer, 1, 64);
      // Stops on a failed read; the conversion to size_t below also needs a count that is not
      // negative.
      if (n < 0) break;
      got.append(reinterpret_cast<const char *>(firstByteOf(buffer)), size_t(n));
    }
    return got;
  }
  termios nearSetting() {
    termios t{};
    // The setting belongs to the terminal and not to one descriptor, so near_ shows what the
    // module set through its own.
    EXPECT_EQ(tcgetattr(near_, &t), 0);
    return t;
  }

  int far_ = -1, near_ = -1;
};

TEST_F(SerialTest, BytesOfEveryValueCrossBothWaysUntranslated) {
  ASSERT_TRUE(open(Port, Plain));
  // These are bytes a terminal that is not raw would translate or act on: carriage return, line
  // feed, XON, XOFF, interrupt and suspend. The literal is split before "abc" because those
  // letters would be read as further hex digits of \x1a, and the length 11 keeps the leading zero
  // byte.
  const std::string all("\x00\xff\r\n\x11\x13\x03\x1a" "abc", 11);
  EXPECT_EQ(write(all), 11);
  EXPECT_EQ(farReceives(all.size()), all);
  ASSERT_EQ(::write(far_, all.data(), all.size()), ssize_t(all.size()));
  EXPECT_EQ(portReceives(all.size()), all);
}

TEST_F(SerialTest, ReadAnswersAtOnceWithWhatIsThere) {
  ASSERT_TRUE(open(Port, Plain));
  oop buffer = bytes("xxxxxxxx");
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(transfer("primitiveSerialPortRead", buffer, 1, 8), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  ASSERT_EQ(::write(far_, "hi", 2), 2);
  // portReceives reads into buffers of its own, so `buffer` still holds only x's for the check
  // below.
  ASSERT_EQ(portReceives(2), "hi");
  // A read into the middle of the buffer leaves the rest alone.
  ASSERT_EQ(::write(far_, "Q", 1), 1);
  // A read may answer 0 before the byte has crossed, so it is repeated. Start 4 counts from 1 and
  // fills the fourth byte.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int32_t n = 0;
  while (n == 0 && std::chrono::steady_clock::now() < until) n = transfer("primitiveSerialPortRead", buffer, 4, 1);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(firstByteOf(buffer)), 8), "xxxQxxxx");
}

TEST_F(SerialTest, OpenAndCloseFollowThePortTable) {
  EXPECT_FALSE(open(0, Plain));
  EXPECT_FALSE(open(17, Plain));
  ASSERT_TRUE(open(Port, Plain));
  EXPECT_FALSE(open(Port, Plain)) << "a port opens once";
  for (int i = 0; i < 2; i++) EXPECT_TRUE(call("primitiveSerialPortClose", {nilOop, smallIntFor(Port)}));
  EXPECT_FALSE(call("primitiveSerialPortClose", {nilOop, smallIntFor(17)}));
  EXPECT_EQ(write("x"), -1) << "a closed port neither reads nor writes";
  EXPECT_FALSE(open(5, Plain)) << "a device that is no terminal is no port";
  EXPECT_TRUE(open(Port, Plain)) << "and it opens again";
}

TEST_F(SerialTest, BadLineSettingsFailAndLeaveThePortClosed) {
  // Each row differs from Plain in a single field, in order: stop bits, parity, data bits twice,
  // input flow, output flow, XON character, and speed twice. 12345 is no speed termios has a
  // constant for.
  const Line bad[] = {
      {9600, 3, 0, 8, 0, 0, 17, 19}, {9600, 1, 3, 8, 0, 0, 17, 19},  {9600, 1, 0, 4, 0, 0, 17, 19},
      {9600, 1, 0, 9, 0, 0, 17, 19}, {9600, 1, 0, 8, 3, 0, 17, 19},  {9600, 1, 0, 8, 0, -1, 17, 19},
      {9600, 1, 0, 8, 0, 0, 256, 19}, {0, 1, 0, 8, 0, 0, 17, 19},    {12345, 1, 0, 8, 0, 0, 17, 19},
  };
  for (const Line &l : bad) {
    EXPECT_FALSE(open(Port, l)) << l.baud << " " << l.stopBits << " " << l.parity << " " << l.dataBits;
    // Without this a port left open would go unnoticed, since the next open would fail for that
    // reason alone.
    EXPECT_EQ(write("x"), -1);
  }
}

struct SettingCase {
  Line line;
  tcflag_t cflag, iflag;
  speed_t speed;
};
// Zero stop bits with five data bits sets CSTOPB just as two stop bits do. Character flow control
// sets IXOFF for input and IXON for output, while hardware flow control in either direction sets
// the one flag CRTSCTS.
const SettingCase SettingCases[] = {
    {{9600, 1, 0, 8, 0, 0, 17, 19}, CS8, 0, B9600},
    {{19200, 2, 1, 7, 0, 0, 17, 19}, CS7 | CSTOPB | PARENB | PARODD, 0, B19200},
    {{115200, 0, 2, 5, 1, 0, 17, 19}, CS5 | CSTOPB | PARENB, IXOFF, B115200},
    {{2400, 1, 0, 6, 0, 1, 1, 2}, CS6, IXON, B2400},
    {{9600, 1, 0, 8, 2, 0, 17, 19}, CS8 | CRTSCTS, 0, B9600},
    {{9600, 1, 0, 8, 0, 2, 17, 19}, CS8 | CRTSCTS, 0, B9600},
};
constexpr tcflag_t InputFlow = IXON | IXOFF;

// A pseudo-terminal keeps eight data bits and no parity whatever it is
// told; the rest of the setting it keeps.
TEST_F(SerialTest, TheLineSettingReachesTheTerminal) {
  for (const SettingCase &c : SettingCases) {
    ASSERT_TRUE(open(Port, c.line));
    termios t = nearSetting();
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), c.cflag & (CSTOPB | CRTSCTS)) << c.line.baud;
    EXPECT_EQ(t.c_iflag & InputFlow, c.iflag) << c.line.baud;
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cc[VSTART], c.line.xOn);
    EXPECT_EQ(t.c_cc[VSTOP], c.line.xOff);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
    // A port opens only once, so the next row needs it closed.
    ASSERT_TRUE(call("primitiveSerialPortClose", {nilOop, smallIntFor(Port)}));
  }
}

TEST(SerialTermios, DataBitsAndParityAsTheHostSetsThem) {
  for (const SettingCase &c : SettingCases) {
    SerialLine line;
    const Line &l = c.line;
    ASSERT_TRUE(decodeSerialLine({l.baud, l.stopBits, l.parity, l.dataBits, l.inFlow, l.outFlow, l.xOn, l.xOff}, &line));
    termios t{};
    t.c_cflag = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;  // all set before: each must be cleared or kept
    t.c_iflag = IXON | IXOFF | IXANY;
    ASSERT_TRUE(serialTermiosFor(line, &t));
    // CSIZE in full is the same bits as CS8, so the rows with fewer data bits show that the field
    // is cleared before it is set.
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS), c.cflag) << l.baud;
    EXPECT_EQ(t.c_iflag & (InputFlow | IXANY), c.iflag) << l.baud;
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    // Neither flag was set beforehand, so the function must add both whatever the line asks for.
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
  }
}

TEST_F(SerialTest, SpansOutsideTheBufferFail) {
  ASSERT_TRUE(open(Port, Plain));
  oop buffer = bytes("12345678");
  // Starts count from 1, so a span must end at 8 or before. {8, 2} would end at 9, {-5, 6} at 0,
  // and {10, 0} is empty but begins two past the last byte.
  const std::pair<int32_t, int32_t> bad[] = {{0, 1}, {1, 9}, {8, 2}, {1, -1}, {0x3FFFFFFF, 0x3FFFFFFF}, {-5, 6}, {10, 0}};
  for (const auto &[start, count] : bad) {
    EXPECT_EQ(transfer("primitiveSerialPortWrite", buffer, start, count), -1) << start << "," << count;
    EXPECT_EQ(transfer("primitiveSerialPortRead", buffer, start, count), -1) << start << "," << count;
  }
  EXPECT_EQ(transfer("primitiveSerialPortWrite", buffer, 9, 0), 0) << "an empty span just past the end";
  EXPECT_EQ(transfer("primitiveSerialPortWrite", buffer, 8, 1), 1);
  EXPECT_EQ(farReceives(1), "8");
  // The span 1 to 4 lies within the array's eight elements, so it is the kind of object that is
  // refused.
  oop notBytes = allocate(splObj(ClassArray), 8);
  EXPECT_EQ(transfer("primitiveSerialPortWrite", notBytes, 1, 4), -1);
}

// The far end sends XOFF: the port's output stops, and writes must answer
// what fitted instead of waiting for an XON that never comes.
TEST_F(SerialTest, WritesHeldByFlowControlDoNotWaitForever) {
  Line l = Plain;
  // Has the terminal obey XOFF, so the 0x13 sent below, equal to Plain's xOff of 19, stops the
  // output.
  l.outFlow = 1;
  ASSERT_TRUE(open(Port, l));
  ASSERT_EQ(::write(far_, "\x13", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  oop chunk = bytes(std::string(4096, 'z'));
  // The writes run on a thread of their own so that one that blocks shows as a timeout here. A
  // thousand chunks make about 4 MB, meant to be far more than a stopped line takes in.
  auto writes = std::async(std::launch::async, [&] {
    for (int i = 0; i < 1000; i++)
      if (transfer("primitiveSerialPortWrite", chunk, 1, 4096) < 4096) return true;
    return false;
  });
  if (writes.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "a write waited for the line";
    close(far_);  // ends the wait
    far_ = -1;
  }
  // get() waits for the thread, so a stuck write has to be released by closing the far end first.
  EXPECT_TRUE(writes.get()) << "the line never filled";
}

}  // namespace
