// Writes small kernel images of both byte orders, with and without the
// 512-byte prefix, as the fuzzer's starting corpus: make_image_seeds DIR
#include <cstdio>
#include <string>

#include "tools/heapwriter/heapwriter.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  KernelBuilder k;
  k.array({k.string("seed"), k.byteArray({1, 2, 3}), smallIntFor(7), k.largePositiveInteger(1ull << 40)});
  const struct {
    const char *name;
    bool bigEndian, prefix512;
  } seeds[] = {{"little", false, false}, {"big", true, false}, {"little-prefixed", false, true}, {"big-prefixed", true, true}};
  for (const auto &seed : seeds) {
    ImageOptions options;
    options.bigEndian = seed.bigEndian;
    options.prefix512 = seed.prefix512;
    std::string path = std::string(argv[1]) + "/seed-" + seed.name + ".image";
    if (!writeImageFile(k.heap, path, options)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
