// The x86 instruction-set extensions the modules' fast paths use, asked of
// the processor once (cpuid), the same way on every compiler.
#ifndef PLOVEX_PLUGINS_CPUFEATURES_H
#define PLOVEX_PLUGINS_CPUFEATURES_H

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>

struct CpuFeatures {
  bool ssse3 = false, sse41 = false, pclmul = false, sha = false;

  CpuFeatures() {
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
      pclmul = c & (1u << 1);
      ssse3 = c & (1u << 9);
      sse41 = c & (1u << 19);
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) sha = b & (1u << 29);
  }
};

inline const CpuFeatures &cpuFeatures() {
  static const CpuFeatures features;
  return features;
}
#endif

#endif
