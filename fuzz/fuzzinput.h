// Reading fuzz input as operands, and calling one module function on them
// the way the interpreter does: values pushed, the argument count set, and
// afterwards one answer in the receiver's slot or the stack as it was.
#ifndef PLOVEX_FUZZ_FUZZINPUT_H
#define PLOVEX_FUZZ_FUZZINPUT_H

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/segmentheap.h"
#include "plugins/moduleregistry.h"

struct FuzzBytes {
  const uint8_t *data;
  size_t size, at = 0;
  uint32_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() { return byte() | byte() << 8 | byte() << 16 | byte() << 24; }
  int32_t below(uint32_t n) { return static_cast<int32_t>(byte() % n); }
};

inline void callModuleFunction(const char *module, const char *name, const std::vector<oop> &values) {
  void *address = namedFunction(name, module);
  if (!address) std::abort();
  uint32_t base = vmSP;
  for (oop v : values) push(v);
  sendArgCount = static_cast<int32_t>(values.size()) - 1;
  primOk = 1;
  reinterpret_cast<void (*)()>(address)();
  uint32_t expected = primOk ? base + 4 : base + 4 * static_cast<uint32_t>(values.size());
  if (vmSP != expected) {
    std::fprintf(stderr, "%s left the stack at %d slots, not %d\n", name, int(vmSP - base) / 4,
                 int(expected - base) / 4);
    std::abort();
  }
  vmSP = base;
}

#endif
