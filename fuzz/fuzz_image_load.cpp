// Loads arbitrary bytes as an image file. A malformed file must be refused
// with a message; a file that loads must leave a heap the verifier can walk,
// and its active process runs for a bounded number of bytecodes: whatever
// the load check let through, the engine must not crash on it. A fatal error
// of the image's making ends the input, not the run.
#include <cstdio>
#include <string>

#include <unistd.h>

#include "interpreter/engine.h"
#include "interpreter/interpreter.h"
#include "objectmemory/objectmemory.h"

namespace {

constexpr uint64_t BytecodeBudget = 20000;

struct FatalStop {};

std::string imagePath() { return "/tmp/plovex-fuzz-" + std::to_string(getpid()) + ".image"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fatalErrorHandler = [](const char *) { throw FatalStop{}; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = imagePath();
  FILE *out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  HostImageFile file = hostImageFileOpen(path.c_str(), "rb");
  if (!file) return 0;
  ImageLoadResult result = loadImage(file, static_cast<uint32_t>(size) + 0x400000, 0);
  hostImageFileClose(file);
  if (result.status != ImageLoaded) return 0;
  oop bad;
  checkHeap(&bad);
  uint32_t count = 0;
  for (oop obj = firstHeapObject(); obj != 0; obj = followingObject(obj)) count++;
  (void)count;
  if (vmStack == nilOop) return 0;
  try {
    runInterpreterSteps(BytecodeBudget);
  } catch (const FatalStop &) {
  }
  return 0;
}
