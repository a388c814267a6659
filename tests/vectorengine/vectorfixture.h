// A loaded kernel heap with an engine object laid out as the image lays it
// out: work buffer, span Bitmap, a BitBlt from the span onto a 32-bit
// destination Form, and a forms Array; and drivers that run the engine's
// primitives by name, growing the buffer when it fills up.
#ifndef PLOVEX_TESTS_VECTORFIXTURE_H
#define PLOVEX_TESTS_VECTORFIXTURE_H

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/bitblt/bitbltfixture.h"

class VectorFixture : public BitBltFixture {
 protected:
  void TearDown() override {
    unloadModule("R2IRurera");
    BitBltFixture::TearDown();
  }

 public:
  static constexpr const char *Module = "R2IRurera";
  static constexpr uint32_t Opaque = 0xFF000000u;

  int32_t width = 0, height = 0;
  oop engine = 0, dest = 0, span = 0, blt = 0, edgeData = 0, fillData = 0;

  oop buffer() const { return fetchPointer(engine, 0); }
  int32_t *words() const { return reinterpret_cast<int32_t *>(firstByteOf(buffer())); }
  int32_t word(int32_t i) const { return words()[i]; }
  int32_t state() const { return word(2); }
  int32_t objectUsed() const { return word(9); }

  // An engine over a width x height destination, its buffer initialised,
  // the clip rectangle the whole destination.
  void makeEngine(int32_t w, int32_t h, uint32_t bufferWords = 4096, int32_t rule = 3) {
    width = w, height = h;
    dest = form(w, h, 32);
    span = bitmap(static_cast<uint32_t>(w) + 1);
    blt = bitBlt(dest, formOn(span, w + 1, 1, 32), rule);
    setRect(blt, 0, 0, w, 1);
    engine = arrayOf(std::vector<oop>(12, nilOop));
    storePointer(engine, 0, bitmap(bufferWords));
    storePointer(engine, 1, span);
    storePointer(engine, 2, blt);
    storePointer(engine, 3, arrayOf({}));
    edgeData = arrayOf(std::vector<oop>(6, smallIntFor(0)));
    fillData = arrayOf(std::vector<oop>(6, smallIntFor(0)));
    ASSERT_TRUE(prim("primitiveInitializeBuffer", {buffer()}));
    ASSERT_TRUE(prim("primitiveSetClipRect", {rect(0, 0, w, h)}));
  }

  static oop rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return arrayOf({pointOf(x0, y0), pointOf(x1, y1)});
  }
  static oop pointOf(int32_t x, int32_t y) {
    oop p = allocate(splObj(ClassPoint), 0);
    storePointer(p, 0, smallIntFor(x));
    storePointer(p, 1, smallIntFor(y));
    return p;
  }
  static oop floatPoint(double x, double y) {
    oop p = allocate(splObj(ClassPoint), 0);
    storePointer(p, 0, floatObject(x));
    storePointer(p, 1, floatObject(y));
    return p;
  }
  static oop fillValue(uint32_t v) { return v <= 0x3FFFFFFF ? smallIntFor(static_cast<int32_t>(v)) : largePositive32(v); }
  static oop boolean(bool b) { return b ? splObj(TrueObject) : splObj(FalseObject); }

  // The engine primitive on the engine and arguments.
  bool prim(const char *name, const std::vector<oop> &args = {}) {
    std::vector<oop> all{engine};
    all.insert(all.end(), args.begin(), args.end());
    return runModuleFunction(Module, name, all);
  }
  int32_t intResult() const { return smallIntValue(result); }
  bool boolResult() const { return result == splObj(TrueObject); }

  int32_t failureReason() {
    EXPECT_TRUE(prim("primitiveGetFailureReason"));
    return intResult();
  }

  // A copy of the buffer into one `extra` words larger, installed in slot 0.
  void growBuffer(uint32_t extra) {
    oop old = buffer();
    oop bigger = bitmap(fieldCountOf(old) + extra);
    ASSERT_TRUE(runModuleFunction(Module, "primitiveCopyBuffer", {engine, old, bigger}));
    storePointer(engine, 0, bigger);
  }

  // An adding primitive, repeated on a grown buffer while it stops for
  // room: by addGrowth words, or doubled when that is 0.
  uint32_t addGrowth = 0;
  bool add(const char *name, const std::vector<oop> &args) {
    for (int tries = 0; tries < 10000; tries++) {
      if (prim(name, args)) return true;
      if (failureReason() != 1) return false;
      growBuffer(addGrowth ? addGrowth : fieldCountOf(buffer()));
    }
    return false;
  }

  // Renders the whole image, growing the buffer on reason 1; answers the
  // last reason (0 when done).
  int32_t renderImage() {
    for (int tries = 0; tries < 40; tries++) {
      if (!prim("primitiveRenderImage", {edgeData, fillData})) return -1;
      int32_t reason = intResult();
      if (reason != 1) return reason;
      growBuffer(fieldCountOf(buffer()));
    }
    return -2;
  }

  uint32_t at(int32_t x, int32_t y) const { return pixel(dest, x, y); }

  // What the image does with exported edges and fills: an edge handler
  // writes x, y, z and remaining lines into slots 1-4 of the edge data; a
  // fill handler answers the pixels of the span in the fill data.
  struct Image {
    std::function<void(oop data)> startEdge, stepEdge;
    std::function<std::vector<uint32_t>(int32_t id, int32_t left, int32_t right, int32_t y)> fill;
  };
  static int32_t slot(oop data, uint32_t i) { return smallIntValue(fetchPointer(data, i)); }
  static void setSlot(oop data, uint32_t i, int32_t v) { storePointer(data, i, smallIntFor(v)); }

  bool answerFill(const Image &image) {
    std::vector<uint32_t> px = image.fill(slot(fillData, 0), slot(fillData, 1), slot(fillData, 2), slot(fillData, 3));
    return prim("primitiveMergeFillFrom", {wordObject(px), fillData});
  }

  // The render primitive, answering exports through the image; grows the
  // buffer on reason 1. Answers the final reason, -1 on a failure.
  int32_t renderWith(const Image &image, const char *primitive = "primitiveRenderImage") {
    for (int calls = 0; calls < 100000; calls++) {
      if (!prim(primitive, {edgeData, fillData})) return -1;
      int32_t reason = intResult();
      bool ok = true;
      if (reason == 0) {
        if (state() == 8) return 0;
        continue;
      }
      if (reason == 1) growBuffer(64);
      if (reason == 4) image.startEdge(edgeData), ok = prim("primitiveAddActiveEdgeEntry", {edgeData});
      if (reason == 5) ok = answerFill(image);
      if (reason == 6) image.stepEdge(edgeData), ok = prim("primitiveChangedActiveEdgeEntry", {edgeData});
      if (!ok || reason < 0 || reason > 6 || reason == 2 || reason == 3) return -1;
    }
    return -2;
  }

  // The same image through the step-by-step primitives.
  bool stepThrough(const Image &image) {
    if (!prim("primitiveInitializeProcessing")) return false;
    for (int lines = 0; lines < 100000; lines++) {
      for (;;) {
        if (!prim("primitiveNextGlobalEdgeEntry", {edgeData})) return false;
        if (boolResult()) break;
        image.startEdge(edgeData);
        if (!prim("primitiveAddActiveEdgeEntry", {edgeData})) return false;
      }
      for (;;) {
        if (!prim("primitiveNextFillEntry", {fillData})) return false;
        if (boolResult()) break;
        if (!answerFill(image)) return false;
      }
      if (!prim("primitiveDisplaySpanBuffer")) return false;
      for (;;) {
        if (!prim("primitiveNextActiveEdgeEntry", {edgeData})) return false;
        if (boolResult()) break;
        image.stepEdge(edgeData);
        if (!prim("primitiveChangedActiveEdgeEntry", {edgeData})) return false;
      }
      if (!prim("primitiveFinishedProcessing")) return false;
      if (boolResult()) return true;
    }
    return false;
  }
};

#endif
