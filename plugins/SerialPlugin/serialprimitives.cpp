// The serial module's primitives: open with a line setting, close, and
// reads and writes of a span of a byte object.
#include "host/hostinterface.h"
#include "plugins/SerialPlugin/serial.h"

namespace {

// Each primitive reads its arguments off the interpreter's stack by depth, the last argument at
// depth 0, and checks them before it touches a device. Open records the new handle in the port
// table, where close, read and write find it by port number. Reads and writes share transfer and
// differ only in the function and failure text they pass in. A primitive that fails pops nothing;
// one that succeeds pops its arguments.
const InterpreterProxy &proxy() { return *serialProxy; }

bool argumentsAre(int32_t count) {
  if (proxy().currentArgCount() == count) return true;
  proxy().primFail();
  return false;
}

// The open port at that depth, or NoSerialHandle with the primitive failed.
SerialHandle openPortAt(int32_t depth) {
  int32_t port = proxy().stackSmallIntAt(depth);
  // The port number is used only if the stack read succeeded. A number outside 1..16 finds no
  // handle and fails the same way as a closed port.
  SerialHandle h = proxy().primFailed() ? NoSerialHandle : serialPortHandle(port);
  if (h == NoSerialHandle) proxy().primFail();
  return h;
}

struct Span {
  uint8_t *bytes;
  size_t count;
};

// port, buffer, startIndex, count: the bytes named, checked against the buffer.
bool spanOf(Span *span) {
  ProxyOop buffer = proxy().stackAt(2);
  int32_t start = proxy().stackSmallIntAt(1), count = proxy().stackSmallIntAt(0);
  if (proxy().primFailed() || !proxy().isByteFormat(buffer) ||
      !serialSpanFits(start, count, proxy().dataByteSizeOf(buffer))) {
    proxy().primFail();
    return false;
  }
  *span = Span{static_cast<uint8_t *>(proxy().indexedFieldsPointerOf(buffer)) + (start - 1), size_t(count)};
  return true;
}

// Pops the receiver along with the arguments: a transfer has 4 arguments, so 5 entries give way to
// the count.
void answerCount(long count) {
  proxy().stackDropThenPush(proxy().currentArgCount() + 1, proxy().smallIntFor(static_cast<int32_t>(count)));
}

typedef long (*Transfer)(SerialHandle, uint8_t *, size_t);

long readInto(SerialHandle h, uint8_t *bytes, size_t count) { return serialRead(h, bytes, count); }
long writeFrom(SerialHandle h, uint8_t *bytes, size_t count) { return serialWrite(h, bytes, count); }

void transfer(Transfer move, const char *failure) {
  Span span;
  if (!argumentsAre(4)) return;
  SerialHandle h = openPortAt(3);
  // No primFail is needed here, because openPortAt and spanOf have already failed the primitive.
  if (h == NoSerialHandle || !spanOf(&span)) return;
  long moved = move(h, span.bytes, span.count);
  if (moved < 0) {
    hostLogError(failure);
    return proxy().primFail();
  }
  answerCount(moved);
}

}  // namespace

void primitiveSerialPortOpen() {
  if (!argumentsAre(9)) return;
  const InterpreterProxy &p = proxy();
  int32_t port = p.stackSmallIntAt(8);
  SerialLineArguments a{p.stackSmallIntAt(7), p.stackSmallIntAt(6), p.stackSmallIntAt(5), p.stackSmallIntAt(4),
                        p.stackSmallIntAt(3), p.stackSmallIntAt(2), p.stackSmallIntAt(1), p.stackSmallIntAt(0)};
  SerialLine line;
  // A port that is already open fails here; opening it again would overwrite the recorded handle
  // and lose it.
  if (p.primFailed() || port < 1 || port > SerialPortCount || serialPortHandle(port) != NoSerialHandle ||
      !decodeSerialLine(a, &line))
    return p.primFail();
  SerialOpenError error;
  SerialHandle h = serialOpen(port, line, &error);
  if (h == NoSerialHandle) {
    hostLogError(error == SerialOpenError::Open ? "OpenComm failed" : "Comm configuration failed");
    return p.primFail();
  }
  serialPortRemember(port, h);
  p.stackDrop(9);
}

void primitiveSerialPortClose() {
  if (!argumentsAre(1)) return;
  int32_t port = proxy().stackSmallIntAt(0);
  if (proxy().primFailed() || port < 1 || port > SerialPortCount) return proxy().primFail();
  SerialHandle h = serialPortHandle(port);
  // Closing a port that is not open succeeds without doing anything.
  if (h != NoSerialHandle) {
    if (!serialClose(h)) hostLogError("CloseHandle failed");
    // Forgotten even when the close failed, or open would go on refusing the port.
    serialPortRemember(port, NoSerialHandle);
  }
  proxy().stackDrop(1);
}

void primitiveSerialPortRead() { transfer(readInto, "ReadComm failed"); }

void primitiveSerialPortWrite() { transfer(writeFrom, "WriteComm failed"); }
