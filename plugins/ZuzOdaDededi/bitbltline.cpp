// Line drawing: the loaded copy repeated along a Bresenham path from the
// pen position, neither end included. The copies' rectangles are gathered
// and shown in pieces of a few thousand pixels.
#include "plugins/ZuzOdaDededi/bitblt.h"

namespace {

const InterpreterProxy *vm() { return bltProxy; }

constexpr int64_t ShowArea = 4000;
constexpr int64_t SmallIntegerMin = -(int64_t(1) << 30), SmallIntegerMax = (int64_t(1) << 30) - 1;

struct Accumulated {
  int64_t left = 9999, right = -9999, top = 9999, bottom = -9999;

  bool isEmpty() const { return right <= left || bottom <= top; }
  void add() {
    if (blt.affectedRight <= blt.affectedLeft || blt.affectedBottom <= blt.affectedTop) return;
    if (blt.affectedLeft < left) left = blt.affectedLeft;
    if (blt.affectedRight > right) right = blt.affectedRight;
    if (blt.affectedTop < top) top = blt.affectedTop;
    if (blt.affectedBottom > bottom) bottom = blt.affectedBottom;
    if ((right - left) * (bottom - top) > ShowArea) show();
  }
  void show() {
    if (!isEmpty())
      vm()->displayShowRect(blt.dst.form, static_cast<int32_t>(left), static_cast<int32_t>(top),
                            static_cast<int32_t>(right), static_cast<int32_t>(bottom));
    *this = Accumulated{};
  }
};

bool fitsSmallInteger(int64_t value) { return value >= SmallIntegerMin && value <= SmallIntegerMax; }

int64_t sign(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Moves along the major axis `major`, stepping the minor one when the error
// term runs out; copies at every position but the last.
bool walk(int64_t *major, int64_t majorStep, int64_t majorCount, int64_t *minor, int64_t minorStep,
          int64_t minorCount, Accumulated *area) {
  int64_t p = majorCount / 2;
  for (int64_t i = 1; i <= majorCount; i++) {
    *major += majorStep;
    p -= minorCount;
    if (p < 0) {
      *minor += minorStep;
      p += majorCount;
    }
    if (i < majorCount) {
      bool ok = copyBitsState();
      area->add();
      if (!ok) return false;
    }
  }
  return true;
}

}  // namespace

void primitiveDrawLoop() {
  if (vm()->currentArgCount() != 2) return vm()->primFail();
  ProxyOop receiver = vm()->stackAt(2), xArg = vm()->stackAt(1), yArg = vm()->stackAt(0);
  if (!vm()->isSmallInt(xArg) || !vm()->isSmallInt(yArg)) return vm()->primFail();
  int64_t xDelta = vm()->smallIntValueOf(xArg), yDelta = vm()->smallIntValueOf(yArg);
  if (!loadBitBlt(receiver, false)) return vm()->primFail();
  // The pen ends exactly delta away; it must still be storable.
  if (!fitsSmallInteger(blt.destX + xDelta) || !fitsSmallInteger(blt.destY + yDelta)) return vm()->primFail();
  int64_t ax = xDelta < 0 ? -xDelta : xDelta, ay = yDelta < 0 ? -yDelta : yDelta;
  Accumulated area;
  bool ok = ay < ax ? walk(&blt.destX, sign(xDelta), ax, &blt.destY, sign(yDelta), ay, &area)
                    : walk(&blt.destY, sign(yDelta), ay, &blt.destX, sign(xDelta), ax, &area);
  area.show();
  if (!ok) return vm()->primFail();
  vm()->storeSmallIntField(BbDestX, receiver, static_cast<int32_t>(blt.destX));
  vm()->storeSmallIntField(BbDestY, receiver, static_cast<int32_t>(blt.destY));
  if (vm()->primFailed()) return;
  vm()->stackDrop(2);
}
