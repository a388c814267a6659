// The vector engine module: entry points, the BitBlt functions finished
// rows leave through, and the statistics switch.
//
// Driving it. The engine object is a pointers object of at least 12 slots:
//   0 work buffer: a word object (a Bitmap) of N >= 256 words, set up by
//     primitiveInitializeBuffer. It holds 128 header words, then the
//     objects: 4 words first, 16 per line or curve piece, 21 per stroked
//     line, 28 per stroked piece, 10 per external edge, 4 per external
//     fill, 12 + ramp per gradient, 18 + colour map per bitmap fill; then
//     one word per edge for each edge table, and 3 per overlapping fill at
//     the end. 128 + 24 words per edge is ample. On stop reason 1 allocate a
//     larger one, primitiveCopyBuffer old new, install it and repeat the call.
//   1 span buffer: a Bitmap of destination width + 1 words.
//   2 a BitBlt from the span buffer to the destination: source form the
//     span Bitmap as a Form of its word count by 1 at depth 32, destination
//     the target Form, height 1, source and destination x and y 0, and the
//     caller's combination rule (34, blending, over what is there).
//   3 an Array of the Forms (5 slots) bitmap fills sample.
// Primitives (receiver the engine unless said; numbers SmallIntegers; a
// fill is 0 (none), a 32-bit ARGB colour >= 16r1000000 (a LargePositive-
// Integer above SmallInteger range), or an index answered by an adding
// primitive; all adding primitives and settings need state 0):
//   primitiveInitializeBuffer: buffer -> buffer (any receiver)
//   primitiveCopyBuffer: old new (any receiver; new at least as large)
//   primitiveSetAALevel: 1 | 2 | 4     primitiveGetAALevel -> level
//   primitiveSetClipRect: rectangle (2 Points, pixels)  primitiveGetClipRect: r
//   primitiveSetOffset: point          primitiveGetOffset -> point
//   primitiveSetEdgeTransform: nil or 6 numbers a11 a12 a13 a21 a22 a23
//   primitiveSetColorTransform: nil or 8 numbers, scale and offset for
//     red, green, blue, alpha; offsets as fractions of full intensity
//   primitiveSetDepth: z (higher draws over lower)  primitiveGetDepth -> z
//   primitiveNeedsFlush -> bool        primitiveNeedsFlushPut: bool
//   primitiveAddLine: start end leftFill rightFill
//   primitiveAddBezier: start end control leftFill rightFill
//   primitiveAddPolygon: points count fill lineWidth lineFill (points: an
//     Array of count Points, or count words of 16-bit x | y << 16, or 2 count
//     words x y; repeat the first point to close it)
//   primitiveAddRect: origin corner fill borderWidth borderFill
//   primitiveAddOval: origin corner fill borderWidth borderFill
//   primitiveAddBezierShape: points segments fill lineWidth lineFill (3
//     points per segment: start control end)
//   primitiveAddCompressedShape: points segments leftFills rightFills
//     lineWidths lineFills fillList (run-length words run << 16 | value;
//     fill values are 1-based indices into fillList, 0 for none)
//   primitiveAddGradientFill: ramp(Bitmap) origin direction normal radial
//     -> fill; direction and normal relative to the origin, the ramp
//     spanning the direction's length (radial: its radius)
//   primitiveAddBitmapFill: form colourMap|nil tiled origin direction normal
//     formIndex -> fill; formIndex is the form's 1-based index in slot 3
//   primitiveRegisterExternalEdge: id x y z leftFill rightFill (sub-pixels)
//   primitiveRegisterExternalFill: id -> fill
//   primitiveRenderImage / primitiveRenderScanline: edgeData fillData (each
//     an Array of 6 SmallIntegers) -> stop reason: 0 ran to its end (the
//     image is done when primitiveFinishedProcessing answers true); 1 buffer
//     full, grow it and call again; 4 an external edge entering (edgeData:
//     id x y z lines; set x, y, z, lines and primitiveAddActiveEdgeEntry:
//     edgeData); 6 one stepping to the next sub-scan-line (set x and
//     primitiveChangedActiveEdgeEntry: edgeData, lines 0 removes it); 5 an
//     external fill (fillData: id left right y, sub-pixels; answer
//     primitiveMergeFillFrom: pixels fillData, right - left ARGB words);
//     then call the render primitive again.
//   primitiveGetFailureReason -> the last call's reason; 2 wrong state,
//     3 a translucent colour added while a flush is needed (flush, then
//     primitiveNeedsFlushPut: false, and repeat).
//   The step-by-step primitives, statistics (primitiveDoProfileStats: bool,
//   primitiveGetCounts / GetTimes: 9 words, primitiveGetBezierStats: 4)
//   and primitiveSetZuzOdaDededi: moduleName complete the set.
#include <cstring>

#include "plugins/R2IRurera/vectorengine.h"

const InterpreterProxy *vectorProxy;

namespace {

typedef int32_t (*LoadBitBlt)(ProxyOop bitBlt);
typedef int32_t (*CopyBitsRow)(int32_t left, int32_t right, int32_t y);

char bitBltModule[256] = "ZuzOdaDededi";
LoadBitBlt loadBitBlt;
CopyBitsRow copyBitsRow;
bool profiling;

bool resolveBitBlt() {
  loadBitBlt = reinterpret_cast<LoadBitBlt>(vm().namedFunction("loadBitBltFrom", bitBltModule));
  copyBitsRow = reinterpret_cast<CopyBitsRow>(vm().namedFunction("copyBitsFromtoat", bitBltModule));
  return loadBitBlt && copyBitsRow;
}

bool bitBltReady() { return (loadBitBlt && copyBitsRow) || resolveBitBlt(); }

}  // namespace

namespace vec {

uint32_t statStart() { return profiling ? vm().millisecondClock() : 0; }

void statDone(int32_t stat, uint32_t start) {
  if (!profiling) return;
  E[WStats + 2 * stat] = add32(E[WStats + 2 * stat], static_cast<int32_t>(vm().millisecondClock() - start));
  E[WStats + 2 * stat + 1] = add32(E[WStats + 2 * stat + 1], 1);
}

bool bitBltLoaded(ProxyOop bitBlt) { return bitBltReady() && loadBitBlt(bitBlt) != 0; }
bool bitBltCopy(int32_t left, int32_t right, int32_t row) { return bitBltReady() && copyBitsRow(left, right, row) != 0; }

}  // namespace vec

int32_t vectorSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  vectorProxy = proxy;
  return 1;
}

const char *vectorModuleName() { return "R2IRurera 22 January 2002 (i)"; }

int32_t vectorInitialiseModule() { return resolveBitBlt() ? 1 : 0; }

int32_t vectorModuleUnloaded(const char *name) {
  if (name && std::strcmp(name, bitBltModule) == 0) loadBitBlt = nullptr, copyBitsRow = nullptr;
  return 1;
}

void vecDoProfileStats() {
  if (!argumentCountIs(vm(), 1)) return;
  ProxyOop flag = vm().stackAt(0);
  if (flag != vm().trueValue() && flag != vm().falseValue()) return vm().primFail();
  bool previous = profiling;
  profiling = flag == vm().trueValue();
  vm().stackDropThenPush(2, previous ? vm().trueValue() : vm().falseValue());
}

// A module that lacks either function leaves the old name and functions.
void vecSetBitBltPlugin() {
  if (!argumentCountIs(vm(), 1)) return;
  ProxyOop name = vm().stackAt(0);
  if (vm().isSmallInt(name) || !vm().isByteFormat(name)) return vm().primFail();
  int32_t length = vm().slotCountOf(name);
  if (length > 255) return vm().primFail();
  char wanted[256];
  std::memcpy(wanted, vm().indexedFieldsPointerOf(name), static_cast<size_t>(length));
  wanted[length] = 0;
  if (std::strcmp(wanted, bitBltModule) != 0) {
    char old[256];
    std::memcpy(old, bitBltModule, sizeof old);
    LoadBitBlt oldLoad = loadBitBlt;
    CopyBitsRow oldCopy = copyBitsRow;
    std::memcpy(bitBltModule, wanted, sizeof wanted);
    if (!resolveBitBlt()) {
      std::memcpy(bitBltModule, old, sizeof old);
      loadBitBlt = oldLoad;
      copyBitsRow = oldCopy;
      return vm().primFail();
    }
  }
  vm().stackDrop(1);
}
