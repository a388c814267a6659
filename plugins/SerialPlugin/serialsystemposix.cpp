// Serial ports on POSIX terminals. Port n is the device named by the
// environment variable PLOVEX_COMn, else /dev/ttyS(n-1). The device is
// opened non-blocking, so that a read answers what is there and a write
// held back by flow control answers what went, and kept raw: no byte is
// translated or taken as a signal.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugins/SerialPlugin/serialsystem.h"
#include "plugins/SerialPlugin/serialtermios.h"

namespace {

std::string deviceOf(int32_t port) {
  std::string variable = "PLOVEX_COM" + std::to_string(port);
  if (const char *named = std::getenv(variable.c_str())) return named;
  return "/dev/ttyS" + std::to_string(port - 1);
}

struct Rate {
  uint32_t bits;
  speed_t speed;
};
constexpr Rate Rates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool speedOf(uint32_t bits, speed_t *speed) {
  for (const Rate &r : Rates)
    if (r.bits == bits) return *speed = r.speed, true;
  return false;
}

constexpr tcflag_t SizeBits[] = {CS5, CS6, CS7, CS8};

bool applyLine(int fd, const SerialLine &line) {
  termios t{};
  return tcgetattr(fd, &t) == 0 && serialTermiosFor(line, &t) && tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

// One and a half stop bits exist only beside five data bits, where the
// driver's two-stop setting gives them.
bool serialTermiosFor(const SerialLine &line, termios *t) {
  speed_t speed;
  if (!speedOf(line.baudRate, &speed)) {
    errno = EINVAL;
    return false;
  }
  cfmakeraw(t);
  t->c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  t->c_cflag |= CREAD | CLOCAL | SizeBits[line.dataBits - 5];
  if (line.stopBits != StopBits::One) t->c_cflag |= CSTOPB;
  if (line.parity != Parity::None) t->c_cflag |= PARENB;
  if (line.parity == Parity::Odd) t->c_cflag |= PARODD;
  t->c_iflag &= ~(IXON | IXOFF | IXANY);
  if (line.inFlow == FlowControl::Software) t->c_iflag |= IXOFF;
  if (line.outFlow == FlowControl::Software) t->c_iflag |= IXON;
  // The terminal has one hardware handshake for both directions.
  if (line.inFlow == FlowControl::Hardware || line.outFlow == FlowControl::Hardware) t->c_cflag |= CRTSCTS;
  t->c_cc[VSTART] = line.xOn;
  t->c_cc[VSTOP] = line.xOff;
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
  return cfsetispeed(t, speed) == 0 && cfsetospeed(t, speed) == 0;
}

SerialHandle serialOpen(int32_t port, const SerialLine &line, SerialOpenError *error) {
  int fd = open(deviceOf(port).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || !isatty(fd) || ioctl(fd, TIOCEXCL) != 0) {
    if (fd >= 0) close(fd);
    *error = SerialOpenError::Open;
    return NoSerialHandle;
  }
  tcflush(fd, TCIOFLUSH);
  if (!applyLine(fd, line)) {
    close(fd);
    *error = SerialOpenError::Configure;
    return NoSerialHandle;
  }
  *error = SerialOpenError::None;
  return fd;
}

bool serialClose(SerialHandle handle) {
  int fd = static_cast<int>(handle);
  tcflush(fd, TCIOFLUSH);
  ioctl(fd, TIOCNXCL);
  return close(fd) == 0;
}

namespace {

long answerOf(ssize_t moved) {
  if (moved >= 0) return static_cast<long>(moved);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

}  // namespace

long serialRead(SerialHandle handle, uint8_t *bytes, size_t count) {
  if (count == 0) return 0;
  return answerOf(read(static_cast<int>(handle), bytes, count));
}

long serialWrite(SerialHandle handle, const uint8_t *bytes, size_t count) {
  if (count == 0) return 0;
  return answerOf(write(static_cast<int>(handle), bytes, count));
}
#endif
