// BitBlt objects, Forms, halftones and colour maps built from arbitrary
// bytes, run through the copy, line, string and warp primitives. Whatever
// they hold, the primitives must stay inside every object (ASan watches)
// and leave a sound heap.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fuzz/segmentheap.h"
#include "plugins/moduleregistry.h"
#include "primitives/forwarding.h"

namespace {

// Turns the input bytes into graphics objects, hands them to numbered primitives or a named module
// function, and checks the heap afterwards. One cursor over the input passes by reference through
// the builders, so the order of the reads decides which objects an input makes. Past the end the
// cursor yields zeros, so a half-built object still gets finished. Up to three rounds share one
// prepared heap, which is checked only after the last.
struct Bytes {
  const uint8_t *data;
  size_t size, at = 0;
  uint32_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() { return byte() | byte() << 8 | byte() << 16 | byte() << 24; }
  // Uses a single byte, so the result stays under 256 even for a larger n; n must not be zero.
  int32_t below(uint32_t n) { return static_cast<int32_t>(byte() % n); }
};

oop floatObject(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  oop f = allocate(splObj(ClassFloat), 2);
  // The high half of the double goes into field 0 and the low half into field 1.
  storePointerUnchecked(f, 0, static_cast<uint32_t>(bits >> 32));
  storePointerUnchecked(f, 1, static_cast<uint32_t>(bits));
  return f;
}

oop words(Bytes &in, uint32_t count) {
  oop w = allocate(splObj(ClassBitmap), count);
  for (uint32_t i = 0; i < count; i++) storePointerUnchecked(w, i, in.word());
  return w;
}

// Mostly small coordinates, sometimes extremes, nil, Floats or junk.
oop coordinate(Bytes &in) {
  switch (in.below(10)) {
    case 0: return nilOop;
    // The shift leaves a signed 30-bit value, which fits a small integer.
    case 1: return smallIntFor(static_cast<int32_t>(in.word()) >> 2);
    case 2: {
      static const double odd[] = {2.7, -0.5, 1e10, -3e9, 2147483647.0, -2147483648.0, 1e300};
      return floatObject(odd[in.below(7)]);
    }
    case 3: return floatObject(std::numeric_limits<double>::quiet_NaN());
    case 4: return trueOop;
    default: return smallIntFor(in.below(90) - 10);
  }
}

oop form(Bytes &in) {
  static const int32_t depths[] = {1, 2, 4, 8, 16, 32, -1, -2, -4, -8, -16, -32, 0, 3, 64, -24};
  int32_t width = in.below(70), height = in.below(9), depth = depths[in.below(16)];
  int32_t d = depth < 0 ? -depth : depth;
  // The guard avoids dividing by zero at depth 0 and a result of zero at depth 64.
  uint32_t ppw = d > 0 && d <= 32 ? 32 / static_cast<uint32_t>(d) : 1;
  // Rows round up to whole words: width 33 at depth 1 gives (33 + 31) / 32 = 2 words a row, so 8
  // words for height 4.
  uint32_t count = (static_cast<uint32_t>(width) + ppw - 1) / ppw * static_cast<uint32_t>(height);
  oop bits;
  // Half the cases get bits that don't match: a word too many, a word too few, bytes instead of
  // words, or a small integer. The test on count keeps an empty form from wrapping to a huge size.
  switch (in.below(8)) {
    case 0: bits = words(in, count + 1); break;
    case 1: bits = words(in, count ? count - 1 : 0); break;
    case 2: bits = allocate(splObj(ClassByteArray), count * 4); break;
    case 3: bits = smallIntFor(in.below(3)); break;
    default: bits = words(in, count);
  }
  oop f = allocate(splObj(ClassArray), 4 + in.below(2));
  storePointer(f, 0, bits);
  // The bits were sized from the original width, so a replaced width can disagree with them.
  storePointer(f, 1, in.below(16) ? smallIntFor(width) : coordinate(in));
  storePointer(f, 2, smallIntFor(height));
  storePointer(f, 3, smallIntFor(depth));
  return f;
}

oop halftone(Bytes &in) {
  switch (in.below(4)) {
    case 0: return nilOop;
    case 1: return words(in, static_cast<uint32_t>(in.below(4)));
    case 2: {
      oop f = allocate(splObj(ClassArray), 4);
      storePointer(f, 0, words(in, static_cast<uint32_t>(in.below(4))));
      // The height runs from -1 to 4 while the bits hold 0 to 3 words, so it can exceed them.
      storePointer(f, 2, smallIntFor(in.below(6) - 1));
      return f;
    }
    default: return smallIntFor(3);
  }
}

oop colorMap(Bytes &in) {
  static const uint32_t sizes[] = {0, 1, 2, 3, 16, 256, 512, 4096, 100};
  switch (in.below(4)) {
    case 0: return nilOop;
    case 1: return allocate(splObj(ClassBitmap), sizes[in.below(9)]);
    case 2: {
      oop map = allocate(splObj(ClassArray), 3);
      if (in.below(2)) storePointer(map, 0, words(in, in.below(4) ? 4 : 3));
      if (in.below(2)) storePointer(map, 1, words(in, 4));
      if (in.below(2)) storePointer(map, 2, allocate(splObj(ClassBitmap), sizes[in.below(9)]));
      return map;
    }
    default: return allocate(splObj(ClassArray), 2);
  }
}

oop bitBlt(Bytes &in, uint32_t fields) {
  oop b = allocate(splObj(ClassArray), fields);
  storePointer(b, 0, form(in));
  storePointer(b, 1, in.below(5) ? form(in) : nilOop);
  storePointer(b, 2, halftone(in));
  storePointer(b, 3, smallIntFor(in.below(42) - 1));
  // The bound on fields matters because runOne can ask for as few as 14, which leaves no slot for
  // a colour map.
  for (uint32_t i = 4; i < 14 && i < fields; i++) storePointer(b, i, coordinate(in));
  if (fields > 14) storePointer(b, 14, colorMap(in));
  for (uint32_t i = 15; i < fields; i++)
    storePointer(b, i, in.below(4) ? smallIntFor(static_cast<int32_t>(in.word()) >> 12) : coordinate(in));
  return b;
}

oop byteString(Bytes &in, uint32_t size) {
  oop s = allocate(splObj(ClassString), size);
  for (uint32_t i = 0; i < size; i++) firstByteOf(s)[i] = static_cast<uint8_t>(in.byte());
  return s;
}

oop array(Bytes &in, uint32_t size, int32_t range) {
  oop a = allocate(splObj(ClassArray), size);
  for (uint32_t i = 0; i < size; i++) storePointer(a, i, in.below(20) ? smallIntFor(in.below(range)) : nilOop);
  return a;
}

void runOne(Bytes &in) {
  uint32_t choice = static_cast<uint32_t>(in.below(5));
  // Choice 3 gets 27 fields, or 26 one time in eight; the others get 14 to 27.
  uint32_t fields = choice == 3 ? 27 - (in.below(8) == 0) : 15 + in.below(13) - (in.below(16) == 0);
  oop b = bitBlt(in, fields);
  switch (choice) {
    case 0:
    case 1: {
      if (in.below(2)) {
        runPrimitive(96, {b});
      } else {
        runPrimitive(96, {b, smallIntFor(in.below(300) - 20)});
      }
      break;
    }
    case 2: runPrimitive(104, {b, smallIntFor(in.below(60) - 30), smallIntFor(in.below(60) - 30)}); break;
    case 3: {
      if (in.below(2)) {
        runPrimitive(147, {b});
      } else {
        oop map = in.below(3) ? words(in, static_cast<uint32_t>(in.below(300))) : nilOop;
        runPrimitive(147, {b, smallIntFor(in.below(6) - 1), map});
      }
      break;
    }
    default: {
      void *display = namedFunction("primitiveDisplayString", "ZuzOdaDededi");
      if (!display) std::abort();
      uint32_t length = static_cast<uint32_t>(in.below(12));
      oop text = byteString(in, length);
      // With 255 entries, the byte 255 has no entry. Values reach 11 while xTable may be shorter,
      // so glyph indices can fall outside it.
      oop glyphMap = array(in, in.below(8) ? 256 : 255, 12);
      oop xTable = array(in, static_cast<uint32_t>(in.below(12)), 80);
      uint32_t base = vmSP;
      // The receiver goes first, then six arguments, matching sendArgCount.
      for (oop v : {b, text, smallIntFor(in.below(4)), smallIntFor(in.below(14)), glyphMap, xTable,
                    smallIntFor(in.below(9) - 4)})
        push(v);
      sendArgCount = 6;
      primOk = 1;
      reinterpret_cast<void (*)()>(display)();
      // Restores the stack whether the function succeeded or failed, and however much it popped.
      vmSP = base;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!loadSegmentHeap()) std::abort();
  // The objects are built before they are used: no collection may move them.
  if (!ensureFreeSpace(8u << 20)) std::abort();
  // The builders keep object addresses in plain C++ locals, which would go stale if a collection
  // moved anything between two allocations.
  allocsPerYoungGC = 0xFFFFFFFFu;
  flushForwardingCaches();
  Bytes in{data, size};
  for (int round = 0; round < 3 && in.at < size; round++) runOne(in);
  unloadModule("ZuzOdaDededi");
  unloadModule("ZededorIdazuv");
  oop bad;
  if (const char *problem = checkHeap(&bad)) {
    std::fprintf(stderr, "heap unsound after BitBlt: %s at %08x\n", problem, bad);
    std::abort();
  }
  return 0;
}
