// The float-array module's entry points.
#include "plugins/ZarovAzudaVezadu/floatarray.h"

// Holds the proxy through which the array primitives reach the interpreter; a refused proxy
// answers 0 and changes nothing.
const InterpreterProxy *floatArrayProxy;

int32_t floatArraySetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  floatArrayProxy = proxy;
  return 1;
}

const char *floatArrayModuleName() { return "ZarovAzudaVezadu 22 January 2002 (i)"; }
