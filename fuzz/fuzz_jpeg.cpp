// The JPEG module's four primitives on objects built from arbitrary bytes:
// blocks, components (divisors, blocks per row, MCU widths, block arrays of
// any size), lookup tables of raw words, streams with any position, limit
// and bit state, pixel arrays, carries and masks. Whatever they hold, every
// primitive must stay inside its objects (ASan watches), end, and leave a
// sound heap.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/segmentheap.h"
#include "plugins/moduleregistry.h"
#include "tests/plugins/modulecall.h"

namespace {

struct Bytes {
  const uint8_t *data;
  size_t size, at = 0;
  uint32_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() { return byte() | byte() << 8 | byte() << 16 | byte() << 24; }
  int32_t below(uint32_t n) { return static_cast<int32_t>(byte() % n); }
};

oop words(uint32_t size) { return allocate(splObj(ClassBitmap), size); }
oop pointers(uint32_t size) { return allocate(splObj(ClassArray), size); }

// Mostly sensible values, sometimes anything.
oop field(Bytes &in, int32_t sensible) {
  switch (in.below(12)) {
    case 0: return smallIntFor(static_cast<int32_t>(in.word()) >> 2);
    case 1: return nilOop;
    case 2: return smallIntFor(-1);
    case 3: return smallIntFor(0);
    default: return smallIntFor(sensible);
  }
}

// Sixty-four words mostly, of small signed values or anything.
oop block(Bytes &in) {
  oop b = words(in.below(16) ? 64 : static_cast<uint32_t>(in.below(70)));
  bool wild = in.below(4) == 0;
  for (uint32_t i = 0; i < fieldCountOf(b); i++)
    storePointerUnchecked(b, i, wild ? in.word() : static_cast<uint32_t>(static_cast<int32_t>(in.byte()) - 128));
  return b;
}

oop component(Bytes &in) {
  oop c = pointers(in.below(16) ? 11 : static_cast<uint32_t>(in.below(12)));
  if (fieldCountOf(c) < 11) return c;
  for (uint32_t s = 0; s < 11; s++) storePointer(c, s, smallIntFor(0));
  storePointer(c, 2, field(in, 1 + in.below(4)));
  storePointer(c, 3, field(in, 1 + in.below(4)));
  storePointer(c, 5, field(in, 1 + in.below(4)));
  storePointer(c, 8, field(in, 1 + in.below(4)));
  storePointer(c, 10, field(in, in.below(2048) - 1024));
  uint32_t n = static_cast<uint32_t>(in.below(8) ? 1 + in.below(16) : in.below(140));
  oop blocks = pointers(n);
  storePointer(c, 4, in.below(24) ? blocks : words(4));
  for (uint32_t i = 0; i < n; i++) storePointer(blocks, i, in.below(32) ? block(in) : nilOop);
  return c;
}

// Raw words: continuations of any width and start, and symbols.
oop table(Bytes &in) {
  oop t = words(static_cast<uint32_t>(in.below(8) ? 1 + in.below(300) : 0));
  for (uint32_t i = 0; i < fieldCountOf(t); i++) {
    uint32_t w = in.below(3) ? (in.byte() % 18) << 24 | in.below(320) : in.below(4) ? in.byte() : in.word();
    storePointerUnchecked(t, i, w);
  }
  return t;
}

oop stream(Bytes &in) {
  oop s = pointers(in.below(16) ? 5 : static_cast<uint32_t>(in.below(6)));
  uint32_t size = static_cast<uint32_t>(in.below(200));
  oop data = allocate(splObj(ClassByteArray), size);
  for (uint32_t i = 0; i < size; i++) firstByteOf(data)[i] = static_cast<uint8_t>(in.below(5) ? in.byte() : 0xFF);
  if (fieldCountOf(s) < 5) return s;
  storePointer(s, 0, in.below(24) ? data : words(2));
  storePointer(s, 1, field(in, in.below(size + 2)));
  storePointer(s, 2, field(in, static_cast<int32_t>(size) - in.below(3)));
  int32_t count = in.below(26);
  storePointer(s, 3, field(in, static_cast<int32_t>(in.word() & ((1u << count) - 1))));
  storePointer(s, 4, field(in, count));
  return s;
}

bool call(const char *function, const std::vector<oop> &receiverAndArguments) {
  return callModuleFunction("ZODUZedizuDazizo", function, receiverAndArguments);
}

void runOne(Bytes &in) {
  oop carry = words(in.below(16) ? 3 : static_cast<uint32_t>(in.below(5)));
  for (uint32_t i = 0; i < fieldCountOf(carry); i++) storePointerUnchecked(carry, i, in.below(4) ? in.below(8) : in.word());
  oop mask = field(in, in.below(4) ? 0 : 7);
  oop pixels = words(static_cast<uint32_t>(in.below(4) ? 64 * (1 + in.below(16)) : in.below(1100)));
  switch (in.below(4)) {
    case 0: {
      oop s = stream(in), c = component(in), dc = table(in), ac = table(in), b = block(in);
      // The image's loop over the blocks of a scan, while they decode.
      for (int i = 0; i < 16 && call("primitiveDecodeMCU", {nilOop, b, c, dc, ac, s}); i++) {}
      break;
    }
    case 1: call("primitiveIdctInt", {nilOop, block(in), block(in)}); break;
    case 2: {
      oop comps = pointers(in.below(16) ? 3 : static_cast<uint32_t>(in.below(5)));
      for (uint32_t i = 0; i < fieldCountOf(comps); i++) storePointer(comps, i, component(in));
      call("primitiveColorConvertMCU", {nilOop, comps, pixels, carry, mask});
      break;
    }
    default: call("primitiveColorConvertGrayscaleMCU", {nilOop, component(in), pixels, carry, mask}); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!loadSegmentHeap() || !namedFunction("primitiveIdctInt", "ZODUZedizuDazizo")) std::abort();
  // The objects are built before they are used: no collection may move them.
  if (!ensureFreeSpace(8u << 20)) std::abort();
  allocsPerYoungGC = 0xFFFFFFFFu;
  Bytes in{data, size};
  for (int round = 0; round < 4 && in.at < size; round++) runOne(in);
  unloadModule("ZODUZedizuDazizo");
  oop bad;
  if (const char *problem = checkHeap(&bad)) {
    std::fprintf(stderr, "heap unsound after the JPEG primitives: %s at %08x\n", problem, bad);
    std::abort();
  }
  return 0;
}
