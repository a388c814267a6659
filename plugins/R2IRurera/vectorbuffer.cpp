// The work buffer: a fresh header, the checks every call makes before it
// trusts a word of it, objects and their room, and copying into a larger
// buffer.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "plugins/R2IRurera/vectorengine.h"

namespace vec {

// Keeps the engine's state in one array of 32-bit words: 128 header words, then the objects and
// two edge tables back to back, a free gap, and a stack from WBufferTop to the end. loadEngine
// resets the shared view E, checks the receiver's buffer and then its tables, and derives the clip
// and sampling words that later indexing relies on. allocateObject grows the object area by
// pushing both tables up, and storeObjectUsed writes the cached count back to the header.
Engine E;

int32_t truncated(double d) {
  // The negated comparison also catches NaN, for which d < 0 is false, so NaN gives 0 and a too
  // small number INT32_MIN.
  if (!(d > -2147483648.0)) return d < 0 ? INT32_MIN : 0;
  if (d >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(d);
}

int32_t clampCoord(int64_t v) { return clampTo(v, -CoordLimit, CoordLimit); }

namespace {

bool wordBuffer(ProxyOop object, int32_t **words, int32_t *n) {
  if (vm().isSmallInt(object) || !vm().isWordFormat(object)) return false;
  *n = vm().slotCountOf(object);
  *words = static_cast<int32_t *>(vm().indexedFieldsPointerOf(object));
  // The minimum of 256 words lets validWorkBuffer read header words before it has compared any
  // size.
  return !vm().primFailed() && *n >= MinBufferWords;
}

// Indexed by edge type; a zero marks a type that is no edge, and edgeAt demands exactly the length
// given here.
const int32_t EdgeLengths[8] = {0, 0, ExternalEdgeWords, 0, LineWords, WideLineWords, BezierWords, WideBezierWords};

// An object wholly inside the object area.
int32_t *objectAt(int32_t index, int32_t minLength) {
  // Subtracting from objUsed avoids a sum that could wrap. With objUsed 20 and minLength 4, index
  // 16 is the last one accepted.
  if (index < 0 || index > E.objUsed - minLength) return nullptr;
  int32_t *o = E.obj(index);
  if (o[OLength] < minLength || o[OLength] > E.objUsed - index) return nullptr;
  return o;
}

bool tableValid(const int32_t *table, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (!edgeAt(table[i])) return false;
  return true;
}

}  // namespace

bool isBitmap(ProxyOop object) { return !vm().isSmallInt(object) && vm().classOf(object) == vm().bitmapClass(); }

bool isEdgeType(int32_t type) { return type >= 0 && type < 8 && EdgeLengths[type] != 0; }

int32_t *edgeAt(int32_t index) {
  int32_t *o = objectAt(index, 4);
  if (!o) return nullptr;
  // The mask drops CoveredFlag, bit 16, which stepping sets on an edge's type word.
  int32_t type = o[OType] & 0xFFFF;
  return isEdgeType(type) && o[OLength] == EdgeLengths[type] ? o : nullptr;
}

// A fill object whose words describe a ramp or colour map inside itself.
int32_t *fillAt(int32_t index) {
  int32_t *o = objectAt(index, 4);
  if (!o) return nullptr;
  switch (o[OType]) {
    case FillExternal:
      return o;
    case FillLinear:
    case FillRadial:
      // The ramp must fit between word 12 and the object's end: an object of 14 words may hold a
      // ramp of 1 or 2.
      return o[OLength] >= FRamp + 1 && o[FRampLength] >= 1 && o[FRampLength] <= o[OLength] - FRamp ? o : nullptr;
    case FillBitmap:
      return o[OLength] >= FMap && o[FMapLength] >= 0 && o[FMapLength] <= o[OLength] - FMap ? o : nullptr;
    default:
      return nullptr;
  }
}

// Only indices of real fill objects pass, not any word with a second byte.
bool validFillValue(uint32_t value) {
  // 0 means no fill and anything above 0xFFFFFF is a colour; what lies between is an object index.
  if (value == 0 || value > 0xFFFFFF) return true;
  return fillAt(static_cast<int32_t>(value)) != nullptr;
}

// Every word another word is checked against; no sum can wrap.
bool validWorkBuffer(const int32_t *w, int32_t n) {
  if (w[WMagic] != Magic || w[WSize] != n || w[WObjStart] != HeaderWords) return false;
  if (w[WState] < Accepting || w[WState] > Completed) return false;
  int64_t objUsed = w[WObjUsed], getUsed = w[WGetUsed], aetUsed = w[WAetUsed], top = w[WBufferTop];
  if (objUsed < 4 || objUsed > MaxObjectWords || getUsed < 0 || aetUsed < 0) return false;
  if (HeaderWords + objUsed + getUsed + aetUsed > top || top > n) return false;
  bool fillStackLive = w[WState] == FillPass || w[WState] == WaitFill;
  // While a fill stack is live it fills the words from top to n in entries of three, so n 1000 and
  // top 994 hold two. In other states the stack must be empty.
  if (fillStackLive ? (n - top) % 3 != 0 : top != n) return false;
  // A cursor may equal its count, which means the table is used up.
  if (w[WGetCursor] < 0 || w[WGetCursor] > getUsed || w[WAetCursor] < 0 || w[WAetCursor] > aetUsed) return false;
  return true;
}

// The anti-aliasing words, the span size and the fill area are derived
// again on every load from the level, the span Bitmap and the clip
// rectangle, so a forged one never reaches an index.
void deriveWords() {
  // Must come first, because the level read next scales all the words below.
  applyAALevel(E[WAALevel]);
  int32_t level = E.level();
  int32_t maxX = E.spanSize < 0 ? 0 : E.spanSize;
  E[WSpanSize] = E.spanSize;
  int32_t minX = clampTo(E[WClipMinX], 0, maxX), right = clampTo(E[WClipMaxX], 0, maxX);
  // With a span of 100 pixels, level 4 and a clip from 10 to 150, the fill area runs from 40 to
  // 400.
  E[WFillMinX] = minX * level;
  E[WFillMaxX] = right * level;
  // A quarter of the limit leaves room for the multiplication: 2097151 times 4 is still within
  // CoordLimit.
  E[WFillMinY] = clampTo(E[WClipMinY], -(CoordLimit >> 2), CoordLimit >> 2) * level;
  E[WFillMaxY] = clampTo(E[WClipMaxY], -(CoordLimit >> 2), CoordLimit >> 2) * level;
  int32_t spanSamples = maxX * level;
  E[WSpanStart] = clampTo(E[WSpanStart], 0, spanSamples);
  E[WSpanEnd] = clampTo(E[WSpanEnd], 0, spanSamples);
  E[WSpanEndAA] = clampTo(E[WSpanEndAA], 0, spanSamples);
}

bool loadSpanBuffer() {
  ProxyOop span = vm().fieldAt(1, E.engine);
  if (vm().primFailed() || !isBitmap(span) || vm().slotCountOf(span) < 1) {
    // The size of -1 makes deriveWords produce an empty horizontal range. loadEngine still
    // succeeds, so calls that need the span must test E.span.
    E.span = nullptr;
    E.spanSize = -1;
    return false;
  }
  E.span = static_cast<uint32_t *>(vm().indexedFieldsPointerOf(span));
  // One slot is held back, so index spanSize itself still lies inside the Bitmap.
  E.spanSize = vm().slotCountOf(span) - 1;
  if (E.spanSize > (1 << 24)) E.spanSize = 1 << 24;
  deriveWords();
  return E.span != nullptr;
}

bool loadEngine(int32_t depth, bool keepReason) {
  // Pointers and cached counts from an earlier call must not leak into this one.
  E = Engine();
  ProxyOop engine = vm().stackAt(depth);
  if (vm().primFailed() || vm().isSmallInt(engine) || !vm().isPointerFormat(engine) || vm().slotCountOf(engine) < 12)
    return false;
  E.engine = engine;
  ProxyOop buffer = vm().fieldAt(0, engine);
  if (!wordBuffer(buffer, &E.w, &E.n) || !validWorkBuffer(E.w, E.n)) return false;
  // Has to precede the table checks, since get() and aet() find the tables by adding objUsed.
  E.objUsed = E[WObjUsed];
  if (E[WState] != Accepting && (!tableValid(E.get(), E[WGetUsed]) || !tableValid(E.aet(), E[WAetUsed]))) return false;
  if (!keepReason) E[WStopReason] = NoReason;
  loadSpanBuffer();
  if (E.span == nullptr) deriveWords();
  // A current line outside the fill area, beyond a small margin, moves to its bottom. With an area
  // of 0 to 400 and level 4, lines -1 to 404 are kept.
  if (E[WState] != Accepting && E.span &&
      (E[WCurrentY] < E[WFillMinY] - 1 || E[WCurrentY] > E[WFillMaxY] + E.level()))
    E[WCurrentY] = E[WFillMaxY];
  return true;
}

bool requireState(int32_t state) {
  if (E[WState] == state) return true;
  E[WStopReason] = WrongState;
  return false;
}

void stopEngine(int32_t reason) {
  E[WStopReason] = reason;
  E.stopped = true;
}

bool hasRoom(int64_t words) {
  return words >= 0 && static_cast<int64_t>(E[WBufferTop]) >=
                           static_cast<int64_t>(E[WGetUsed]) + E.objUsed + E[WAetUsed] + words + HeaderWords;
}

int32_t allocateObject(int32_t type, int32_t length) {
  if (!hasRoom(length) || E.objUsed > MaxObjectWords - length) {
    stopEngine(NoSpace);
    return -1;
  }
  // The tables start where the objects end, so they move up by length first. With objUsed 4 and
  // length 16 they go from offset 4 to 20, and the new object gets index 4. Table pointers taken
  // before this call are stale afterwards.
  int32_t tables = E[WGetUsed] + E[WAetUsed];
  int32_t *tableStart = E.get();
  std::memmove(tableStart + length, tableStart, sizeof(int32_t) * static_cast<size_t>(tables));
  int32_t index = E.objUsed;
  int32_t *o = E.obj(index);
  std::memset(o, 0, sizeof(int32_t) * static_cast<size_t>(length));
  o[OType] = type;
  o[OLength] = length;
  E.objUsed += length;
  return index;
}

void storeObjectUsed() { E[WObjUsed] = E.objUsed; }

bool argumentsPopped(int32_t count, ProxyOop answer) {
  storeObjectUsed();
  // Without an answer only the arguments go, leaving the receiver as the result; with one, the
  // receiver is replaced too.
  if (answer)
    vm().stackDropThenPush(count + 1, answer);
  else
    vm().stackDrop(count);
  return true;
}

}  // namespace vec

using namespace vec;

void vecInitializeBuffer() {
  int32_t *w, n;
  if (!argumentCountIs(vm(), 1)) return;
  ProxyOop buffer = vm().stackAt(0);
  if (!wordBuffer(buffer, &w, &n)) return vm().primFail();
  w[WMagic] = Magic;
  w[WSize] = n;
  w[WBufferTop] = n;
  w[WState] = Accepting;
  w[WObjStart] = HeaderWords;
  // A four-word object occupies index 0, so the first allocated object gets index 4 and fill value
  // 0 stays free to mean no fill.
  w[WObjUsed] = 4;
  int32_t *first = w + HeaderWords;
  first[OType] = FillExternal, first[OLength] = 4, first[OIndex] = 0, first[OReserved] = 0;
  for (int32_t i : {WGetCursor, WGetUsed, WAetCursor, WAetUsed, WStopReason, WNeedsFlush, WClipMinX, WClipMaxX,
                    WClipMinY, WClipMaxY, WCurrentZ, WResumeFlag, WResumeX})
    w[i] = 0;
  for (int32_t i = WStats; i <= WBezierStats + 3; i++) w[i] = 0;
  // Identity transforms: the edge matrix keeps x and y, and the colour pairs scale by 1 and add 0.
  const float edge[6] = {1, 0, 0, 0, 1, 0}, color[8] = {1, 0, 1, 0, 1, 0, 1, 0};
  std::memcpy(w + WEdgeTransform, edge, sizeof edge);
  std::memcpy(w + WColorTransform, color, sizeof color);
  w[WHasEdgeTransform] = w[WHasColorTransform] = 0;
  vm().stackDropThenPush(2, buffer);
}

// The stack area keeps its distance from the end, so a fill stack or a
// subdivision in flight survives the move.
void vecCopyBuffer() {
  int32_t *from, *to, n, m;
  if (!argumentCountIs(vm(), 2)) return;
  ProxyOop oldBuffer = vm().stackAt(1), newBuffer = vm().stackAt(0);
  if (!wordBuffer(oldBuffer, &from, &n) || !validWorkBuffer(from, n) || !wordBuffer(newBuffer, &to, &m) ||
      vm().classOf(oldBuffer) != vm().classOf(newBuffer) || m < n)
    return vm().primFail();
  int32_t d = m - n, top = from[WBufferTop];
  if (from != to) {
    // Words below top keep their positions, so object indices stay valid; those above shift by d.
    // Growing from 1000 to 1500 words with top 994 puts the last six at 1494 to 1499.
    std::memmove(to, from, sizeof(int32_t) * static_cast<size_t>(top));
    std::memmove(to + top + d, from + top, sizeof(int32_t) * static_cast<size_t>(n - top));
  }
  // Both words must change before the check below, which compares them with the new length.
  to[WSize] = m;
  to[WBufferTop] = top + d;
  if (!validWorkBuffer(to, m)) return vm().primFail();
  vm().stackDrop(2);
}
