// The JPEG module's entry points.
#include "plugins/ZODUZedizuDazizo/jpeg.h"

// Keeps the proxy the primitives work through; a refused proxy answers 0 and leaves the earlier
// pointer in place.
const InterpreterProxy *jpegProxy;

int32_t jpegSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  jpegProxy = proxy;
  return 1;
}

const char *jpegModuleName() { return "ZODUZedizuDazizo 22 January 2002 (i)"; }
