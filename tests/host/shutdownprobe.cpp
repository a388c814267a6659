// A module library for the start-up test: primitiveAnswer42 answers 42,
// and its shutdown, which the program owes every module at exit, says so
// on standard output.
#include <unistd.h>

#include "plugins/interpreterproxy.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

static const InterpreterProxy *proxy;

EXPORT int32_t setInterpreter(const InterpreterProxy *p) {
  if (!proxyIsCompatible(p)) return 0;
  proxy = p;
  return 1;
}

EXPORT void primitiveAnswer42() { proxy->stackDropThenPush(proxy->currentArgCount() + 1, proxy->signed32ObjectFor(42)); }

EXPORT int32_t shutdownModule() {
  static const char Text[] = "ShutdownProbe: shut down\n";
  return write(1, Text, sizeof Text - 1) == static_cast<ssize_t>(sizeof Text - 1) ? 1 : 0;
}
