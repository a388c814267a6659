// The module's entry points and its link to the surface registry, whose
// three functions are looked up on first need and forgotten when the
// registry goes away.
#include <cstring>

#include "plugins/ZuzOdaDededi/bitblt.h"

// Keeps the interpreter proxy and gives a transfer the memory addresses of its Forms.
// bitBltSetInterpreter must store a proxy before other code here calls through it. lockForms then
// sets each Form's base, from the proxy for a bitmap object or from the registry's lock function
// for a surface, and unlockForms ends that access. Two flags carry which surfaces are held from
// one to the other.
const InterpreterProxy *bltProxy;

namespace {

constexpr const char *SurfaceModule = "ZededorIdazuv";

typedef int32_t (*GetSurfaceFormat)(int32_t handle, int32_t *width, int32_t *height, int32_t *depth, int32_t *isMSB);
typedef void *(*LockSurface)(int32_t handle, int32_t *pitch, int32_t x, int32_t y, int32_t w, int32_t h);
typedef int32_t (*UnlockSurface)(int32_t handle, int32_t x, int32_t y, int32_t w, int32_t h);

GetSurfaceFormat getFormat;
LockSurface lockSurface;
UnlockSurface unlockSurface;

bool destLocked, sourceLocked;

// Rounds up to whole 32-bit words: 33 pixels at 32 per word give (33 + 31) / 32 * 4 = 8 bytes.
int64_t rowBytesOf(const BltForm &f) { return (static_cast<int64_t>(f.width) + f.ppw - 1) / f.ppw * 4; }

// A surface's address and pitch come from its owner; they must still
// describe whole word-aligned rows of the Form's width.
bool lock(BltForm *f, int64_t x, int64_t y, int64_t w, int64_t h) {
  int32_t pitch = 0;
  void *address = lockSurface(f->handle, &pitch, static_cast<int32_t>(x), static_cast<int32_t>(y),
                              static_cast<int32_t>(w), static_cast<int32_t>(h));
  if (!address) return false;
  if (pitch < rowBytesOf(*f) || pitch % 4 != 0 || reinterpret_cast<uintptr_t>(address) % 4 != 0) {
    // The lock has already succeeded here, so refusing the surface must also release it; the empty
    // rectangle reports no change.
    unlockSurface(f->handle, 0, 0, 0, 0);
    return false;
  }
  f->base = static_cast<uint8_t *>(address);
  f->pitch = pitch;
  return true;
}

bool useBits(BltForm *f) {
  f->base = static_cast<uint8_t *>(bltProxy->dataPointerOf(f->bits));
  return f->base != nullptr;
}

}  // namespace

bool findSurfaceFunctions() {
  if (getFormat && lockSurface && unlockSurface) return true;
  getFormat = reinterpret_cast<GetSurfaceFormat>(bltProxy->namedFunction("ioGetSurfaceFormat", SurfaceModule));
  lockSurface = reinterpret_cast<LockSurface>(bltProxy->namedFunction("ioLockSurface", SurfaceModule));
  unlockSurface = reinterpret_cast<UnlockSurface>(bltProxy->namedFunction("ioUnlockSurface", SurfaceModule));
  if (getFormat && lockSurface && unlockSurface) return true;
  // A partial lookup is dropped, so the three pointers are either all set or all null afterwards.
  forgetSurfaceFunctions();
  return false;
}

void forgetSurfaceFunctions() {
  getFormat = nullptr;
  lockSurface = nullptr;
  unlockSurface = nullptr;
}

bool surfaceFormat(int32_t handle, int32_t *width, int32_t *height, int32_t *depth, bool *msbFirst) {
  if (!findSurfaceFunctions()) return false;
  int32_t isMSB = 0;
  *width = *height = *depth = 0;
  if (!getFormat(handle, width, height, depth, &isMSB)) return false;
  *msbFirst = isMSB != 0;
  return true;
}

bool lockForms() {
  destLocked = sourceLocked = false;
  BltForm &d = blt.dst, &s = blt.src;
  bool withSource = !blt.noSource;
  bool oneSurface = withSource && d.isSurface && s.isSurface && d.handle == s.handle;
  if (d.isSurface) {
    if (!findSurfaceFunctions()) return false;
    // One surface serving as both Forms is locked once and whole, since the two rectangles may
    // differ. Otherwise the clipped rectangle is used, so clipping must come first.
    bool ok = oneSurface ? lock(&d, 0, 0, s.width, s.height) : lock(&d, blt.dx, blt.dy, blt.bbW, blt.bbH);
    if (!ok) return false;
    destLocked = true;
  } else if (!useBits(&d)) {
    return false;
  }
  if (!withSource) return true;
  if (oneSurface) {
    s.base = d.base;
    s.pitch = d.pitch;
    return true;
  }
  bool ok;
  if (s.isSurface) {
    ok = findSurfaceFunctions() &&
         (blt.warp ? lock(&s, 0, 0, s.width, s.height) : lock(&s, blt.sx, blt.sy, blt.bbW, blt.bbH));
    sourceLocked = ok;
  } else {
    ok = useBits(&s);
  }
  // A false return leaves nothing locked, because copyBitsState does not call unlockForms after a
  // failure here.
  if (!ok && destLocked) {
    unlockSurface(d.handle, 0, 0, 0, 0);
    destLocked = false;
  }
  return ok;
}

// Runs after the affected rectangle is set, as that is what the destination's owner is told. A
// failed transfer or a counting rule leaves it empty.
void unlockForms() {
  if (destLocked)
    unlockSurface(blt.dst.handle, blt.affectedLeft, blt.affectedTop, blt.affectedRight - blt.affectedLeft,
                  blt.affectedBottom - blt.affectedTop);
  if (sourceLocked) unlockSurface(blt.src.handle, 0, 0, 0, 0);
  destLocked = sourceLocked = false;
  blt.dst.base = blt.src.base = nullptr;
  blt.halftone = nullptr;
  blt.cm.tableWords = nullptr;
}

int32_t bitBltSetInterpreter(const InterpreterProxy *proxy) {
  // A refused proxy leaves the earlier one in place.
  if (!proxyIsCompatible(proxy)) return 0;
  bltProxy = proxy;
  return 1;
}

const char *bitBltModuleName() { return "ZuzOdaDededi 22 January 2002 (i)"; }

int32_t bitBltInitialiseModule() {
  buildMergeTable();
  blt = BitBltState{};
  forgetSurfaceFunctions();
  return 1;
}

int32_t bitBltModuleUnloaded(const char *name) {
  // Other modules' names are ignored; after a match, the next findSurfaceFunctions looks the
  // functions up again.
  if (name && std::strcmp(name, SurfaceModule) == 0) forgetSurfaceFunctions();
  return 1;
}
