// Load time of a large image against reading the same file with read(2)
// into fresh memory, for an image in native and in swapped byte order.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "objectmemory/objectmemory.h"
#include "tools/heapwriter/heapwriter.h"

namespace {

constexpr uint32_t TargetBytes = 200u << 20;
constexpr int Rounds = 5;

// A heap of linked arrays, strings and word objects, like a real image's mix.
void fillHeap(KernelBuilder &k) {
  HeapWriter &heap = k.heap;
  oop arrayClass = k.classes.array, stringClass = k.classes.string, bitmapClass = k.classes.bitmap;
  oop previous = k.nil;
  // The size is tested before each group of three objects, so the heap ends at or slightly above
  // the target. Strings vary from 13 to 32 bytes and word objects from 4 to 11 words, so the
  // loader meets mixed object sizes.
  for (uint32_t i = 0; heap.dataSize() < TargetBytes; i++) {
    oop text = heap.allocate(stringClass, FormatBytes, CompactString, 13 + i % 20);
    oop words = heap.allocate(bitmapClass, FormatWords, 0, 4 + i % 8);
    oop array = heap.allocate(arrayClass, FormatIndexable, CompactArray, 6);
    // Each array points back to the one before it, so the last array alone keeps everything
    // reachable.
    heap.setField(array, 0, previous);
    heap.setField(array, 1, text);
    heap.setField(array, 2, words);
    heap.setField(array, 3, smallIntFor(static_cast<int32_t>(i)));
    heap.setField(array, 4, k.nil);
    heap.setField(array, 5, k.trueObject);
    previous = array;
  }
  heap.setField(k.specialObjectsArray, 8, previous);  // keep the chain reachable
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double plainRead(const std::string &path, size_t size) {
  double best = 1e30;
  for (int r = 0; r < Rounds; r++) {
    auto start = std::chrono::steady_clock::now();
    // The buffer is new in every round and isn't cleared, so the cost of first touching its pages
    // falls inside the timed read, as it would for a freshly allocated heap.
    std::unique_ptr<char[]> buffer(new char[size]);
    int fd = open(path.c_str(), O_RDONLY);
    size_t done = 0;
    // read may return fewer bytes than asked for, so the loop goes on until all have arrived. An
    // error or an early end of file leaves done short, which also reports a failed open.
    while (done < size) {
      ssize_t n = read(fd, buffer.get() + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    double ms = millisecondsSince(start);
    if (done != size) std::fprintf(stderr, "short read\n");
    if (ms < best) best = ms;
  }
  return best;
}

double imageLoad(const std::string &path, size_t size) {
  double best = 1e30;
  for (int r = 0; r < Rounds; r++) {
    auto start = std::chrono::steady_clock::now();
    HostImageFile file = hostImageFileOpen(path.c_str(), "rb");
    // The heap gets 0x400000 bytes, 4 MB, beyond the file's size as free space. Opening and
    // closing the file are timed here as in plainRead.
    ImageLoadResult result = loadImage(file, static_cast<uint32_t>(size) + 0x400000, 0);
    hostImageFileClose(file);
    double ms = millisecondsSince(start);
    if (result.status != ImageLoaded) {
      // A null message is reported as a version problem. The first failed load ends the
      // measurement with -1.
      std::fprintf(stderr, "load failed: %s\n", result.message ? result.message : "version");
      return -1;
    }
    if (ms < best) best = ms;
  }
  return best;
}

}  // namespace

int main() {
  KernelBuilder kernel;
  fillHeap(kernel);
  std::string native = "/tmp/plovex-bench-native.image", swapped = "/tmp/plovex-bench-swapped.image";
  ImageOptions big;
  // Both files come from the same heap and differ only in this option. Big-endian counts as
  // swapped, and the default as native, only on a little-endian machine.
  big.bigEndian = true;
  if (!writeImageFile(kernel.heap, native, {}) || !writeImageFile(kernel.heap, swapped, big)) {
    std::fprintf(stderr, "cannot write the benchmark images\n");
    return 1;
  }
  // Header plus data is the length plainRead expects to find in either file, and the base for the
  // heap size in imageLoad.
  size_t size = ImageHeaderBytes + kernel.heap.dataSize();
  std::printf("image of %.0f MB, %zu objects; best of %d rounds\n", size / 1048576.0, kernel.heap.objects().size(),
              Rounds);
  plainRead(native, size);  // page cache warm for both
  plainRead(swapped, size);
  // The native file's read time is the yardstick for both loads, since the two files have the same
  // size.
  double read = plainRead(native, size);
  double loadNative = imageLoad(native, size);
  double loadSwapped = imageLoad(swapped, size);
  std::printf("read(2) into memory   %8.1f ms\n", read);
  std::printf("load, native order    %8.1f ms  ratio %.2f (aim: within 1.5)\n", loadNative, loadNative / read);
  std::printf("load, swapped order   %8.1f ms  ratio %.2f (aim: within 3.0)\n", loadSwapped, loadSwapped / read);
  std::remove(native.c_str());
  std::remove(swapped.c_str());
  return 0;
}
