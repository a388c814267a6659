// A small kernel heap for benchmarks that run primitives directly: written
// to a file, loaded with that much free space, its process's stack ready
// for pushing. The collector runs only when a benchmark asks.
#ifndef PLOVEX_BENCH_BENCHHEAP_H
#define PLOVEX_BENCH_BENCHHEAP_H

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "tools/heapwriter/heapwriter.h"

inline bool loadBenchHeap(const char *path, uint32_t freeBytes) {
  KernelBuilder k;
  MethodParts parts;
  parts.bytecodes = {219};  // ^self
  parts.stackReserve = 8;
  k.startProcessIn(k.nil, k.compiledMethod(parts));
  if (!writeImageFile(k.heap, path, {})) return false;
  HostImageFile file = hostImageFileOpen(path, "rb");
  if (!file) return false;
  ImageLoadResult result = loadImage(file, 256u << 20, 0);
  hostImageFileClose(file);
  if (result.status != ImageLoaded || !resumeSavedProcess() || !ensureFreeSpace(freeBytes)) return false;
  allocsPerYoungGC = 0xFFFFFFFFu;  // the oops a benchmark holds stay where they are
  return true;
}

// A boxed Float in the heap.
inline oop floatObject(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  oop f = allocate(splObj(ClassFloat), 2);
  storePointerUnchecked(f, 0, static_cast<uint32_t>(bits >> 32));
  storePointerUnchecked(f, 1, static_cast<uint32_t>(bits));
  return f;
}

// The median time of one call, in microseconds, over `rounds` rounds of
// `count` calls after a warm-up; afterRound runs between rounds.
template <typename F, typename G>
double medianMicroseconds(long count, int rounds, F run, G afterRound) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> times;
  for (long i = 0; i < count / 10 + 1; i++) run();
  for (int r = 0; r < rounds; r++) {
    auto start = Clock::now();
    for (long i = 0; i < count; i++) run();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count);
    afterRound();
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

#endif
