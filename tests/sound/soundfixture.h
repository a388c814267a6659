// A loaded kernel heap for the sound and patch modules: sound objects as
// plain pointer objects with numbered fields, 16-bit sample arrays, float
// and word arrays, made and read back through the object memory.
#ifndef PLOVEX_TESTS_SOUND_SOUNDFIXTURE_H
#define PLOVEX_TESTS_SOUND_SOUNDFIXTURE_H

#include <cstring>
#include <map>
#include <vector>

#include "tests/largeint/modulefixture.h"

using Samples = std::vector<int16_t>;
using Words = std::vector<uint32_t>;
using Floats = std::vector<float>;

class SoundFixture : public ModuleFixture {
 protected:
  explicit SoundFixture(const char *module) : ModuleFixture(module) {}

  bool call(const char *function, const std::vector<oop> &receiverAndArguments) {
    return runNamed(function, receiverAndArguments);
  }


 public:
  // 16-bit samples in a word object (padded to whole words).
  static oop samples(const Samples &s) {
    oop o = allocate(splObj(ClassBitmap), static_cast<uint32_t>((s.size() + 1) / 2));
    std::memset(firstByteOf(o), 0, 4 * fieldCountOf(o));
    if (!s.empty()) std::memcpy(firstByteOf(o), s.data(), 2 * s.size());
    return o;
  }
  static Samples samplesOf(oop o, size_t count) {
    Samples s(count);
    if (count) std::memcpy(s.data(), firstByteOf(o), 2 * count);
    return s;
  }
  static oop words(const Words &w) {
    oop o = allocate(splObj(ClassBitmap), static_cast<uint32_t>(w.size()));
    if (!w.empty()) std::memcpy(firstByteOf(o), w.data(), 4 * w.size());
    return o;
  }
  static Words wordsOf(oop o) {
    Words w(fieldCountOf(o));
    if (!w.empty()) std::memcpy(w.data(), firstByteOf(o), 4 * w.size());
    return w;
  }
  static oop floats(const Floats &f) {
    oop o = allocate(splObj(ClassBitmap), static_cast<uint32_t>(f.size()));
    if (!f.empty()) std::memcpy(firstByteOf(o), f.data(), 4 * f.size());
    return o;
  }
  static Floats floatsOf(oop o) {
    Floats f(fieldCountOf(o));
    if (!f.empty()) std::memcpy(f.data(), firstByteOf(o), 4 * f.size());
    return f;
  }
  // A pointer object of `size` fields, nil but for the SmallIntegers given.
  static oop object(size_t size, const std::map<int, int32_t> &ints) {
    oop o = allocate(splObj(ClassArray), static_cast<uint32_t>(size));
    for (auto [index, value] : ints) storePointer(o, index, smallIntFor(value));
    return o;
  }
  static int32_t intField(oop o, int index) { return smallIntValue(fetchPointer(o, index)); }
  static oop integer(int32_t v) { return smallIntFor(v); }
};

#endif
