// A loaded kernel heap on which a sound module's primitives run, with
// sample buffers (16-bit samples, two to a word) and byte objects made from
// and read back into vectors.
#ifndef PLOVEX_TESTS_SOUND_CODECFIXTURE_H
#define PLOVEX_TESTS_SOUND_CODECFIXTURE_H

#include <cstring>
#include <vector>

#include "tests/largeint/modulefixture.h"

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

class CodecFixture : public ModuleFixture {
 protected:
  explicit CodecFixture(const char *module) : ModuleFixture(module) {}

  static oop bytes(const Bytes &b) {
    oop o = allocate(splObj(ClassByteArray), static_cast<uint32_t>(b.size()));
    if (!b.empty()) std::memcpy(firstByteOf(o), b.data(), b.size());
    return o;
  }
  // An odd count leaves the last half of the last word zero.
  static oop sampleBuffer(const Samples &s) {
    oop o = allocate(splObj(ClassBitmap), static_cast<uint32_t>((s.size() + 1) / 2));
    if (!s.empty()) std::memcpy(firstByteOf(o), s.data(), 2 * s.size());
    return o;
  }
  static Bytes bytesOf(oop o) { return Bytes(firstByteOf(o), firstByteOf(o) + byteCountOf(o)); }
  static Samples samplesOf(oop o) {
    Samples s(2 * fieldCountOf(o));
    if (!s.empty()) std::memcpy(s.data(), firstByteOf(o), 2 * s.size());
    return s;
  }
  static oop integer(int32_t v) { return smallIntFor(v); }
  // The x and y of a Point of SmallIntegers, or -1s.
  static std::pair<int32_t, int32_t> pointOf(oop p) {
    if (isSmallInt(p) || classOf(p) != splObj(ClassPoint)) return {-1, -1};
    return {smallIntValue(fetchPointer(p, 0)), smallIntValue(fetchPointer(p, 1))};
  }
};

#endif
