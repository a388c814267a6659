// A small kernel heap for benchmarks that run primitives directly: written
// to a file, loaded with that much free space, its process's stack ready
// for pushing. The collector runs only when a benchmark asks.
#ifndef PLOVEX_BENCH_BENCHHEAP_H
#define PLOVEX_BENCH_BENCHHEAP_H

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

#endif
