// The serial module's start and end and its table of 16 ports.
#include "host/hostinterface.h"
#include "plugins/SerialPlugin/serial.h"

// Hooks the module up to the interpreter and keeps one handle per port, which the primitives look
// up, record and clear by port number.
const InterpreterProxy *serialProxy;

namespace {

SerialHandle ports[SerialPortCount] = {};

bool inRange(int32_t port) { return port >= 1 && port <= SerialPortCount; }

}  // namespace

SerialHandle serialPortHandle(int32_t port) { return inRange(port) ? ports[port - 1] : NoSerialHandle; }

void serialPortRemember(int32_t port, SerialHandle handle) {
  if (inRange(port)) ports[port - 1] = handle;
}

void serialCloseAll() {
  for (SerialHandle &h : ports) {
    if (h != NoSerialHandle && !serialClose(h)) hostLogError("CloseHandle failed");
    // Cleared even after a failed close, so that no handle is closed twice.
    h = NoSerialHandle;
  }
}

int32_t serialSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  serialProxy = proxy;
  return 1;
}

const char *serialModuleName() { return "SerialPlugin 22 January 2002 (i)"; }

int32_t serialInitialiseModule() {
  // A zeroed table is not an empty one: NoSerialHandle is -1, so this must run before a port is
  // looked up.
  for (SerialHandle &h : ports) h = NoSerialHandle;
  return 1;
}

int32_t serialShutdownModule() {
  serialCloseAll();
  return 1;
}
