// Loads arbitrary words as an image segment. A malformed segment must fail
// the primitive; whatever happens, the heap must pass the verifier.
#include <cstdlib>
#include <cstring>

#include "fuzz/segmentheap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!loadSegmentHeap()) std::abort();
  size_t outCount = outPointerCountOf(data, size);
  const uint8_t *names = data + 1;
  const uint8_t *words = names + outCount;
  size_t wordCount = size > 1 + outCount ? (size - 1 - outCount) / 4 : 0;

  oop outPointers = allocate(splObj(ClassArray), static_cast<uint32_t>(outCount));
  for (size_t i = 0; i < outCount; i++)
    storePointer(outPointers, static_cast<uint32_t>(i), splObj(names[i] % SpecialObjectCount));
  protect(outPointers);
  oop segment = allocate(splObj(ClassBitmap), static_cast<uint32_t>(wordCount));
  outPointers = unprotect();
  if (wordCount > 0) std::memcpy(bytePointer(segment + 4), words, 4 * wordCount);

  bool loaded = runPrimitive(99, {nilOop, segment, outPointers});
  oop bad;
  if (const char *problem = checkHeap(&bad)) {
    std::fprintf(stderr, "heap unsound after %s load: %s at %08x\n", loaded ? "a" : "a refused", problem, bad);
    std::abort();
  }
  if (loaded) {
    // The loaded objects survive a full collection.
    collectAll();
    if (const char *problem = checkHeap(&bad)) {
      std::fprintf(stderr, "heap unsound after collecting: %s at %08x\n", problem, bad);
      std::abort();
    }
  }
  return 0;
}
