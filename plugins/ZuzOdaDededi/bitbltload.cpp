// Loading a BitBlt object into the engine state. Everything here comes from
// the image, so every field is checked before it is used: the object's size,
// the Forms' shapes and bitmaps, the halftone rows, the colour map's kind
// and size, and each coordinate's range. Coordinates are kept in 64 bits so
// that no sum of them can overflow.
#include "plugins/ZuzOdaDededi/bitblt.h"

BitBltState blt;

namespace {

const InterpreterProxy *vm() { return bltProxy; }

bool isWords(ProxyOop value) { return !vm()->isSmallInt(value) && vm()->isWordFormat(value); }
bool isPointers(ProxyOop value) { return !vm()->isSmallInt(value) && vm()->isPointerFormat(value); }
int32_t sizeOf(ProxyOop value) { return vm()->slotCountOf(value); }

bool isDepth(int64_t depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 32;
}

// A coordinate field: a SmallInteger, nil (the default) or a Float in the
// 32-bit range, truncated. NaN fails the range test.
bool readCoordinate(int32_t index, int64_t nilValue, int64_t *out) {
  ProxyOop value = vm()->fieldAt(index, blt.bitBlt);
  if (vm()->isSmallInt(value)) {
    *out = vm()->smallIntValueOf(value);
    return true;
  }
  if (value == vm()->nilValue()) {
    *out = nilValue;
    return true;
  }
  if (!vm()->isFloat(value)) return false;
  double f = vm()->floatOf(value);
  if (!(f >= -2147483648.0 && f < 2147483648.0)) return false;
  *out = static_cast<int64_t>(f);
  return true;
}

bool smallIntField(ProxyOop object, int32_t index, int64_t *out) {
  ProxyOop value = vm()->fieldAt(index, object);
  if (!vm()->isSmallInt(value)) return false;
  *out = vm()->smallIntValueOf(value);
  return true;
}

int64_t pitchOf(int64_t width, int32_t ppw) { return (width + ppw - 1) / ppw * 4; }

bool loadForm(ProxyOop form, BltForm *f) {
  if (!isPointers(form) || sizeOf(form) < 4) return false;
  int64_t width, height, depth;
  if (!smallIntField(form, 1, &width) || !smallIntField(form, 2, &height) || !smallIntField(form, 3, &depth))
    return false;
  if (width < 0 || height < 0) return false;
  f->form = form;
  f->bits = vm()->fieldAt(0, form);
  f->msbFirst = depth > 0;
  if (depth < 0) depth = -depth;
  if (!isDepth(depth)) return false;
  f->base = nullptr;
  f->isSurface = vm()->isSmallInt(f->bits) != 0;
  if (f->isSurface) {
    int32_t w, h, d;
    bool msb;
    f->handle = vm()->smallIntValueOf(f->bits);
    if (!surfaceFormat(f->handle, &w, &h, &d, &msb) || w < 0 || h < 0 || !isDepth(d)) return false;
    width = w;
    height = h;
    depth = d;
    f->msbFirst = msb;
    f->pitch = 0;
  } else {
    f->handle = 0;
    if (!vm()->isWordOrByteFormat(f->bits)) return false;
    int32_t ppw = 32 / static_cast<int32_t>(depth);
    f->pitch = pitchOf(width, ppw);
    if (static_cast<int64_t>(vm()->dataByteSizeOf(f->bits)) != f->pitch * height) return false;
  }
  f->width = static_cast<int32_t>(width);
  f->height = static_cast<int32_t>(height);
  f->depth = static_cast<int32_t>(depth);
  f->ppw = 32 / f->depth;
  return true;
}

// A lookup table: a word object whose size is a power of two. An empty one
// is no table at all (its mask would select every index).
bool loadTable(ProxyOop table) {
  uint32_t size = static_cast<uint32_t>(sizeOf(table));
  if (size == 0) return true;
  if ((size & (size - 1)) != 0) return false;
  blt.cm.table = table;
  blt.cm.tableMask = size - 1;
  blt.cm.bitsPerColor = size == 512 ? 3 : size == 4096 ? 4 : size == 32768 ? 5 : 0;
  blt.cm.flags |= ColorMapPresent | ColorMapTable;
  return true;
}

// Field 0 shifts, field 1 masks: nil or exactly four words.
bool readFourWords(ProxyOop object, int32_t index, bool *present, uint32_t words[4]) {
  ProxyOop value = vm()->fieldAt(index, object);
  *present = false;
  if (value == vm()->nilValue()) return true;
  if (!isWords(value) || sizeOf(value) != 4) return false;
  const uint32_t *p = static_cast<const uint32_t *>(vm()->dataPointerOf(value));
  for (int i = 0; i < 4; i++) words[i] = p[i];
  *present = true;
  return true;
}

bool loadMapObject(ProxyOop map) {
  uint32_t shifts[4], masks[4];
  bool hasShifts, hasMasks;
  if (!readFourWords(map, 0, &hasShifts, shifts) || !readFourWords(map, 1, &hasMasks, masks)) return false;
  blt.cm.flags |= ColorMapPresent | ColorMapObject;
  static const uint32_t identityMasks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  bool identity = hasShifts && hasMasks;
  for (int i = 0; identity && i < 4; i++) identity = shifts[i] == 0 && masks[i] == identityMasks[i];
  if (hasShifts && hasMasks && !identity) {
    for (int i = 0; i < 4; i++) {
      blt.cm.shifts[i] = static_cast<int32_t>(shifts[i]);
      blt.cm.masks[i] = masks[i];
    }
    blt.cm.flags |= ColorMapShifts;
  }
  ProxyOop table = vm()->fieldAt(2, map);
  if (table == vm()->nilValue()) return true;
  return isWords(table) && loadTable(table);
}

// Without an explicit map, 16 and 32-bit sources get shifts and masks that
// carry each channel to the width the destination or table wants. A table
// of another size than the three known ones is indexed by the pixel itself:
// reducing channels to 0 bits would send every colour to entry 1.
void buildDefaultShifts() {
  if (blt.cm.flags & ColorMapObject) return;
  if (blt.src.depth != 16 && blt.src.depth != 32) return;
  int32_t s = blt.src.depth == 16 ? 5 : 8, t;
  if (blt.cm.flags & ColorMapTable)
    t = blt.cm.bitsPerColor;
  else
    t = blt.dst.depth == 16 ? 5 : blt.dst.depth == 32 ? 8 : 0;
  if (t == 0) return;
  int32_t delta = t - s;
  if (delta == 0) return;
  if (delta > 0) {
    uint32_t m = (1u << s) - 1;
    blt.cm.masks[0] = m << (2 * s);
    blt.cm.masks[1] = m << s;
    blt.cm.masks[2] = m;
  } else {
    uint32_t m = (1u << t) - 1;
    blt.cm.masks[0] = m << (2 * s - delta);
    blt.cm.masks[1] = m << (s - delta);
    blt.cm.masks[2] = m << -delta;
  }
  blt.cm.masks[3] = 0;
  blt.cm.shifts[0] = 3 * delta;
  blt.cm.shifts[1] = 2 * delta;
  blt.cm.shifts[2] = delta;
  blt.cm.shifts[3] = 0;
  blt.cm.flags |= ColorMapPresent | ColorMapShifts;
}

bool loadColorMap() {
  blt.cm = ColorMap{};
  ProxyOop map = vm()->fieldAt(BbColorMap, blt.bitBlt);
  bool ok = true;
  if (map == vm()->nilValue())
    ok = true;
  else if (isWords(map))
    ok = loadTable(map);
  else if (isPointers(map) && sizeOf(map) >= 3)
    ok = loadMapObject(map);
  else
    ok = false;
  if (ok) buildDefaultShifts();
  return ok;
}

// A Form whose field 0 is a word object and field 2 its row count, or a
// word object. The rows must exist: 1 to the number of words.
bool loadHalftone(ProxyOop halftone) {
  ProxyOop words = halftone;
  int64_t rows;
  if (isPointers(halftone) && sizeOf(halftone) > 3) {
    words = vm()->fieldAt(0, halftone);
    if (!isWords(words)) {
      blt.noHalftone = true;
      return true;
    }
    if (!smallIntField(halftone, 2, &rows)) return false;
  } else {
    if (!isWords(halftone)) return false;
    rows = sizeOf(halftone);
  }
  if (rows < 1 || rows > sizeOf(words)) return false;
  blt.halftoneBits = words;
  blt.halftoneRows = static_cast<uint32_t>(rows);
  return true;
}

// The clip rectangle, cut to the destination.
bool loadClip() {
  if (!readCoordinate(BbClipX, 0, &blt.clipX) || !readCoordinate(BbClipY, 0, &blt.clipY) ||
      !readCoordinate(BbClipWidth, blt.dst.width, &blt.clipWidth) ||
      !readCoordinate(BbClipHeight, blt.dst.height, &blt.clipHeight))
    return false;
  if (blt.clipX < 0) {
    blt.clipWidth += blt.clipX;
    blt.clipX = 0;
  }
  if (blt.clipY < 0) {
    blt.clipHeight += blt.clipY;
    blt.clipY = 0;
  }
  if (blt.clipX + blt.clipWidth > blt.dst.width) blt.clipWidth = blt.dst.width - blt.clipX;
  if (blt.clipY + blt.clipHeight > blt.dst.height) blt.clipHeight = blt.dst.height - blt.clipY;
  return true;
}

bool ignoresSourceAndHalftone(int32_t rule) { return rule == 0 || rule == 5 || rule == 10 || rule == 15; }

bool sameBits(const BltForm &a, const BltForm &b) {
  if (a.form == b.form) return true;
  if (a.isSurface != b.isSurface) return false;
  return a.isSurface ? a.handle == b.handle : a.bits == b.bits;
}

bool load(ProxyOop bitBlt, bool warp) {
  blt.bitBlt = bitBlt;
  blt.warp = warp;
  blt.hasAlpha = false;
  blt.halftoneBits = 0;
  blt.halftoneRows = 0;
  blt.halftone = nullptr;
  blt.cm = ColorMap{};
  blt.sharedBits = false;
  int32_t needed = warp ? BbWarpFieldCount : BbFieldCount;
  if (!isPointers(bitBlt) || sizeOf(bitBlt) < needed) return false;
  int64_t rule;
  if (!smallIntField(bitBlt, BbRule, &rule) || !isValidRule(rule)) return false;
  blt.rule = static_cast<int32_t>(rule);
  ProxyOop source = vm()->fieldAt(BbSourceForm, bitBlt), halftone = vm()->fieldAt(BbHalftone, bitBlt);
  ProxyOop nil = vm()->nilValue();
  blt.noSource = source == nil || ignoresSourceAndHalftone(blt.rule);
  blt.noHalftone = halftone == nil || ignoresSourceAndHalftone(blt.rule);

  if (!loadForm(vm()->fieldAt(BbDestForm, bitBlt), &blt.dst)) return false;
  if (!readCoordinate(BbDestX, 0, &blt.destX) || !readCoordinate(BbDestY, 0, &blt.destY) ||
      !readCoordinate(BbWidth, blt.dst.width, &blt.width) || !readCoordinate(BbHeight, blt.dst.height, &blt.height))
    return false;
  if (!blt.noSource) {
    if (!loadForm(source, &blt.src) || !loadColorMap()) return false;
    if (!readCoordinate(BbSourceX, 0, &blt.sourceX) || !readCoordinate(BbSourceY, 0, &blt.sourceY)) return false;
    blt.sharedBits = sameBits(blt.src, blt.dst);
  } else {
    blt.src = BltForm{};
    blt.sourceX = blt.sourceY = 0;
  }
  if (!blt.noHalftone && !loadHalftone(halftone)) return false;
  return loadClip();
}

}  // namespace

bool loadBitBlt(ProxyOop bitBlt, bool warp) {
  if (load(bitBlt, warp)) return true;
  blt.bitBlt = 0;
  return false;
}

int32_t loadBitBltFrom(ProxyOop bitBlt) { return loadBitBlt(bitBlt, false) ? 1 : 0; }
