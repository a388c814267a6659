// Adding fills: gradients with their colour ramps, bitmap fills with their
// form's shape and colour map, and fills the image computes itself.
#include <cstring>

#include "plugins/R2IRurera/vectorengine.h"

namespace vec {

namespace {

// Ramp or colour-map entries, colour-transformed only while a transform is
// set; translucent entries are what gradients are made of, so no flush
// check.
void storeColours(int32_t *to, ProxyOop from, int32_t count) {
  const uint32_t *source = static_cast<const uint32_t *>(vm().indexedFieldsPointerOf(from));
  for (int32_t i = 0; i < count; i++)
    to[i] = static_cast<int32_t>(E[WHasColorTransform] ? transformedColor(source[i], false) : source[i]);
}

int32_t step(int64_t delta, double scale, int64_t k) {
  return k <= 0 ? 0 : truncated(static_cast<double>(delta) * scale * 65536.0 / static_cast<double>(k));
}

// The three points of a fill's geometry; direction and normal relative to
// the origin. `across` and `down` scale the direction and normal steps.
bool storeGeometry(int32_t *f, int32_t firstPointDepth, double across, double down) {
  int32_t ox, oy, dx, dy, nx, ny;
  if (!intPointOf(vm().stackAt(firstPointDepth), &ox, &oy) || !intPointOf(vm().stackAt(firstPointDepth - 1), &dx, &dy) ||
      !intPointOf(vm().stackAt(firstPointDepth - 2), &nx, &ny))
    return false;
  Pt o = converted(ox, oy), d = converted(static_cast<double>(dx) + ox, static_cast<double>(dy) + oy),
     n = converted(static_cast<double>(nx) + ox, static_cast<double>(ny) + oy);
  int64_t ddx = static_cast<int64_t>(d.x) - o.x, ddy = static_cast<int64_t>(d.y) - o.y;
  int64_t ndx = static_cast<int64_t>(n.x) - o.x, ndy = static_cast<int64_t>(n.y) - o.y;
  int64_t kd = ddx * ddx + ddy * ddy, kn = ndx * ndx + ndy * ndy;
  f[FOriginX] = o.x, f[FOriginY] = o.y;
  f[FDirX] = step(ddx, across, kd), f[FDirY] = step(ddy, across, kd);
  f[FNormX] = step(ndx, down, kn), f[FNormY] = step(ndy, down, kn);
  return true;
}

void answerIndex(int32_t args, int32_t index) {
  storeObjectUsed();
  vm().stackDropThenPush(args + 1, vm().smallIntFor(index));
}

bool booleanArg(int32_t depth, bool *out) {
  ProxyOop b = vm().stackAt(depth);
  if (b != vm().trueValue() && b != vm().falseValue()) return false;
  *out = b == vm().trueValue();
  return true;
}

}  // namespace

}  // namespace vec

using namespace vec;

// Arguments: ramp, origin, direction, normal, radial flag.
void vecAddGradientFill() {
  bool radial;
  if (!engineCall(5, Accepting)) return;
  ProxyOop ramp = vm().stackAt(4);
  if (!isBitmap(ramp) || !booleanArg(0, &radial)) return vm().primFail();
  int32_t length = vm().slotCountOf(ramp);
  if (length < 1) return vm().primFail();
  int32_t index = allocateObject(radial ? FillRadial : FillLinear, length + FRamp);
  if (index < 0) return vm().primFail();
  int32_t *f = E.obj(index);
  f[FRampLength] = length;
  if (!storeGeometry(f, 3, length, length)) return vm().primFail();
  storeColours(f + FRamp, ramp, length);
  answerIndex(5, index);
}

// Arguments: form, colour map, tiled flag, origin, direction, normal and
// the form's one-based index in the forms array, kept zero-based.
void vecAddBitmapFill() {
  FormShape s;
  bool tiled;
  int32_t formIndex;
  if (!engineCall(7, Accepting)) return;
  ProxyOop map = vm().stackAt(5);
  // A form to sample has pixels: a positive width and height.
  if (!formShapeOf(vm().stackAt(6), 4, &s) || s.width == 0 || s.height == 0 || !booleanArg(4, &tiled) ||
      !smallIntArg(0, &formIndex) || formIndex < 1)
    return vm().primFail();
  int32_t mapLength = 0;
  if (map != vm().nilValue()) {
    if (!isBitmap(map)) return vm().primFail();
    mapLength = vm().slotCountOf(map);
    if (mapLength != 0 && (s.depth > 16 || mapLength != 1 << s.depth)) return vm().primFail();
  }
  int32_t index = allocateObject(FillBitmap, mapLength + FMap);
  if (index < 0) return vm().primFail();
  int32_t *f = E.obj(index);
  f[OIndex] = formIndex - 1;
  if (!storeGeometry(f, 3, s.width, s.height)) return vm().primFail();
  f[FWidth] = s.width, f[FHeight] = s.height, f[FDepth] = s.depth, f[FBitsSize] = s.words;
  f[FRowWords] = s.rowWords, f[FMapLength] = mapLength, f[FTiled] = tiled ? 1 : 0;
  if (mapLength) storeColours(f + FMap, map, mapLength);
  answerIndex(7, index);
}

void vecRegisterExternalFill() {
  int32_t id;
  if (!engineCall(1, Accepting)) return;
  if (!smallIntArg(0, &id)) return vm().primFail();
  if (!hasRoom(10)) {
    stopEngine(NoSpace);
    return vm().primFail();
  }
  int32_t index = allocateObject(FillExternal, 4);
  if (index < 0) return vm().primFail();
  E.obj(index)[OIndex] = id;
  answerIndex(1, index);
}
