// The matrix module's entry points.
#include "plugins/Veduva2d3Ivuruz/matrix.h"

// The primitives reach the interpreter through this pointer, which matrixSetInterpreter replaces
// only after the compatibility check passes.
const InterpreterProxy *matrixProxy;

int32_t matrixSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  matrixProxy = proxy;
  return 1;
}

const char *matrixModuleName() { return "Veduva2d3Ivuruz 22 January 2002 (i)"; }
