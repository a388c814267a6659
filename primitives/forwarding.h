// Numbers that are no longer built in: each names a function of a module,
// found on first use and remembered (found or missing) until the bindings
// are flushed.
#ifndef PLOVEX_PRIMITIVES_FORWARDING_H
#define PLOVEX_PRIMITIVES_FORWARDING_H

#include <cstdint>

struct ForwardedFunction {
  const char *module;    // null when the number is not forwarded
  const char *function;
};

// The row of the indexed forwarding table for a primitive number.
ForwardedFunction forwardedFunction(uint32_t index);
// How many numbers are forwarded.
uint32_t forwardedFunctionCount();
// Forgets every remembered address and every remembered miss.
void flushForwardingCaches();

#endif
