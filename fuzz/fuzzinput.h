// Reading fuzz input as operands, and calling one module function on them
// the way the interpreter does: values pushed, the argument count set, and
// afterwards one answer in the receiver's slot or the stack as it was; the
// heap is checked sound after each input.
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

// A fresh heap with room for every operand: they are built before they are
// pushed, so no collection may move them.
inline void startModuleRound() {
  if (!loadSegmentHeap()) std::abort();
  if (!ensureFreeSpace(8u << 20)) std::abort();
  allocsPerYoungGC = 0xFFFFFFFFu;
}

inline void checkHeapAfter(const char *what) {
  oop bad;
  if (const char *problem = checkHeap(&bad)) {
    std::fprintf(stderr, "heap unsound after %s: %s at %08x\n", what, problem, bad);
    std::abort();
  }
}

// Answers the primitive's result, or 0 when it failed.
inline oop callModuleFunction(const char *module, const char *name, const std::vector<oop> &values) {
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
  oop answer = primOk ? stackTop() : 0;
  vmSP = base;
  return answer;
}

#endif
