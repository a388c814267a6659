// Inflate streams built from arbitrary bytes: the stream's fields, its
// compressed input and its decoding tables (raw words, or built from code
// lengths so that decoding goes deep), run through the decompressor until
// it stops making progress. Whatever they hold, it must stay inside every
// object (ASan watches), never hang, and leave a sound heap.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/segmentheap.h"
#include "plugins/moduleregistry.h"
#include "tests/zip/huffman.h"

namespace {

struct Bytes {
  const uint8_t *data;
  size_t size, at = 0;
  uint32_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() { return byte() | byte() << 8 | byte() << 16 | byte() << 24; }
  int32_t below(uint32_t n) { return static_cast<int32_t>(byte() % n); }
};

oop wordsFrom(const std::vector<uint32_t> &words) {
  oop w = allocate(splObj(ClassBitmap), static_cast<uint32_t>(words.size()));
  for (uint32_t i = 0; i < words.size(); i++) storePointerUnchecked(w, i, words[i]);
  return w;
}

// A table from code lengths, or words taken as they come.
oop table(Bytes &in, uint32_t symbols, uint32_t (*valueOf)(uint32_t)) {
  std::vector<uint32_t> words;
  if (in.below(4)) {
    std::vector<uint32_t> lengths(symbols);
    for (uint32_t &l : lengths) l = in.below(3) ? in.below(16) : 0;
    if (zipmodel::decodingTable(lengths, valueOf, &words)) return wordsFrom(words);
  }
  words.resize(static_cast<size_t>(in.below(40)));
  for (uint32_t &w : words) w = in.below(3) ? in.word() : (in.byte() & 31) << 24 | in.below(48);
  return wordsFrom(words);
}

// Mostly sensible values, sometimes anything.
oop field(Bytes &in, int32_t sensible) {
  switch (in.below(12)) {
    case 0: return smallIntFor(static_cast<int32_t>(in.word()) >> 2);
    case 1: return nilOop;
    case 2: return smallIntFor(-1);
    default: return smallIntFor(sensible);
  }
}

bool inflate(oop stream, oop literals, oop distances) {
  static void *primitive = namedFunction("primitiveInflateDecompressBlock", "DivOdizod");
  if (!primitive) std::abort();
  uint32_t base = vmSP;
  for (oop v : {stream, literals, distances}) push(v);
  sendArgCount = 2;
  primOk = 1;
  reinterpret_cast<void (*)()>(primitive)();
  bool ok = primOk != 0;
  vmSP = base;
  primOk = 1;
  return ok;
}

void runOne(Bytes &in) {
  uint32_t outputSize = static_cast<uint32_t>(in.below(8) ? 300 + in.below(200) : in.below(4));
  uint32_t sourceSize = static_cast<uint32_t>(in.below(64));
  oop literals = table(in, 286 + in.below(3), zipmodel::literalLengthValue);
  oop distances = table(in, 30 + in.below(3), zipmodel::distanceValue);
  oop source = allocate(splObj(ClassByteArray), sourceSize);
  for (uint32_t i = 0; i < sourceSize; i++) firstByteOf(source)[i] = static_cast<uint8_t>(in.byte());
  oop stream = allocate(splObj(ClassArray), 9 - (in.below(32) == 0));
  if (fieldCountOf(stream) < 9) return;
  storePointer(stream, 0, in.below(16) ? allocate(splObj(ClassByteArray), outputSize) : source);
  storePointer(stream, 2, field(in, in.below(40)));
  storePointer(stream, 3, field(in, 3));
  uint32_t count = static_cast<uint32_t>(in.below(20));
  storePointer(stream, 4, field(in, static_cast<int32_t>(in.word() & ((1u << count) - 1))));
  storePointer(stream, 5, field(in, static_cast<int32_t>(count)));
  storePointer(stream, 6, in.below(24) ? source : allocate(splObj(ClassBitmap), 2));
  storePointer(stream, 7, field(in, in.below(4)));
  storePointer(stream, 8, field(in, static_cast<int32_t>(sourceSize)));
  // The image's loop: room made when the window fills, called again while
  // the block lasts, a bounded number of times.
  for (int calls = 0; calls < 64 && inflate(stream, literals, distances); calls++) {
    oop written = fetchPointer(stream, 2), state = fetchPointer(stream, 3);
    if (!isSmallInt(written) || !isSmallInt(state) || !(smallIntValue(state) & 2)) break;
    if (smallIntValue(written) + 258 >= static_cast<int32_t>(outputSize)) storePointer(stream, 2, smallIntFor(0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!loadSegmentHeap()) std::abort();
  // The objects are built before they are used: no collection may move them.
  if (!ensureFreeSpace(8u << 20)) std::abort();
  allocsPerYoungGC = 0xFFFFFFFFu;
  Bytes in{data, size};
  for (int round = 0; round < 3 && in.at < size; round++) runOne(in);
  unloadModule("DivOdizod");
  oop bad;
  if (const char *problem = checkHeap(&bad)) {
    std::fprintf(stderr, "heap unsound after inflate: %s at %08x\n", problem, bad);
    std::abort();
  }
  return 0;
}
