// One transfer of the loaded state: clip, lock the surfaces, run the loop
// the Forms call for, unlock (on every path), and note the affected
// rectangle. Also the copy primitive and the two exported copy functions.
#include "plugins/ZuzOdaDededi/bitblt.h"

namespace {

const InterpreterProxy *vm() { return bltProxy; }

bool failed() {
  vm()->primFail();
  return false;
}

bool isConstantAlphaRule(int32_t rule) { return rule == 30 || rule == 31; }
bool isCountingRule(int32_t rule) { return rule == 22 || rule == 32; }

}  // namespace

// Heap objects' addresses, taken afresh for each transfer.
void resolveObjects() {
  blt.halftone = blt.noHalftone || !blt.halftoneBits
                     ? nullptr
                     : static_cast<const uint32_t *>(vm()->dataPointerOf(blt.halftoneBits));
  blt.cm.tableWords = blt.cm.table ? static_cast<uint32_t *>(vm()->dataPointerOf(blt.cm.table)) : nullptr;
}

namespace {

bool transfer() {
  resolveObjects();
  if (alphaFastPathApplies()) {
    runAlphaFastPath();
    setAffected(blt.dx, blt.dy, blt.dx + blt.bbW, blt.dy + blt.bbH);
    return true;
  }
  computeMasks();
  bool ok = true;
  if (blt.noSource)
    runNoSourceLoop();
  else if (needsPixelMapping())
    ok = runPixelLoop();
  else
    ok = runWordLoop();
  if (!ok) return false;
  // Right-to-left and bottom-up walks cover the same rectangle.
  if (!isCountingRule(blt.rule)) setAffected(blt.dx, blt.dy, blt.dx + blt.bbW, blt.dy + blt.bbH);
  return true;
}

}  // namespace

void clearAffected() { blt.affectedLeft = blt.affectedTop = blt.affectedRight = blt.affectedBottom = 0; }

void setAffected(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  blt.affectedLeft = static_cast<int32_t>(left);
  blt.affectedTop = static_cast<int32_t>(top);
  blt.affectedRight = static_cast<int32_t>(right);
  blt.affectedBottom = static_cast<int32_t>(bottom);
}

void showAffected() {
  if (blt.affectedRight <= blt.affectedLeft || blt.affectedBottom <= blt.affectedTop) return;
  vm()->displayShowRect(blt.dst.form, blt.affectedLeft, blt.affectedTop, blt.affectedRight, blt.affectedBottom);
}

bool copyBitsState() {
  blt.pixelCount = 0;
  clearAffected();
  if (!blt.bitBlt) return failed();
  clipRectangle(!blt.noSource);
  if (blt.bbW <= 0 || blt.bbH <= 0) return true;
  if (isConstantAlphaRule(blt.rule) && !blt.hasAlpha) return failed();
  if (!lockForms()) return failed();
  bool ok = transfer();
  unlockForms();
  return ok || failed();
}

int32_t copyBits() { return copyBitsState() ? 1 : 0; }

int32_t copyBitsFromtoat(int32_t startX, int32_t stopX, int32_t yValue) {
  blt.destX = blt.sourceX = startX;
  blt.width = static_cast<int64_t>(stopX) - startX;
  blt.destY = yValue;
  bool ok = copyBitsState();
  showAffected();
  return ok ? 1 : 0;
}

// The constant alpha of rules 30 and 31 is this primitive's one argument;
// other rules ignore an argument if one is given.
void primitiveCopyBits() {
  int32_t argCount = vm()->currentArgCount();
  if (argCount > 1) return vm()->primFail();
  ProxyOop receiver = vm()->stackAt(argCount);
  if (!loadBitBlt(receiver, false)) return vm()->primFail();
  if (isConstantAlphaRule(blt.rule)) {
    if (argCount != 1) return vm()->primFail();
    ProxyOop alpha = vm()->stackAt(0);
    if (!vm()->isSmallInt(alpha)) return vm()->primFail();
    int32_t a = vm()->smallIntValueOf(alpha);
    if (a < 0 || a > 255) return vm()->primFail();
    blt.alpha = static_cast<uint32_t>(a);
    blt.hasAlpha = true;
  }
  if (!copyBitsState()) return vm()->primFail();
  showAffected();
  if (!isCountingRule(blt.rule)) {
    vm()->stackDrop(argCount);
    return;
  }
  if (blt.pixelCount > 0xFFFFFFFFu) return vm()->primFail();
  ProxyOop count = vm()->unsigned32ObjectFor(static_cast<uint32_t>(blt.pixelCount));
  if (vm()->primFailed()) return;
  vm()->stackDropThenPush(argCount + 1, count);
}
