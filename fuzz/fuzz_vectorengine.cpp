// The vector engine on engine objects, work buffers and shapes built from
// arbitrary bytes: settings, transforms and every adding primitive with
// points, point lists, fills and run-length arrays of any value; words of
// the work buffer overwritten between calls; rendering through the render
// and the step-by-step primitives with external edges and fills answered
// with anything; buffers grown when they fill. The engine must stay inside
// every object (ASan), make no undefined conversion (UBSan), end every call,
// and leave a sound heap.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzzinput.h"
#include "plugins/ZuzOdaDededi/bitblt.h"
#include "primitives/primitives.h"

namespace {

constexpr const char *Engine = "R2IRurera";
// The destination is 24 by 16 pixels; the ranges used for coordinates, clip corners and packed
// points below are set a little past these sizes.
constexpr int32_t Width = 24, Height = 16;

// Holds one input's engine object and the state its operations share. The work buffer is reached
// through field 0 of the engine and not kept here, because grow() replaces it.
struct Scene {
  FuzzBytes &in;
  oop engine, edgeData, fillData;
  // Fill indexes the engine answered for gradient, bitmap and external fills. fill() hands them
  // out again, so later shapes can refer to fills that were registered.
  std::vector<int32_t> fills;

  oop buffer() const { return fetchPointer(engine, 0); }
  // The pointer is good only for the buffer installed now. After grow() the engine has another
  // one, so fetch it anew for each access.
  int32_t *words() const { return reinterpret_cast<int32_t *>(firstByteOf(buffer())); }

  // Puts the engine first as the receiver and reports whether the primitive succeeded. The flag is
  // set back to 1 so that a failure here isn't taken for one of the next call. The primitive's
  // answer is dropped; use answered() to get it.
  bool call(const char *name, std::vector<oop> args) {
    args.insert(args.begin(), engine);
    callModuleFunction(Engine, name, args);
    bool ok = primOk != 0;
    primOk = 1;
    return ok;
  }
  // Makes the call by hand, because the answer must be read from the stack top before the stack is
  // cut back. On failure *answer is left as it was, so callers read it only after a true result.
  bool answered(const char *name, std::vector<oop> args, oop *answer) {
    args.insert(args.begin(), engine);
    uint32_t base = vmSP;
    for (oop v : args) push(v);
    // The receiver is in args too, but isn't counted as an argument.
    sendArgCount = static_cast<int32_t>(args.size()) - 1;
    primOk = 1;
    reinterpret_cast<void (*)()>(namedFunction(name, Engine))();
    bool ok = primOk != 0;
    if (ok) *answer = stackTop();
    // Going back to the depth from before the pushes drops receiver, arguments and answer alike,
    // whether the primitive popped them or failed and left them.
    vmSP = base;
    primOk = 1;
    return ok;
  }

  // Three choices in four give -12 to 35, on and around the destination; the rest are edges, up to
  // the largest SmallInteger, 1073741823.
  int32_t coordinate() {
    static const int32_t edges[] = {0, 1, -1, 7, 255, 256, -256, 32767, -32768, 1 << 20, -(1 << 22), 1073741823};
    return in.below(4) == 0 ? edges[in.below(12)] : in.below(48) - 12;
  }
  oop floatValue() {
    static const double edges[] = {0.0, 0.5, -0.5, 1.0, 2.0, -3.25, 1e9, -1e30, 1e300, 0.0 / 0.0};
    double v = edges[in.below(10)];
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    oop f = allocate(splObj(ClassFloat), 2);
    // The high half of the double goes first, on any host: 1.0 is stored as 0x3FF00000, then 0.
    storePointerUnchecked(f, 0, static_cast<uint32_t>(bits >> 32));
    storePointerUnchecked(f, 1, static_cast<uint32_t>(bits));
    return f;
  }
  oop number() { return in.below(4) == 0 ? floatValue() : smallIntFor(coordinate()); }
  oop point() {
    if (in.below(32) == 0) return smallIntFor(3);
    oop p = allocate(splObj(ClassPoint), 0);
    storePointer(p, 0, number());
    storePointer(p, 1, number());
    return p;
  }
  // Clip corners stay near the destination: far rows only cost time.
  oop clipPoint() {
    // x runs from -16 to 47 and y from -8 to 31, so a rectangle of two such points may be empty,
    // inverted or partly outside the destination.
    oop p = allocate(splObj(ClassPoint), 0);
    storePointer(p, 0, smallIntFor(in.below(64) - 16));
    storePointer(p, 1, smallIntFor(in.below(40) - 8));
    return p;
  }
  oop integer() { return in.below(16) == 0 ? nilOop : smallIntFor(in.below(4) == 0 ? coordinate() : in.below(8)); }
  // A fill may be 0, a registered index, a small number that may or may not be an index, or any
  // 32-bit value. Before anything is registered, 4 stands in for the index.
  oop fill() {
    switch (in.below(6)) {
      case 0:
        return smallIntFor(0);
      case 1:
        return fills.empty() ? smallIntFor(4) : smallIntFor(fills[static_cast<size_t>(in.below(static_cast<uint32_t>(fills.size())))]);
      case 2:
        return smallIntFor(in.below(200));
      default: {
        uint32_t colour = in.word();
        // SmallIntegers end at 0x3FFFFFFF, so a colour such as 0xFF0000FF has to go in as a large
        // integer object.
        return colour < 0x40000000u ? smallIntFor(static_cast<int32_t>(colour)) : positive32BitIntegerFor(colour);
      }
    }
  }
  // With small set, each word packs a point: the low half is below 24 and the high half below 20.
  // Bytes 30 and 25 give 6 and 5, thus 0x00050006.
  oop words(uint32_t n, bool small) {
    oop w = allocate(splObj(ClassBitmap), n);
    for (uint32_t i = 0; i < n; i++)
      storePointerUnchecked(w, i, small ? (in.byte() % 24) | (in.byte() % 20) << 16 : in.word());
    return w;
  }
  // Answers one packed word per point, two full words per point, a packed list up to two words too
  // long, or an Array of point objects, some of which may be SmallIntegers instead.
  oop pointList(uint32_t points) {
    switch (in.below(4)) {
      case 0:
        return words(points, true);
      case 1: {
        oop w = allocate(splObj(ClassBitmap), 2 * points);
        for (uint32_t i = 0; i < 2 * points; i++) storePointerUnchecked(w, i, static_cast<uint32_t>(coordinate()));
        return w;
      }
      case 2:
        return words(points + static_cast<uint32_t>(in.below(3)), true);
      default: {
        oop a = allocate(splObj(ClassArray), points);
        for (uint32_t i = 0; i < points; i++) storePointer(a, i, point());
        return a;
      }
    }
  }
  oop form() {
    static const int32_t depths[] = {1, 2, 4, 8, 16, 32, 3, 0};
    int32_t w = in.below(6), h = in.below(5), d = depths[in.below(8)];
    // Pixels per word. Testing d > 0 first keeps depth 0 out of the remainder, and depths that
    // don't divide 32, such as 3, count as one pixel per word.
    int32_t ppw = d > 0 && 32 % d == 0 ? 32 / d : 1;
    // Rows are rounded up to whole words: 5 pixels at depth 8 take 2 words, so 3 rows take 6. One
    // choice in eight adds a word, so that the size no longer matches.
    uint32_t count = static_cast<uint32_t>((w + ppw - 1) / ppw * h) + (in.below(8) == 0 ? 1 : 0);
    oop f = allocate(splObj(ClassArray), 5);
    storePointer(f, 0, words(count, false));
    storePointer(f, 1, smallIntFor(w));
    storePointer(f, 2, smallIntFor(h));
    storePointer(f, 3, smallIntFor(d));
    return f;
  }
  oop transform(uint32_t count) {
    if (in.below(4) == 0) return nilOop;
    if (in.below(3) == 0) return words(count + (in.below(6) == 0 ? 1 : 0), false);
    oop a = allocate(splObj(ClassArray), count);
    for (uint32_t i = 0; i < count; i++) storePointer(a, i, number());
    return a;
  }
  // Run-length array for n elements, with the length in the high half of each word and a value
  // from 0 to 4 in the low half. For n = 4, two halving runs give 2 and 1, and the last word takes
  // the remaining 1.
  oop runs(uint32_t n) {
    uint32_t count = static_cast<uint32_t>(in.below(4));
    oop w = allocate(splObj(ClassBitmap), count + 1);
    uint32_t left = n;
    for (uint32_t i = 0; i < count; i++) {
      uint32_t run = in.below(2) ? left / 2 : static_cast<uint32_t>(in.below(4));
      // The cap keeps the unsigned remainder from wrapping. The word below still stores the
      // uncapped run, so the lengths may add up to more than n.
      left -= std::min(run, left);
      storePointerUnchecked(w, i, run << 16 | static_cast<uint32_t>(in.below(5)));
    }
    storePointerUnchecked(w, count, (left + (in.below(10) == 0 ? 1 : 0)) << 16 | static_cast<uint32_t>(in.below(5)));
    return w;
  }

  void grow() {
    oop bigger = allocate(splObj(ClassBitmap), fieldCountOf(buffer()) + 64 + static_cast<uint32_t>(in.below(512)));
    // The new buffer is installed only if the engine copied its state into it; after a failed copy
    // the old one stays in use.
    if (call("primitiveCopyBuffer", {buffer(), bigger})) storePointer(engine, 0, bigger);
  }

  // Does the work the engine stopped for, so that the next call can go on. Reasons not listed here
  // need no answer and change nothing.
  void answerExports(int32_t reason) {
    if (reason == 1) grow();
    if (reason == 4 || reason == 6) {
      // Field 0 is left alone; only fields 1 to 4 get new values.
      for (uint32_t i = 1; i < 5; i++) storePointer(edgeData, i, smallIntFor(in.below(4) == 0 ? coordinate() : in.below(8)));
      call(reason == 4 ? "primitiveAddActiveEdgeEntry" : "primitiveChangedActiveEdgeEntry", {edgeData});
    }
    if (reason == 5) {
      if (in.below(3) == 0) storePointer(fillData, static_cast<uint32_t>(in.below(3)), smallIntFor(coordinate()));
      call("primitiveMergeFillFrom", {words(static_cast<uint32_t>(in.below(100)), false), fillData});
    }
  }

  void render(const char *name) {
    // The bound ends the loop even when damaged words or odd answers keep the engine from ever
    // reporting that it is done.
    for (int calls = 0; calls < 200; calls++) {
      oop answer;
      if (!answered(name, {edgeData, fillData}, &answer)) return;
      int32_t reason = isSmallInt(answer) ? smallIntValue(answer) : -1;
      // Reason 0 alone isn't the end: until word 2 of the buffer is 8 too, the primitive is called
      // again.
      if (reason == 0 && words()[2] == 8) return;
      answerExports(reason);
      if (in.below(16) == 0) damage();
    }
  }

  // Calls the single steps in whatever order the input picks, so they also meet states in which
  // they don't belong.
  void step() {
    static const char *const steps[] = {"primitiveInitializeProcessing", "primitiveNextGlobalEdgeEntry",
                                        "primitiveNextFillEntry", "primitiveDisplaySpanBuffer",
                                        "primitiveNextActiveEdgeEntry", "primitiveFinishedProcessing",
                                        "primitiveAbortProcessing"};
    for (int calls = 0; calls < 40; calls++) {
      int32_t k = in.below(7);
      bool data = k == 1 || k == 2 || k == 4;
      call(steps[k], data ? std::vector<oop>{k == 2 ? fillData : edgeData} : std::vector<oop>{});
      oop reason;
      // Asked after each step, whether it failed or not, since call() drops the outcome; an export
      // or a full buffer is then answered as in render().
      if (answered("primitiveGetFailureReason", {}, &reason) && isSmallInt(reason)) answerExports(smallIntValue(reason));
    }
  }

  // A word of the header (but not the clip rows, which only cost time), a
  // table entry, or an object word.
  void damage() {
    int32_t n = static_cast<int32_t>(fieldCountOf(buffer()));
    // The first choice needs at least 128 words. The buffer starts with 256 or more and grow()
    // only enlarges it, so the index stays inside.
    int32_t at = in.below(2) ? in.below(128) : in.below(static_cast<uint32_t>(n));
    if (at == 44 || at == 45) return;
    words()[at] = in.below(2) ? static_cast<int32_t>(in.word()) : in.below(40) - 8;
  }

  void operation() {
    switch (in.below(22)) {
      case 0: call("primitiveSetAALevel", {integer()}); break;
      case 1: call("primitiveSetClipRect", {arrayOfTwo(clipPoint(), clipPoint())}); break;
      case 2: call("primitiveSetOffset", {point()}); break;
      case 3: call("primitiveSetEdgeTransform", {transform(6)}); break;
      case 4: call("primitiveSetColorTransform", {transform(8)}); break;
      case 5: call("primitiveSetDepth", {integer()}); break;
      case 6: call("primitiveAddLine", {point(), point(), fill(), fill()}); break;
      case 7: call("primitiveAddBezier", {point(), point(), point(), fill(), fill()}); break;
      case 8: call("primitiveAddRect", {point(), point(), fill(), integer(), fill()}); break;
      case 9: call("primitiveAddOval", {point(), point(), fill(), integer(), fill()}); break;
      case 10: {
        uint32_t p = static_cast<uint32_t>(in.below(8));
        // The count passed is p even when pointList() made a list of another length, so the engine
        // has to compare the two itself.
        call("primitiveAddPolygon", {pointList(p), smallIntFor(static_cast<int32_t>(p)), fill(), integer(), fill()});
        break;
      }
      case 11: {
        uint32_t s = static_cast<uint32_t>(in.below(4));
        call("primitiveAddBezierShape", {pointList(3 * s), smallIntFor(static_cast<int32_t>(s)), fill(), integer(),
                                         fill()});
        break;
      }
      case 12: {
        uint32_t s = static_cast<uint32_t>(in.below(5));
        oop list = allocate(splObj(ClassBitmap), 4);
        for (uint32_t i = 0; i < 4; i++) storePointerUnchecked(list, i, in.word() | (in.below(2) ? 0xFF000000u : 0));
        // Three packed points per segment, or a longer list in one of the other layouts. The four
        // run arrays all cover the same s segments.
        oop points = in.below(2) ? words(3 * s, true) : pointList(6 * s);
        call("primitiveAddCompressedShape", {points, smallIntFor(static_cast<int32_t>(s)), runs(s), runs(s), runs(s),
                                             runs(s), list});
        break;
      }
      case 13: {
        oop index;
        if (answered("primitiveAddGradientFill", {words(static_cast<uint32_t>(in.below(6)), false), point(), point(),
                                                  point(), in.below(2) ? splObj(TrueObject) : splObj(FalseObject)},
                     &index) &&
            isSmallInt(index))
          fills.push_back(smallIntValue(index));
        break;
      }
      case 14: {
        oop f = form(), index;
        oop forms = fetchPointer(engine, 3);
        // Arrays can't grow in place, so the forms are copied into one that is a field longer. One
        // choice in four doesn't install it, and the fill then names a form the engine doesn't
        // list.
        oop grown = allocate(splObj(ClassArray), fieldCountOf(forms) + 1);
        for (uint32_t i = 0; i < fieldCountOf(forms); i++) storePointer(grown, i, fetchPointer(forms, i));
        storePointer(grown, fieldCountOf(forms), f);
        if (in.below(4)) storePointer(engine, 3, grown);
        // The colour map is nil or has a power of two of entries, from 1 to 256.
        oop map = in.below(2) ? nilOop : words(static_cast<uint32_t>(1 << in.below(9)), false);
        if (answered("primitiveAddBitmapFill", {f, map, in.below(2) ? splObj(TrueObject) : splObj(FalseObject),
                                                point(), point(), point(), smallIntFor(in.below(4))},
                     &index) &&
            isSmallInt(index))
          fills.push_back(smallIntValue(index));
        break;
      }
      case 15: {
        oop index;
        if (answered("primitiveRegisterExternalFill", {smallIntFor(in.below(9))}, &index) && isSmallInt(index))
          fills.push_back(smallIntValue(index));
        break;
      }
      case 16:
        call("primitiveRegisterExternalEdge", {smallIntFor(in.below(9)), integer(), integer(), integer(), fill(), fill()});
        break;
      case 17: render("primitiveRenderImage"); break;
      case 18: render("primitiveRenderScanline"); break;
      case 19: step(); break;
      case 20: damage(); break;
      default: call("primitiveNeedsFlushPut", {in.below(2) ? splObj(TrueObject) : splObj(FalseObject)}); break;
    }
  }

  static oop arrayOfTwo(oop a, oop b) {
    oop r = allocate(splObj(ClassArray), 2);
    storePointer(r, 0, a);
    storePointer(r, 1, b);
    return r;
  }
};

oop bitmapOf(uint32_t words) { return allocate(splObj(ClassBitmap), words); }

// At depth 32 a pixel is one word, so bits must hold w * h words.
oop formOn(oop bits, int32_t w, int32_t h) {
  oop f = allocate(splObj(ClassArray), 5);
  storePointer(f, 0, bits);
  storePointer(f, 1, smallIntFor(w));
  storePointer(f, 2, smallIntFor(h));
  storePointer(f, 3, smallIntFor(32));
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  startModuleRound();
  FuzzBytes in{data, size};
  // The span has one word more than a row of the destination. The same object serves as the
  // engine's span and as the source bits of the blt.
  oop dest = formOn(bitmapOf(Width * Height), Width, Height), span = bitmapOf(Width + 1);
  oop blt = allocate(splObj(ClassArray), BbFieldCount);
  storePointer(blt, BbDestForm, dest);
  storePointer(blt, BbSourceForm, formOn(span, Width + 1, 1));
  storePointer(blt, BbRule, smallIntFor(in.below(2) ? 3 : 34));
  storePointer(blt, BbHeight, smallIntFor(1));
  storePointer(blt, BbWidth, smallIntFor(Width));
  for (uint32_t f : {BbDestX, BbDestY, BbSourceX, BbSourceY}) storePointer(blt, f, smallIntFor(0));
  oop engine = allocate(splObj(ClassArray), 12);
  // Between 256 and 1264 words, small enough that shapes can fill it and bring grow() into play.
  storePointer(engine, 0, bitmapOf(256 + static_cast<uint32_t>(in.below(64)) * 16));
  storePointer(engine, 1, span);
  storePointer(engine, 2, blt);
  storePointer(engine, 3, allocate(splObj(ClassArray), 0));
  Scene s{in, engine, allocate(splObj(ClassArray), 6), allocate(splObj(ClassArray), 6), {}};
  for (uint32_t i = 0; i < 6; i++) storePointer(s.edgeData, i, smallIntFor(0)), storePointer(s.fillData, i, smallIntFor(0));
  // Comes before all other calls, as they work on the header this sets up in the buffer.
  s.call("primitiveInitializeBuffer", {s.buffer()});
  s.call("primitiveSetClipRect", {Scene::arrayOfTwo(s.clipPoint(), s.clipPoint())});
  for (int op = 0; op < 48 && in.at < in.size; op++) s.operation();
  // Runs for every input, even an empty one, so that shapes added last are rendered too.
  s.render("primitiveRenderImage");
  unloadModule(Engine);
  unloadModule("ZuzOdaDededi");
  checkHeapAfter("the vector engine primitives");
  return 0;
}
