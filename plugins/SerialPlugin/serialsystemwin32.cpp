// Serial ports on Windows. Every port is opened by its device-namespace
// name, which COM10 and above need. Reads return at once with what has
// arrived; a write waits at most WriteTimeoutMs, so a line stopped by flow
// control cannot hold the interpreter.
#ifdef _WIN32
#include <windows.h>

#include <cstdio>

#include "plugins/SerialPlugin/serialsystem.h"

namespace {

// Opens and configures a COM port and moves bytes through it with blocking calls that time-outs
// keep short. serialOpen clears the queues, then has applyLine set the time-outs and the line
// before the handle is given out, so a handle in use is a configured one. Read and write answer
// byte counts, with 0 for nothing moved and -1 for an error.
constexpr DWORD QueueBytes = 4096;
constexpr DWORD WriteTimeoutMs = 200;

// Indexed by the value of StopBits, so the order must follow the enumeration: OneAndHalf is 0 and
// picks ONE5STOPBITS.
constexpr BYTE StopBitsCode[] = {ONE5STOPBITS, ONESTOPBIT, TWOSTOPBITS};
// In the order of Parity, for the same reason.
constexpr BYTE ParityCode[] = {NOPARITY, ODDPARITY, EVENPARITY};

HANDLE handleOf(SerialHandle h) { return reinterpret_cast<HANDLE>(h); }

bool applyLine(HANDLE port, const SerialLine &line) {
  COMMTIMEOUTS timeouts{};
  // MAXDWORD here, with both read totals left at zero, makes ReadFile return at once with the
  // bytes already received, even if there are none.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = WriteTimeoutMs;
  if (!SetCommTimeouts(port, &timeouts)) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // Read before it is changed, so that the fields not set below keep the device's values.
  if (!GetCommState(port, &dcb)) return false;
  dcb.fBinary = TRUE;
  dcb.BaudRate = line.baudRate;
  dcb.ByteSize = line.dataBits;
  dcb.XonChar = static_cast<char>(line.xOn);
  dcb.XoffChar = static_cast<char>(line.xOff);
  dcb.StopBits = StopBitsCode[static_cast<int>(line.stopBits)];
  dcb.Parity = ParityCode[static_cast<int>(line.parity)];
  dcb.fParity = line.parity != Parity::None;
  dcb.fInX = line.inFlow == FlowControl::Software;
  dcb.fDtrControl = line.inFlow == FlowControl::Hardware ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb.fOutX = line.outFlow == FlowControl::Software;
  dcb.fOutxCtsFlow = line.outFlow == FlowControl::Hardware;
  return SetCommState(port, &dcb) != 0;
}

}  // namespace

SerialHandle serialOpen(int32_t port, const SerialLine &line, SerialOpenError *error) {
  char name[16];
  // The longest name, for port 16, takes 9 characters and a terminator, which fits the 16 bytes.
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", static_cast<int>(port));
  // Share mode 0 gives this handle the port alone until it is closed.
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = SerialOpenError::Open;
    return NoSerialHandle;
  }
  PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  SetupComm(h, QueueBytes, QueueBytes);
  if (!applyLine(h, line)) {
    CloseHandle(h);
    *error = SerialOpenError::Configure;
    return NoSerialHandle;
  }
  *error = SerialOpenError::None;
  return reinterpret_cast<SerialHandle>(h);
}

bool serialClose(SerialHandle handle) {
  PurgeComm(handleOf(handle), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  return CloseHandle(handleOf(handle)) != 0;
}

long serialRead(SerialHandle handle, uint8_t *bytes, size_t count) {
  DWORD moved = 0;
  if (count == 0) return 0;
  if (!ReadFile(handleOf(handle), bytes, static_cast<DWORD>(count), &moved, nullptr)) return -1;
  return static_cast<long>(moved);
}

long serialWrite(SerialHandle handle, const uint8_t *bytes, size_t count) {
  DWORD moved = 0;
  if (count == 0) return 0;
  // A time-out is not an error: the bytes that went are answered.
  if (!WriteFile(handleOf(handle), bytes, static_cast<DWORD>(count), &moved, nullptr) &&
      GetLastError() != ERROR_TIMEOUT)
    return -1;
  return static_cast<long>(moved);
}
#endif
