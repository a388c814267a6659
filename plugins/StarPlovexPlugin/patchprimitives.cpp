// The patch primitives: operands read through the proxy, sizes agreed in 64
// bits, then the grid loops.
#include "plugins/StarPlovexPlugin/patch.h"

namespace {

// Checks the arguments of the patch primitives and runs the grid loops on them.
// patchSetInterpreter must have stored the proxy first. Each primitive chains its checks with ||,
// so the first failure marks the primitive failed and returns before any grid is written; on
// success answerReceiver finishes.
const InterpreterProxy *proxy;
const InterpreterProxy &vm() { return *proxy; }

struct Grid {
  uint32_t *words;
  int64_t size;
};

// Answers false so that a check can fail the primitive and report it in one expression.
bool fail() {
  vm().primFail();
  return false;
}

bool gridAt(int32_t depth, Grid *out) {
  ProxyOop value = vm().stackAt(depth);
  if (vm().isSmallInt(value) || !vm().isWordFormat(value)) return fail();
  out->words = static_cast<uint32_t *>(vm().indexedFieldsPointerOf(value));
  out->size = vm().indexedSizeOf(value);
  return true;
}

bool intAt(int32_t depth, int64_t *out) {
  ProxyOop value = vm().stackAt(depth);
  if (!vm().isSmallInt(value)) return fail();
  *out = vm().smallIntValueOf(value);
  return true;
}

bool argCountIs(int32_t n) { return vm().currentArgCount() == n || fail(); }

// Width and height non-negative and their product the grid's size.
bool coversGrid(int64_t width, int64_t height, const Grid &grid) {
  return (width >= 0 && height >= 0 && width * height == grid.size) || fail();
}

// Dropping just the arguments leaves the receiver on top as the result.
void answerReceiver() { vm().stackDrop(vm().currentArgCount()); }

}  // namespace

void primitiveDiffuseFromToWidthHeightDelta() {
  Grid source, destination;
  int64_t width, height, delta;
  // Depth 0 is the last argument, so the five run from depth 4 down. A negative delta fails
  // through the final term, where !fail() is true.
  if (!argCountIs(5) || !gridAt(4, &source) || !gridAt(3, &destination) || !intAt(2, &width) ||
      !intAt(1, &height) || !intAt(0, &delta) || !coversGrid(width, height, source) ||
      !coversGrid(width, height, destination) || (delta < 0 && !fail()))
    return;
  diffuseGrid(reinterpret_cast<const int32_t *>(source.words), reinterpret_cast<int32_t *>(destination.words), width,
              height, delta);
  answerReceiver();
}

void primitiveEvaporateRate() {
  Grid grid;
  int64_t rate;
  if (!argCountIs(2) || !gridAt(1, &grid) || !intAt(0, &rate)) return;
  evaporateGrid(grid.words, grid.size, static_cast<uint32_t>(rate));
  answerReceiver();
}

void primitiveMapFromToWidthHeightPatchSizeRgbFlagsShift() {
  Grid patches, pixels;
  int64_t width, height, patchSize, flags, shift;
  if (!argCountIs(7) || !gridAt(6, &patches) || !gridAt(5, &pixels) || !intAt(4, &width) || !intAt(3, &height) ||
      !intAt(2, &patchSize) || !intAt(1, &flags) || !intAt(0, &shift) || !coversGrid(width, height, pixels))
    return;
  // Tested before the divisions below, which a zero size would break.
  if (patchSize < 1) return static_cast<void>(fail());
  int64_t square = patchSize * patchSize;
  // A 6 x 4 picture with patch size 2 has 24 pixels in squares of 4, so it needs exactly 6
  // patches.
  if (pixels.size % square != 0 || pixels.size / square != patches.size) return static_cast<void>(fail());
  mapGrid(patches.words, pixels.words, width, height, patchSize, colourMask(flags), shift);
  answerReceiver();
}

int32_t patchSetInterpreter(const InterpreterProxy *p) {
  if (!proxyIsCompatible(p)) return 0;
  proxy = p;
  return 1;
}

const char *patchModuleName() { return "StarPlovexPlugin 22 January 2002 (i)"; }
