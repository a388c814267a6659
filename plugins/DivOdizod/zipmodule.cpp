// The deflate module's entry points.
#include "plugins/DivOdizod/zip.h"

const InterpreterProxy *zipProxy;

int32_t zipSetInterpreter(const InterpreterProxy *proxy) {
  // An incompatible proxy is refused before the store, so zipProxy keeps its earlier value.
  if (!proxyIsCompatible(proxy)) return 0;
  zipProxy = proxy;
  return 1;
}

const char *zipModuleName() { return "DivOdizod 22 January 2002 (i)"; }
