// A loaded kernel heap with Forms and BitBlt objects built as the image
// lays them out, and the BitBlt module's primitives run on them: the
// forwarded numbers through the dispatcher, the others by name. Pixels are
// read and written here directly, so the expectations do not lean on the
// engine under test.
#ifndef PLOVEX_TESTS_BITBLTFIXTURE_H
#define PLOVEX_TESTS_BITBLTFIXTURE_H

#include <cstdlib>
#include <vector>

#include "objectmemory/collector.h"
#include "plugins/ZuzOdaDededi/bitblt.h"
#include "plugins/moduleregistry.h"
#include "primitives/forwarding.h"
#include "tests/primitives/primitivefixture.h"

class BitBltFixture : public PrimitiveFixture {
 protected:
  void SetUp() override {
    PrimitiveFixture::SetUp();
    // The tests hold oops across allocations: room enough that none collects.
    ASSERT_TRUE(ensureFreeSpace(48u << 20));
    allocsPerYoungGC = 0xFFFFFFFFu;
    flushForwardingCaches();
  }
  void TearDown() override {
    EXPECT_EQ(unloadModule("ZuzOdaDededi"), 1);
    EXPECT_EQ(unloadModule("ZededorIdazuv"), 1);
    flushForwardingCaches();
  }

 public:
  static int32_t depthBits(int32_t depth) { return depth < 0 ? -depth : depth; }
  static uint32_t rowWords(int32_t width, int32_t depth) {
    uint32_t ppw = 32 / depthBits(depth);
    return (static_cast<uint32_t>(width) + ppw - 1) / ppw;
  }
  static oop bitmap(uint32_t words, uint32_t fill = 0) {
    oop bits = allocate(splObj(ClassBitmap), words);
    for (uint32_t i = 0; i < words; i++) storePointerUnchecked(bits, i, fill);
    return bits;
  }
  static oop formOn(oop bits, int32_t width, int32_t height, int32_t depth) {
    oop f = allocate(splObj(ClassArray), 4);
    storePointer(f, 0, bits);
    storePointer(f, 1, smallIntFor(width));
    storePointer(f, 2, smallIntFor(height));
    storePointer(f, 3, smallIntFor(depth));
    return f;
  }
  static oop form(int32_t width, int32_t height, int32_t depth, uint32_t fill = 0) {
    return formOn(bitmap(rowWords(width, depth) * static_cast<uint32_t>(height), fill), width, height, depth);
  }
  static uint32_t *wordsOf(oop form) { return reinterpret_cast<uint32_t *>(firstByteOf(fetchPointer(form, 0))); }
  static int32_t intField(oop object, uint32_t index) { return smallIntValue(fetchPointer(object, index)); }

  static uint32_t shiftOf(int32_t depth, int32_t x) {
    int32_t d = depthBits(depth), i = x % (32 / d);
    return static_cast<uint32_t>(depth > 0 ? 32 - (i + 1) * d : i * d);
  }
  static uint32_t pixelMask(int32_t depth) { return depthBits(depth) == 32 ? 0xFFFFFFFFu : (1u << depthBits(depth)) - 1; }
  static uint32_t &wordAt(oop form, int32_t x, int32_t y) {
    int32_t depth = intField(form, 3);
    return wordsOf(form)[static_cast<uint32_t>(y) * rowWords(intField(form, 1), depth) +
                         static_cast<uint32_t>(x / (32 / depthBits(depth)))];
  }
  static uint32_t pixel(oop form, int32_t x, int32_t y) {
    int32_t depth = intField(form, 3);
    return (wordAt(form, x, y) >> shiftOf(depth, x)) & pixelMask(depth);
  }
  static void setPixel(oop form, int32_t x, int32_t y, uint32_t value) {
    int32_t depth = intField(form, 3);
    uint32_t &w = wordAt(form, x, y), shift = shiftOf(depth, x), mask = pixelMask(depth);
    w = (w & ~(mask << shift)) | (value & mask) << shift;
  }
  // Every pixel from a seeded generator.
  static void scribble(oop form, uint32_t seed) {
    uint32_t words = static_cast<uint32_t>(byteCountOfBits(form) / 4);
    for (uint32_t i = 0; i < words; i++) {
      seed = seed * 1664525u + 1013904223u;
      wordsOf(form)[i] = seed ^ (seed >> 16);
    }
  }
  static uint32_t byteCountOfBits(oop form) { return fieldCountOf(fetchPointer(form, 0)) * 4; }
  static std::vector<uint32_t> pixels(oop form) {
    std::vector<uint32_t> all;
    for (int32_t y = 0; y < intField(form, 2); y++)
      for (int32_t x = 0; x < intField(form, 1); x++) all.push_back(pixel(form, x, y));
    return all;
  }

  // A BitBlt of `fields` fields, all nil but the destination, source and rule.
  static oop bitBlt(oop dest, oop source, int32_t rule, uint32_t fields = BbFieldCount) {
    oop b = allocate(splObj(ClassArray), fields);
    storePointer(b, BbDestForm, dest);
    storePointer(b, BbSourceForm, source ? source : nilOop);
    storePointer(b, BbRule, smallIntFor(rule));
    return b;
  }
  static void setInt(oop b, uint32_t field, int32_t value) { storePointer(b, field, smallIntFor(value)); }
  static void setRect(oop b, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx = 0, int32_t sy = 0) {
    setInt(b, BbDestX, dx), setInt(b, BbDestY, dy), setInt(b, BbWidth, w), setInt(b, BbHeight, h);
    setInt(b, BbSourceX, sx), setInt(b, BbSourceY, sy);
  }
  static oop wordObject(const std::vector<uint32_t> &words) {
    oop w = allocate(splObj(ClassBitmap), static_cast<uint32_t>(words.size()));
    for (uint32_t i = 0; i < words.size(); i++) storePointerUnchecked(w, i, words[i]);
    return w;
  }

  // Primitive 96 on the receiver and arguments.
  bool copyBitsPrimitive(oop b, std::vector<oop> args = {}) {
    args.insert(args.begin(), b);
    return run(96, args);
  }

  // A module function that is not forwarded, called as the dispatcher
  // would, with the same stack checks as run().
  bool runNamed(const char *function, const std::vector<oop> &receiverAndArguments) {
    return runModuleFunction(function, "ZuzOdaDededi", receiverAndArguments);
  }
};

#endif
