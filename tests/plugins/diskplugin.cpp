// A plugin library loaded from disk by the registry tests. It knows the VM
// only through the proxy header.
#include <cstdlib>
#include <cstring>

#include "plugins/interpreterproxy.h"

namespace {
const InterpreterProxy *proxy;
char lastUnloadedName[128];
}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char *getModuleName() { return MODULE_TEXT; }

__attribute__((visibility("default"))) int32_t setInterpreter(const InterpreterProxy *p) {
  if (!proxyIsCompatible(p)) return 0;
  proxy = p;
  return 1;
}

__attribute__((visibility("default"))) int32_t moduleUnloaded(const char *name) {
  std::strncpy(lastUnloadedName, name, sizeof lastUnloadedName - 1);
  return 1;
}

__attribute__((visibility("default"))) const char *lastUnloaded() { return lastUnloadedName; }

// Answers the receiver negated, through the proxy.
__attribute__((visibility("default"))) void primitiveNegate() {
  int32_t value = proxy->stackSmallIntAt(0);
  if (proxy->primFailed()) return;
  proxy->stackDropThenPush(1, proxy->smallIntFor(-value));
}

// Keeps a dependency (the C library) in the link.
__attribute__((visibility("default"))) void *allocateSome() { return std::malloc(4); }
}
