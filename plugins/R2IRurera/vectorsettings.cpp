// The settings of state 0 and the readers that work in any state:
// anti-aliasing, clip rectangle, offset, transforms, depth, the flush flag,
// the stop reason and the statistics words.
#include <cstring>

#include "plugins/R2IRurera/vectorengine.h"
#include "plugins/floatwords.h"

namespace vec {

namespace {

// Sub-pixels per pixel in each direction, the power of two of that number, and a mask that clears
// the low bits of each colour byte. It clears as many bits as WAAColorShift says: two at level 2
// (0xFC), four at level 4 (0xF0).
struct AASetting {
  int32_t level, shift;
  uint32_t colorMask;
};
const AASetting AASettings[3] = {{1, 0, 0xFFFFFFFFu}, {2, 1, 0xFCFCFCFCu}, {4, 2, 0xF0F0F0F0u}};

}  // namespace

// An engine primitive's common start: arguments, engine, state.
bool engineCall(int32_t args, int32_t state) {
  // When this answers false the callers return at once without failing again. A negative state
  // skips the state check, for primitives that work in any state.
  if (!argumentCountIs(vm(), args)) return false;
  if (!loadEngine(args)) {
    vm().primFail();
    return false;
  }
  if (state >= 0 && !requireState(state)) {
    vm().primFail();
    return false;
  }
  return true;
}

// Depth counts from the top of the stack, so 0 is the last argument. On failure the output is not
// written.
bool smallIntArg(int32_t depth, int32_t *out) {
  ProxyOop v = vm().stackAt(depth);
  if (!vm().isSmallInt(v)) return false;
  *out = vm().smallIntValueOf(v);
  return true;
}

// Drops the arguments and the receiver, hence args + 1. The value must fit a SmallInteger; callers
// with unbounded words test that first.
void answerInt(int32_t args, int32_t value) {
  storeObjectUsed();
  vm().stackDropThenPush(args + 1, vm().smallIntFor(value));
}

void answerBool(int32_t args, bool value) {
  storeObjectUsed();
  vm().stackDropThenPush(args + 1, value ? vm().trueValue() : vm().falseValue());
}

// A Point's coordinates, SmallIntegers or Floats, truncated.
bool intPointOf(ProxyOop p, int32_t *x, int32_t *y) {
  double dx, dy;
  // The class must be Point itself, so an instance of a subclass is refused. Both numbers are read
  // before either output is written.
  if (vm().isSmallInt(p) || vm().classOf(p) != vm().pointClass() || vm().slotCountOf(p) < 2) return false;
  if (!numberOf(vm(), vm().fieldAt(0, p), &dx) || !numberOf(vm(), vm().fieldAt(1, p), &dy)) return false;
  *x = truncated(dx);
  *y = truncated(dy);
  return true;
}

namespace {

// Nil, or exactly `count` numbers from a word object (float bits) or a
// pointers object (SmallIntegers or Floats).
bool transformValues(ProxyOop t, int32_t count, float *out, bool *present) {
  *present = t != vm().nilValue();
  // Nil is a success with nothing present, which setTransform turns into no transform at all.
  if (!*present) return true;
  if (vm().isSmallInt(t) || vm().slotCountOf(t) != count) return false;
  if (vm().isWordFormat(t)) {
    std::memcpy(out, vm().indexedFieldsPointerOf(t), sizeof(float) * static_cast<size_t>(count));
    return !vm().primFailed();
  }
  if (!vm().isPointerFormat(t)) return false;
  for (int32_t i = 0; i < count; i++) {
    double d;
    if (!numberOf(vm(), vm().fieldAt(i, t), &d)) return false;
    out[i] = static_cast<float>(d);
  }
  return true;
}

// Checks, adjusts and stores a transform of Count floats. The values are adjusted in a local copy,
// so the engine words receive only the finished numbers.
template <int32_t Count>
void setTransform(int32_t hasWord, int32_t firstWord, void (*adjust)(float *)) {
  if (!engineCall(1, Accepting)) return;
  // Cleared before the argument is examined: nil switches the transform off this way, and a
  // rejected array also leaves none in force rather than the old one.
  E[hasWord] = 0;
  float values[Count];
  bool present;
  if (!transformValues(vm().stackAt(0), Count, values, &present)) return vm().primFail();
  if (present) {
    adjust(values);
    std::memcpy(E.w + firstWord, values, sizeof values);
    E[hasWord] = 1;
  }
  argumentsPopped(1, 0);
}

// Elements 2 and 5 are the translations in convertedExactly. The offset is folded in here because
// that function does not add it when a transform is set; an offset set afterwards therefore has no
// effect on a stored transform, so it has to be set first.
void offsetTranslation(float *t) {
  t[2] += static_cast<float>(E[WOffsetX]);
  t[5] += static_cast<float>(E[WOffsetY]);
}

// Elements 1, 3, 5 and 7 are scaled and the even ones stay: 0.5 at element 1 becomes 128.
void scaledOffsets(float *t) {
  for (int32_t i = 1; i < 8; i += 2) t[i] *= 256.0f;
}

// Unlike a transform, the array may be longer than needed; the extra words are not touched.
bool wordArrayArg(int32_t depth, int32_t minWords, uint32_t **words) {
  ProxyOop a = vm().stackAt(depth);
  if (vm().isSmallInt(a) || !vm().isWordFormat(a) || vm().slotCountOf(a) < minWords) return false;
  *words = static_cast<uint32_t *>(vm().indexedFieldsPointerOf(a));
  return !vm().primFailed();
}

// Adds engine words first, first + stride, ... to the array's elements.
void addStatistics(int32_t count, int32_t first, int32_t stride) {
  uint32_t *out;
  if (!engineCall(1)) return;
  if (!wordArrayArg(0, count, &out)) return vm().primFail();
  // The sums are unsigned and wrap at 2^32. They build on what the array already holds, so the
  // image must clear it to get plain values.
  for (int32_t i = 0; i < count; i++) out[i] += static_cast<uint32_t>(E[first + i * stride]);
  argumentsPopped(1, 0);
}

}  // namespace

// Rounds the request down to 1, 2 or 4: 0 and negative values give 1, 3 gives 2, 9 gives 4. The
// other words are derived from the level, so they must change together; prepareGet calls this
// again with the stored level to rebuild them. The scan mask at level 4 is 3, so y & 3 is the
// sub-line within a pixel row.
void applyAALevel(int32_t requested) {
  const AASetting &a = AASettings[requested <= 1 ? 0 : requested < 4 ? 1 : 2];
  E[WAALevel] = a.level;
  E[WAAShift] = E[WAAShiftCopy] = a.shift;
  E[WAAColorShift] = a.shift * 2;
  E[WAAColorMask] = static_cast<int32_t>(a.colorMask);
  E[WAAScanMask] = a.level - 1;
}


}  // namespace vec

using namespace vec;

void vecSetAALevel() {
  int32_t level;
  if (!engineCall(1, Accepting)) return;
  if (!smallIntArg(0, &level)) return vm().primFail();
  applyAALevel(level);
  argumentsPopped(1, 0);
}

void vecGetAALevel() {
  if (engineCall(0)) answerInt(0, E.level());
}

void vecSetClipRect() {
  int32_t x0, y0, x1, y1;
  if (!engineCall(1, Accepting)) return;
  ProxyOop r = vm().stackAt(0);
  if (vm().isSmallInt(r) || !vm().isPointerFormat(r) || vm().slotCountOf(r) < 2 ||
      !intPointOf(vm().fieldAt(0, r), &x0, &y0) || !intPointOf(vm().fieldAt(1, r), &x1, &y1))
    return vm().primFail();
  // Stored only when both points have been read, so a bad rectangle leaves the old clip. The x
  // range is cut to the span buffer later, in prepareGet.
  E[WClipMinX] = x0, E[WClipMinY] = y0, E[WClipMaxX] = x1, E[WClipMaxY] = y1;
  argumentsPopped(1, 0);
}

// The rectangle and the first Point are held across the second allocation.
void vecGetClipRect() {
  if (!engineCall(1)) return;
  ProxyOop r = vm().stackAt(0);
  if (vm().isSmallInt(r) || !vm().isPointerFormat(r) || vm().slotCountOf(r) < 2) return vm().primFail();
  // Copied into locals before anything is allocated, since an allocation may move objects; the
  // engine words are not read again below.
  int32_t x0 = E[WClipMinX], y0 = E[WClipMinY], x1 = E[WClipMaxX], y1 = E[WClipMaxY];
  if (!vm().fitsSmallInt(x0) || !vm().fitsSmallInt(y0) || !vm().fitsSmallInt(x1) || !vm().fitsSmallInt(y1))
    return vm().primFail();
  storeObjectUsed();
  vm().remapPush(r);
  ProxyOop origin = vm().newPoint(x0, y0);
  vm().remapPush(origin);
  ProxyOop corner = vm().newPoint(x1, y1);
  // Popped in the reverse order of the pushes, and before the failure test, so the remap stack is
  // balanced even when a Point could not be made.
  origin = vm().remapPop();
  r = vm().remapPop();
  if (vm().primFailed()) return;
  vm().storeField(0, r, origin);
  vm().storeField(1, r, corner);
  vm().stackDropThenPush(2, r);
}

void vecSetOffset() {
  int32_t x, y;
  if (!engineCall(1, Accepting)) return;
  if (!intPointOf(vm().stackAt(0), &x, &y)) return vm().primFail();
  // Bounded here because convertedExactly and offsetTranslation add the offset as it stands.
  E[WOffsetX] = clampCoord(x), E[WOffsetY] = clampCoord(y);
  argumentsPopped(1, 0);
}

void vecGetOffset() {
  if (!engineCall(0)) return;
  int32_t x = E[WOffsetX], y = E[WOffsetY];
  if (!vm().fitsSmallInt(x) || !vm().fitsSmallInt(y)) return vm().primFail();
  storeObjectUsed();
  ProxyOop p = vm().newPoint(x, y);
  if (vm().primFailed()) return;
  vm().stackDropThenPush(1, p);
}

// Six floats make two rows of three, for x and for y, each ending in its translation.
void vecSetEdgeTransform() { setTransform<6>(WHasEdgeTransform, WEdgeTransform, offsetTranslation); }
void vecSetColorTransform() { setTransform<8>(WHasColorTransform, WColorTransform, scaledOffsets); }

void vecSetDepth() {
  int32_t z;
  if (!engineCall(1, Accepting)) return;
  if (!smallIntArg(0, &z)) return vm().primFail();
  E[WCurrentZ] = z;
  argumentsPopped(1, 0);
}

void vecGetDepth() {
  if (!engineCall(0)) return;
  if (!vm().fitsSmallInt(E[WCurrentZ])) return vm().primFail();
  answerInt(0, E[WCurrentZ]);
}

void vecNeedsFlush() {
  // The flag is raised by the polygon, rectangle, oval and Bézier shape primitives, and by those
  // also when they add no stroke.
  if (engineCall(0)) answerBool(0, E[WNeedsFlush] != 0);
}

void vecNeedsFlushPut() {
  if (!engineCall(1)) return;
  ProxyOop b = vm().stackAt(0);
  // Anything other than true counts as false, and no argument makes the call fail.
  E[WNeedsFlush] = b == vm().trueValue() ? 1 : 0;
  argumentsPopped(1, 0);
}

void vecGetFailureReason() {
  if (!argumentCountIs(vm(), 0)) return;
  if (!loadEngine(0, true)) return vm().primFail();
  int32_t reason = E[WStopReason];
  if (!vm().fitsSmallInt(reason)) return vm().primFail();
  answerInt(0, reason);
}

// The statistics are pairs of time and count. Counts are the odd words, WStats + 1, + 3 and so on
// to + 17; the times are the even ones beside them.
void vecGetCounts() { addStatistics(9, WStats + 1, 2); }
void vecGetTimes() { addStatistics(9, WStats, 2); }
void vecGetBezierStats() { addStatistics(4, WBezierStats, 1); }
