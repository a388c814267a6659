// The heap a benchmark runs its primitives on: a small kernel image with an
// active frame, written to `path` and loaded with room to spare. No
// collection runs afterwards, so the benchmark may hold oops.
#ifndef PLOVEX_BENCH_BENCHHEAP_H
#define PLOVEX_BENCH_BENCHHEAP_H

#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "tools/heapwriter/heapwriter.h"

inline bool loadBenchHeap(const char *path, uint32_t freeBytes) {
  KernelBuilder k;
  MethodParts parts;
  parts.bytecodes = {0x78};
  parts.stackReserve = 4;
  k.startProcessIn(k.nil, k.compiledMethod(parts));
  if (!writeImageFile(k.heap, path, {})) return false;
  HostImageFile file = hostImageFileOpen(path, "rb");
  if (!file) return false;
  ImageLoadResult result = loadImage(file, 256u << 20, 0);
  hostImageFileClose(file);
  if (result.status != ImageLoaded || !ensureFreeSpace(freeBytes)) return false;
  allocsPerYoungGC = 0xFFFFFFFFu;
  return true;
}

#endif
