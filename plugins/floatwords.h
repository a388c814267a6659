// Word objects read as IEEE single-precision floats, and the exact float
// rules the numeric modules share. Their sources are compiled without
// contraction into fused multiply-adds and with SSE arithmetic on 32-bit
// x86 (plugins/floatrules.cmake), so every result is the same on every
// target.
#ifndef PLOVEX_FLOATWORDS_H
#define PLOVEX_FLOATWORDS_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

// Loops over float arrays that gain from wider vectors than the baseline's
// are built twice on x86-64 Linux, the AVX2 form chosen at load time where
// the processor has it. Lane arithmetic is the same IEEE arithmetic, and no
// contraction into fused multiply-adds is allowed, so the bits agree.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define WIDE_FLOAT_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_FLOAT_LOOPS
#endif

struct FloatWords {
  float *elements = nullptr;
  int32_t size = 0;
};

// A word-format object and its elements; false for anything else.
inline bool floatWordsOf(const InterpreterProxy &vm, ProxyOop object, FloatWords *out) {
  if (!vm.isWordFormat(object)) return false;
  int32_t size = vm.slotCountOf(object);
  void *elements = vm.indexedFieldsPointerOf(object);
  if (vm.primFailed()) return false;
  out->elements = static_cast<float *>(elements);
  out->size = size;
  return true;
}

// A SmallInteger or a Float as a double; false for anything else.
inline bool numberOf(const InterpreterProxy &vm, ProxyOop value, double *out) {
  if (vm.isSmallInt(value)) {
    *out = vm.smallIntValueOf(value);
    return true;
  }
  if (!vm.isFloat(value)) return false;
  *out = vm.floatOf(value);
  return !vm.primFailed();
}

// Fails the primitive unless it was called with that many arguments.
inline bool argumentCountIs(const InterpreterProxy &vm, int32_t count) {
  if (vm.currentArgCount() == count) return true;
  vm.primFail();
  return false;
}

#endif
