// The vector engine module: entry points, the BitBlt functions finished
// rows leave through, and the statistics switch.
//
// Driving it. The engine object is a pointers object of at least 12 slots:
//   0 work buffer: a Bitmap (any word object) of N >= 256 words, set up by
//     primitiveInitializeBuffer. Objects take 4 words (first object) plus
//     16 per line or Bézier piece, 21 per stroked line, 28 per stroked
//     piece, 12 + ramp per gradient, 18 + colour map per bitmap fill; the
//     edge tables one word per edge; the fill stack 3 words per overlapping
//     fill. 128 + 20 words per edge is ample; on stop reason 1 grow it with
//     primitiveCopyBuffer and repeat the call.
//   1 span buffer: a Bitmap of destination width + 1 words.
//   2 a BitBlt whose source form is the span buffer (width = its word
//     count, height 1, depth 32), destination the target form, height 1,
//     and the combination rule of the caller's choice (over/blend).
//   3 an Array of the forms bitmap fills name (1-based form index).
// Calls (receiver the engine unless said; every argument a SmallInteger
// unless said; fills are 32-bit colours ARGB >= 16r1000000, 0, or fill
// indices answered by the adding primitives):
//   primitiveInitializeBuffer: buffer            (receiver ignored) -> buffer
//   primitiveCopyBuffer: old new                 (receiver ignored)
//   primitiveSetAALevel: 1|2|4   primitiveSetClipRect: aRectangle (pixels)
//   primitiveSetOffset: aPoint   primitiveSetDepth: z
//   primitiveSetEdgeTransform: nil|6 floats (a11 a12 a13 a21 a22 a23)
//   primitiveSetColorTransform: nil|8 floats (scale, offset per r g b a)
//   primitiveAddLine: start end leftFill rightFill
//   primitiveAddBezier: start end control leftFill rightFill
//   primitiveAddPolygon: points count fill width borderFill
//   primitiveAddRect / primitiveAddOval: origin corner fill width borderFill
//   primitiveAddBezierShape: points segments fill width borderFill
//   primitiveAddCompressedShape: points segments leftFills rightFills widths
//     lineFills fillList
//   primitiveAddGradientFill: ramp(Bitmap) origin direction normal isRadial
//     -> fill index
//   primitiveAddBitmapFill: form colourMap|nil tiled origin direction normal
//     formIndex -> fill index
//   primitiveRegisterExternalEdge: id x y z leftFill rightFill
//   primitiveRegisterExternalFill: id -> fill index
//   primitiveRenderImage / primitiveRenderScanline: edgeData fillData (two
//     Arrays of 6) -> stop reason: 0 done, 1 buffer full (grow and repeat),
//     4 / 6 edge exported (AddActiveEdgeEntry / ChangedActiveEdgeEntry),
//     5 fill exported (MergeFillFrom), then call it again.
//   primitiveFinishedProcessing -> true when done; primitiveGetFailureReason.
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
  E[WStats + 2 * stat] += static_cast<int32_t>(vm().millisecondClock() - start);
  E[WStats + 2 * stat + 1] += 1;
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
