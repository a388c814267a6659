// A loaded kernel heap on which the string and bitmap module's primitives
// run, with byte and word objects made from and read back into vectors.
#ifndef PLOVEX_TESTS_STRINGS_STRINGSFIXTURE_H
#define PLOVEX_TESTS_STRINGS_STRINGSFIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include "plugins/moduleregistry.h"
#include "tests/largeint/modulefixture.h"

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

class StringsFixture : public ModuleFixture {
 protected:
  StringsFixture() : ModuleFixture("DeviVudevadadEderad") {}

  // Runs the named primitive with nil as the receiver.
  bool call(const char *function, const std::vector<oop> &arguments) {
    std::vector<oop> all{nilOop};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runNamed(function, all);
  }
  // The SmallInteger answer of a primitive that must succeed.
  int32_t answerOf(const char *function, const std::vector<oop> &arguments) {
    bool ok = call(function, arguments);
    EXPECT_TRUE(ok) << function;
    return ok && isSmallInt(result) ? smallIntValue(result) : -1;
  }

  static oop str(const std::string &text) { return byteString(text); }
  static oop bytes(const Bytes &b) {
    oop o = allocate(splObj(ClassByteArray), static_cast<uint32_t>(b.size()));
    if (!b.empty()) std::memcpy(firstByteOf(o), b.data(), b.size());
    return o;
  }
  static oop words(const Words &w) {
    oop o = allocate(splObj(ClassBitmap), static_cast<uint32_t>(w.size()));
    if (!w.empty()) std::memcpy(firstByteOf(o), w.data(), 4 * w.size());
    return o;
  }
  static std::string textOf(oop o) { return std::string(reinterpret_cast<char *>(firstByteOf(o)), byteCountOf(o)); }
  static Bytes bytesOf(oop o) { return Bytes(firstByteOf(o), firstByteOf(o) + byteCountOf(o)); }
  static Words wordsOf(oop o) {
    Words w(fieldCountOf(o));
    if (!w.empty()) std::memcpy(w.data(), firstByteOf(o), 4 * w.size());
    return w;
  }
  static oop integer(int32_t v) { return smallIntFor(v); }

  // Tables indexed by character code.
  static Bytes identityTable(size_t size = 256) {
    Bytes t(size);
    for (size_t i = 0; i < size; i++) t[i] = static_cast<uint8_t>(i);
    return t;
  }
  static Bytes caseFoldTable() {
    Bytes t = identityTable();
    for (int c = 'A'; c <= 'Z'; c++) t[c] = static_cast<uint8_t>(c - 'A' + 'a');
    return t;
  }
  static Bytes upperTable() {
    Bytes t = identityTable();
    for (int c = 'a'; c <= 'z'; c++) t[c] = static_cast<uint8_t>(c - 'a' + 'A');
    return t;
  }
};

#endif
