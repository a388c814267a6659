// The heap the segment fuzzer and its seed maker share: a kernel image with
// an active frame to push on, loaded afresh for every input so that one
// input's load cannot leak into the next. Out-pointers are named by their
// index in the special objects array, which is the same in both programs.
#ifndef PLOVEX_FUZZ_SEGMENTHEAP_H
#define PLOVEX_FUZZ_SEGMENTHEAP_H

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "primitives/primitives.h"
#include "tools/heapwriter/heapwriter.h"

inline const std::string &segmentHeapPath() {
  static const std::string path = [] {
    std::string p = "/tmp/plovex-segment-fuzz-" + std::to_string(getpid()) + ".image";
    KernelBuilder k;
    MethodParts parts;
    parts.bytecodes = {219};  // ^self
    parts.stackReserve = 4;
    k.startProcessIn(k.nil, k.compiledMethod(parts));
    if (!writeImageFile(k.heap, p, ImageOptions{})) p.clear();
    return p;
  }();
  return path;
}

inline bool loadSegmentHeap() {
  const std::string &path = segmentHeapPath();
  if (path.empty()) return false;
  HostImageFile file = hostImageFileOpen(path.c_str(), "rb");
  if (!file) return false;
  ImageLoadResult result = loadImage(file, 0x800000, 0);
  hostImageFileClose(file);
  return result.status == ImageLoaded && resumeSavedProcess();
}

// Runs a primitive on receiver and arguments; answers primOk. The stack is
// left as the frame had it.
inline bool runPrimitive(int32_t index, const std::vector<oop> &receiverAndArguments) {
  uint32_t base = vmSP;
  for (oop value : receiverAndArguments) push(value);
  sendArgCount = static_cast<int32_t>(receiverAndArguments.size()) - 1;
  primIndex = index;
  bool ok = dispatchPrimitive() != 0;
  vmSP = base;
  return ok;
}

// Fuzz input: a count byte n (taken mod 64), n special-object indexes for
// the out-pointers Array, then the segment's body words.
inline size_t outPointerCountOf(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  size_t n = data[0] % 64;
  return n < size ? n : size - 1;
}

#endif
