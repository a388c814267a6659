// A loaded kernel heap on which scenes are drawn by the vector engine module
// through its primitives, as the image would draw them: an engine object with
// a work buffer, a span buffer, a BitBlt that stores the span buffer into a
// depth-32 destination Form and the forms of the bitmap fills. A buffer that
// runs out of room is copied into one twice as large and the call repeated.
#ifndef PLOVEX_TESTS_VECTORENGINE_ENGINEFIXTURE_H
#define PLOVEX_TESTS_VECTORENGINE_ENGINEFIXTURE_H

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/primitives/primitivefixture.h"
#include "tests/vectorengine/model/vectorscene.h"
#include "tests/vectorengine/spanbitblt.h"

class VectorEngineFixture : public PrimitiveFixture {
 protected:
  void SetUp() override {
    PrimitiveFixture::SetUp();
    // The driver holds oops across allocations: room enough that none collects.
    ASSERT_TRUE(ensureFreeSpace(64u << 20));
    allocsPerYoungGC = 0xFFFFFFFFu;
  }
  void TearDown() override {
    unloadModule("R2IRurera");
    unloadModule("ZuzOdaDededi");
  }

 public:
  static oop wordsOf(const std::vector<uint32_t> &words) {
    oop w = allocate(splObj(ClassBitmap), static_cast<uint32_t>(words.size()));
    for (uint32_t i = 0; i < words.size(); i++) storePointerUnchecked(w, i, words[i]);
    return w;
  }
  static oop point(int32_t x, int32_t y) {
    oop p = allocate(splObj(ClassPoint), 2);
    storePointer(p, 0, smallIntFor(x));
    storePointer(p, 1, smallIntFor(y));
    return p;
  }
  static oop point(vectormodel::Pt p) { return point(p.x, p.y); }
  static oop unsignedOop(uint32_t value) {
    return value <= 0x3FFFFFFFu ? smallIntFor(static_cast<int32_t>(value)) : largePositive32(value);
  }
  static oop form(const std::vector<uint32_t> &bits, int32_t width, int32_t height, int32_t depth) {
    oop f = allocate(splObj(ClassArray), 5);
    storePointer(f, 0, wordsOf(bits));
    storePointer(f, 1, smallIntFor(width));
    storePointer(f, 2, smallIntFor(height));
    storePointer(f, 3, smallIntFor(depth));
    return f;
  }
  static oop rectangle(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
    return arrayOf({point(minX, minY), point(maxX, maxY)});
  }
  static uint32_t *wordsIn(oop words) { return reinterpret_cast<uint32_t *>(firstByteOf(words)); }

  // An engine for a destination of width x height, its buffer `bufferWords`
  // long, with the given forms for bitmap fills.
  void makeEngine(int32_t width, int32_t height, uint32_t bufferWords, const std::vector<oop> &forms = {}) {
    width_ = width;
    height_ = height;
    dest_ = form(std::vector<uint32_t>(static_cast<size_t>(width) * height, 0), width, height, 32);
    oop span = wordsOf(std::vector<uint32_t>(static_cast<size_t>(width) + 1, 0));
    oop blt = spanBitBlt(dest_, span, width, height, 3);
    engine_ = allocate(splObj(ClassArray), 12);
    storePointer(engine_, 0, wordsOf(std::vector<uint32_t>(bufferWords, 0)));
    storePointer(engine_, 1, span);
    storePointer(engine_, 2, blt);
    storePointer(engine_, 3, arrayOf(forms));
    edgeData_ = arrayOf(std::vector<oop>(6, smallIntFor(0)));
    fillData_ = arrayOf(std::vector<oop>(6, smallIntFor(0)));
    ASSERT_TRUE(buffer("primitiveInitializeBuffer", fetchPointer(engine_, 0)));
  }

  // The primitive on the engine; answers whether it succeeded, its result in
  // `result`.
  bool call(const char *name, std::vector<oop> args = {}) {
    args.insert(args.begin(), engine_);
    return runModuleFunction("R2IRurera", name, args);
  }
  // The same, copying the work buffer into a larger one and repeating the
  // call while it fails for want of room.
  bool callGrowing(const char *name, const std::vector<oop> &args = {}) {
    for (int attempts = 0; attempts < 12; attempts++) {
      if (call(name, args)) return true;
      if (!call("primitiveGetFailureReason") || result != smallIntFor(1)) return false;
      if (!grow()) return false;
    }
    return false;
  }
  bool buffer(const char *name, oop words) { return runModuleFunction("R2IRurera", name, {engine_, words}); }
  bool grow() {
    oop old = fetchPointer(engine_, 0);
    oop larger = wordsOf(std::vector<uint32_t>(fieldCountOf(old) * 2, 0));
    if (!runModuleFunction("R2IRurera", "primitiveCopyBuffer", {engine_, old, larger})) return false;
    storePointer(engine_, 0, larger);
    return true;
  }
  // primitiveRenderImage until it answers 0, growing the buffer when it runs
  // out of room and computing the spans of external fills as the image
  // would; false on a failure or another stop.
  bool renderImage() {
    for (int grown = 0; grown < 12;) {
      if (!call("primitiveRenderImage", {edgeData_, fillData_})) return false;
      if (result == smallIntFor(0)) return true;
      if (result == smallIntFor(5)) {
        if (!mergeExternalSpan()) return false;
        continue;
      }
      if (result == smallIntFor(4) || result == smallIntFor(6)) {
        if (!moveExternalEdge(result == smallIntFor(4))) return false;
        continue;
      }
      if (result != smallIntFor(1) || !grow()) return false;
      grown++;
    }
    return false;
  }
  bool mergeExternalSpan() {
    int32_t left = intSlot(fillData_, 1), right = intSlot(fillData_, 2), y = intSlot(fillData_, 3);
    if (right <= left) return false;
    std::vector<uint32_t> pixels;
    for (int32_t x = left; x < right; x++) pixels.push_back(vectormodel::externalColour(x, y));
    return call("primitiveMergeFillFrom", {wordsOf(pixels), fillData_});
  }
  // An external edge entering the active edges gets its x and the lines to
  // its end; one stepping on gets its x on the new line.
  bool moveExternalEdge(bool entering) {
    int32_t id = intSlot(edgeData_, 0), y = intSlot(edgeData_, 2);
    if (id < 0 || static_cast<size_t>(id) >= externalEdges_.size()) return false;
    auto [top, bottom] = externalEdges_[id];
    storePointer(edgeData_, 1, smallIntFor(vectormodel::externalEdgeX(top, bottom, y)));
    if (entering) storePointer(edgeData_, 4, smallIntFor(bottom.y - y));
    return call(entering ? "primitiveAddActiveEdgeEntry" : "primitiveChangedActiveEdgeEntry", {edgeData_});
  }
  static int32_t intSlot(oop object, uint32_t i) {
    oop v = fetchPointer(object, i);
    return isSmallInt(v) ? smallIntValue(v) : 0;
  }
  uint32_t bufferWord(uint32_t i) { return wordsIn(fetchPointer(engine_, 0))[i]; }
  std::vector<uint32_t> destination() {
    const uint32_t *w = wordsIn(fetchPointer(dest_, 0));
    return std::vector<uint32_t>(w, w + static_cast<size_t>(width_) * height_);
  }

  // Draws the scene; answers the destination, or an empty vector with the
  // reason in *why.
  std::vector<uint32_t> drawScene(const vectormodel::Scene &scene, std::string *why);
  // The fill values the engine gave the scene's fills in the last drawScene.
  const std::vector<uint32_t> &engineFillValues() const { return fillValues_; }

 protected:
  oop engine_ = 0, dest_ = 0, edgeData_ = 0, fillData_ = 0;
  int32_t width_ = 0, height_ = 0;
  std::vector<uint32_t> fillValues_;
  std::vector<std::pair<vectormodel::Pt, vectormodel::Pt>> externalEdges_;  // by identifier
};

#endif
