// The vector engine: a scan-line renderer whose whole state lives in a work
// buffer the image owns. Every call loads and checks that buffer into the
// per-call view below; nothing survives between calls but the proxy, the
// BitBlt hooks and the statistics switch.
#ifndef PLOVEX_VECTORENGINE_H
#define PLOVEX_VECTORENGINE_H

#include <cstdint>

#include "plugins/floatwords.h"
#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *vectorProxy;
inline const InterpreterProxy &vm() { return *vectorProxy; }

namespace vec {

// Header words of the work buffer.
enum Word : int32_t {
  WMagic = 0,
  WSize = 1,
  WState = 2,
  WObjStart = 8,
  WObjUsed = 9,
  WBufferTop = 10,
  WGetCursor = 11,
  WGetUsed = 12,
  WAetCursor = 13,
  WAetUsed = 14,
  WHasEdgeTransform = 16,
  WHasColorTransform = 17,
  WEdgeTransform = 18,
  WColorTransform = 24,
  WSpanStart = 32,
  WSpanSize = 33,
  WSpanEnd = 34,
  WSpanEndAA = 35,
  WFillMinX = 36,
  WFillMaxX = 37,
  WFillMinY = 38,
  WFillMaxY = 39,
  WClipMinX = 42,
  WClipMaxX = 43,
  WClipMinY = 44,
  WClipMaxY = 45,
  WOffsetX = 46,
  WOffsetY = 47,
  WAALevel = 48,
  WAAShift = 49,
  WAAColorShift = 50,
  WAAColorMask = 51,
  WAAScanMask = 52,
  WAAShiftCopy = 53,
  WNeedsFlush = 63,
  WStopReason = 64,
  WLastEdge = 65,
  WLastFill = 66,
  WLastFillLeft = 67,
  WLastFillRight = 68,
  WClearSpan = 69,
  // An interrupted span: the fill pass continues it from this x after the
  // image merged an external fill, instead of skipping to the next edge.
  WResumeFlag = 70,
  WResumeX = 71,
  WCurrentY = 88,
  WStats = 90,
  WBezierStats = 108,
  WCurrentZ = 113,
};

constexpr int32_t Magic = 0x57627566;
constexpr int32_t HeaderWords = 128;
constexpr int32_t MinBufferWords = 256;
// Object indices above this would read as colours.
constexpr int32_t MaxObjectWords = 0xFFFFFF;
// Converted coordinates stay within this, so that 24.8 fixed point fits.
constexpr int32_t CoordLimit = (1 << 23) - 1;
// Stroke widths in sub-pixels.
constexpr int32_t WidthLimit = 1 << 20;
constexpr int32_t FarRight = 999999999;

enum State : int32_t { Accepting, GetPass, WaitGet, FillPass, WaitFill, Filled, AetPass, WaitAet, Completed };
enum Reason : int32_t { NoReason, NoSpace, WrongState, Translucent, ExportGet, ExportFill, ExportAet };

enum ObjectType : int32_t {
  EdgeExternal = 2,
  EdgeLine = 4,
  EdgeWideLine = 5,
  EdgeBezier = 6,
  EdgeWideBezier = 7,
  FillExternal = 256,
  FillLinear = 512,
  FillRadial = 768,
  FillBitmap = 1024,
};
constexpr int32_t CoveredFlag = 1 << 16;

// Object header words and the common edge words.
enum ObjectWord : int32_t { OType, OLength, OIndex, OReserved, EX, EY, EZ, ELines, ELeftFill, ERightFill };
// Lines.
enum LineWord : int32_t { LDirX = 10, LPointsDown, LIncrement, LError, LEndX, LEndY, LAdjUp = 14, LAdjDown };
// Béziers: before the first step words 12-15 hold control and end.
enum BezierWord : int32_t { BFixX = 10, BFixY, BDx, BDy, BDdx, BDdy, BControlX = 12, BControlY, BEndX, BEndY };
// Wide edges.
enum WideWord : int32_t { WStrokeFill = 16, WExtent, WEntry, WExit, WWidth, WBLeftEndX, WBSecond };
// Fills.
enum FillWord : int32_t {
  FOriginX = 4, FOriginY, FDirX, FDirY, FNormX, FNormY,
  FRampLength = 10, FRamp = 12,
  FWidth = 10, FHeight, FDepth, FBitsSize, FRowWords, FMapLength, FTiled, FMap = 18,
};

constexpr int32_t LineWords = 16, WideLineWords = 21, BezierWords = 16, WideBezierWords = 28, ExternalEdgeWords = 10;

// The per-call view of the engine, filled by loadEngine.
struct Engine {
  ProxyOop engine = 0;
  int32_t *w = nullptr;  // the work buffer
  int32_t n = 0;         // its words
  int32_t objUsed = 0;   // cached; written back on success
  bool stopped = false;
  bool bad = false;      // a table entry or object turned out damaged
  uint32_t *span = nullptr;
  int32_t spanSize = -1;
  ProxyOop forms = 0;
  int32_t formCount = 0;
  ProxyOop edgeData = 0, fillData = 0;  // the render primitives' arguments

  int32_t &operator[](int32_t i) { return w[i]; }
  int32_t *obj(int32_t index) { return w + HeaderWords + index; }
  int32_t *get() { return w + HeaderWords + objUsed; }
  int32_t *aet() { return get() + w[WGetUsed]; }
  int32_t level() const { return w[WAALevel]; }
  int32_t shift() const { return w[WAAShift]; }
};
extern Engine E;

// Wrapping arithmetic for words the image may have forged.
inline int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Truncation toward zero of any double, NaN and overflow included.
int32_t truncated(double d);
int32_t clampCoord(int64_t v);
inline int32_t clampTo(int64_t v, int32_t low, int32_t high) {
  return static_cast<int32_t>(v < low ? low : v > high ? high : v);
}

// Buffer and objects (vectorbuffer.cpp).
bool validWorkBuffer(const int32_t *w, int32_t n);
// Loads the receiver at depth `depth` as the engine; keepReason leaves the
// stop reason as it was.
bool loadEngine(int32_t depth, bool keepReason = false);
bool loadSpanBuffer();
bool requireState(int32_t state);
void stopEngine(int32_t reason);
bool hasRoom(int64_t words);
// The new object's index, or -1 after stopping with reason 1.
int32_t allocateObject(int32_t type, int32_t length);
bool isEdgeType(int32_t type);
int32_t *edgeAt(int32_t index);
int32_t *fillAt(int32_t index);
bool validFillValue(uint32_t value);
bool isBitmap(ProxyOop object);
bool argumentsPopped(int32_t count, ProxyOop answer);
void storeObjectUsed();

// The common start of an engine primitive: argument count, engine and,
// unless -1, the state (vectorsettings.cpp). On false the primitive failed.
bool engineCall(int32_t args, int32_t state = -1);
bool smallIntArg(int32_t depth, int32_t *out);
bool intPointOf(ProxyOop p, int32_t *x, int32_t *y);
void answerInt(int32_t args, int32_t value);
void answerBool(int32_t args, bool value);
void applyAALevel(int32_t requested);

// Statistics (vectormodule.cpp).
enum Stat : int32_t { StatInit, StatFinished, StatGetPass, StatAddActive, StatFillPass, StatMerge, StatDisplay, StatAetPass,
                      StatChanged };
uint32_t statStart();
void statDone(int32_t stat, uint32_t start);
bool bitBltLoaded(ProxyOop bitBlt);
bool bitBltCopy(int32_t left, int32_t right, int32_t row);

// Edges (vectoredges.cpp).
void stepFirst(int32_t *edge, int32_t yc);
void stepNext(int32_t *edge, int32_t yc);
bool insertActive(int32_t index);
void resortActive(int32_t cursor);
void removeActive(int32_t cursor);

// The fill stack (vectorfillstack.cpp).
bool stackEmpty();
uint32_t topFill();
int32_t topRightX();
void removeExpired(int32_t x);
bool toggleFills(const int32_t *edge);
bool toggleStroke(const int32_t *edge);

// Fills (vectorfills.cpp). fillSpan answers false when it met an external
// fill, which it recorded as the last exported fill.
// A Form of at least minSlots slots: Bitmap bits, a width and height not
// negative, a depth of 1, 2, 4, 8, 16 or 32, and exactly its rows of bits.
struct FormShape {
  const uint32_t *bits;
  int32_t width, height, depth, words, rowWords;
};
bool formShapeOf(ProxyOop form, int32_t minSlots, FormShape *out);
bool loadForms();
bool fillSpan(uint32_t fill, int32_t a, int32_t b);
void clearSpan();
void mergePixels(const uint32_t *pixels, int32_t left, int32_t right);
// The colour transform of a fill value; 0 after stopping with reason 3.
uint32_t transformedColor(uint32_t value, bool checkFlush);

// Passes (vectorpasses.cpp). A pass that exports leaves its cursor at the
// external object; one that stops has set the stop reason or E.bad.
enum PassResult { PassDone, PassExported, PassStopped };
bool prepareGet();
PassResult getPass();
PassResult fillPass();
void displayStep();
PassResult aetPass();

// Shapes (vectorshapes.cpp), shared with the compressed shapes.
struct Pt {
  int32_t x, y;
};
Pt converted(double x, double y);
int32_t convertedWidth(int32_t width);
bool storeLine(Pt a, Pt b, int32_t width, uint32_t strokeFill, uint32_t left, uint32_t right);
bool storeCurve(Pt start, Pt control, Pt end, bool xMonotone, int32_t width, uint32_t strokeFill, uint32_t left,
                uint32_t right);
// A segment whose control point is one of its ends is a line (nothing if
// both ends agree), tested on the raw points or the converted ones.
bool storeSegment(Pt raw[3], Pt p[3], bool testRaw, int32_t width, uint32_t strokeFill, uint32_t left,
                  uint32_t right);
bool fillArgument(int32_t depth, uint32_t *out);
bool transformedFill(uint32_t value, uint32_t *out);

}  // namespace vec

// Primitives, by file.
int32_t vectorSetInterpreter(const InterpreterProxy *proxy);
const char *vectorModuleName();
int32_t vectorInitialiseModule();
int32_t vectorModuleUnloaded(const char *name);
void vecInitializeBuffer();
void vecCopyBuffer();
void vecDoProfileStats();
void vecSetBitBltPlugin();
void vecSetAALevel();
void vecGetAALevel();
void vecSetClipRect();
void vecGetClipRect();
void vecSetOffset();
void vecGetOffset();
void vecSetEdgeTransform();
void vecSetColorTransform();
void vecSetDepth();
void vecGetDepth();
void vecNeedsFlush();
void vecNeedsFlushPut();
void vecGetFailureReason();
void vecGetCounts();
void vecGetTimes();
void vecGetBezierStats();
void vecInitializeProcessing();
void vecNextGlobalEdgeEntry();
void vecAddActiveEdgeEntry();
void vecNextFillEntry();
void vecMergeFillFrom();
void vecDisplaySpanBuffer();
void vecNextActiveEdgeEntry();
void vecChangedActiveEdgeEntry();
void vecFinishedProcessing();
void vecAbortProcessing();
void vecRenderScanline();
void vecRenderImage();
void vecRegisterExternalEdge();
void vecRegisterExternalFill();
void vecAddGradientFill();
void vecAddBitmapFill();
void vecAddLine();
void vecAddBezier();
void vecAddPolygon();
void vecAddRect();
void vecAddOval();
void vecAddBezierShape();
void vecAddCompressedShape();

#endif
