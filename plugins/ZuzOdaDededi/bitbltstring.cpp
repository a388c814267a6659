// String display: one glyph rectangle of the font strip per character,
// placed left to right. When the Forms need the pixel-mapping loop and are
// plain heap bitmaps, each glyph runs that loop directly ("quick mode")
// instead of a whole copy with its locking; the loop is chosen once for the
// string.
#include "plugins/ZuzOdaDededi/bitblt.h"

namespace {

// Draws characters start to stop of a byte string by turning each into a range of source columns
// and a copy at blt.destX, which then moves on. The glyphs share the one state in blt, with
// sourceX, width and destX rewritten for each. In quick mode the Forms stay locked and the loop
// stays chosen across the string, so drawGlyph(true) needs that set-up done first.
const InterpreterProxy *vm() { return bltProxy; }

bool isPlainBytes(ProxyOop value) {
  return !vm()->isSmallInt(value) && vm()->isByteFormat(value) && vm()->isWordOrByteFormat(value);
}
bool isPointerObject(ProxyOop value) { return !vm()->isSmallInt(value) && vm()->isPointerFormat(value); }

bool smallIntAt(ProxyOop array, int64_t index, int64_t *out) {
  ProxyOop value = vm()->fieldAt(static_cast<int32_t>(index), array);
  if (!vm()->isSmallInt(value)) return false;
  *out = vm()->smallIntValueOf(value);
  return true;
}

struct Glyphs {
  const uint8_t *text;
  int64_t start, stop;
  ProxyOop glyphMap, xTable;
  int64_t xTableSize, kernDelta;
};

// The source edges of the glyph for a character, or false.
bool glyphEdges(const Glyphs &g, uint8_t ch, int64_t *left, int64_t *right) {
  int64_t glyph;
  // The right edge is entry glyph + 1, so a table of 96 entries allows glyphs up to 94.
  if (!smallIntAt(g.glyphMap, ch, &glyph) || glyph < 0 || glyph > g.xTableSize - 2) return false;
  return smallIntAt(g.xTable, glyph, left) && smallIntAt(g.xTable, glyph + 1, right);
}

bool drawGlyph(bool quick) {
  if (!quick) return copyBitsState();
  clipRectangle(true);
  // Cleared before the early return, so that a glyph clipped away does not leave the previous
  // one's rectangle to the caller.
  clearAffected();
  if (blt.bbW <= 0 || blt.bbH <= 0) return true;
  computeMasks();
  runPreparedPixelLoop();
  setAffected(blt.dx, blt.dy, blt.dx + blt.bbW, blt.dy + blt.bbH);
  return true;
}

}  // namespace

void primitiveDisplayString() {
  if (vm()->currentArgCount() != 6) return vm()->primFail();
  ProxyOop receiver = vm()->stackAt(6), string = vm()->stackAt(5);
  ProxyOop startArg = vm()->stackAt(4), stopArg = vm()->stackAt(3), kernArg = vm()->stackAt(0);
  Glyphs g{};
  g.glyphMap = vm()->stackAt(2);
  g.xTable = vm()->stackAt(1);
  if (!isPlainBytes(string) || !vm()->isSmallInt(startArg) || !vm()->isSmallInt(stopArg) ||
      !vm()->isSmallInt(kernArg))
    return vm()->primFail();
  g.start = vm()->smallIntValueOf(startArg);
  g.stop = vm()->smallIntValueOf(stopArg);
  g.kernDelta = vm()->smallIntValueOf(kernArg);
  // A start beyond stop passes: the loop then runs no times and nothing is drawn.
  if (g.start <= 0 || g.stop <= 0 || g.stop > vm()->slotCountOf(string)) return vm()->primFail();
  if (!isPointerObject(g.glyphMap) || vm()->slotCountOf(g.glyphMap) != 256 || !isPointerObject(g.xTable))
    return vm()->primFail();
  g.xTableSize = vm()->slotCountOf(g.xTable);
  // Rules 30 and 31 blend with blt.alpha, which none of the six arguments supplies.
  if (!loadBitBlt(receiver, false) || blt.rule == 30 || blt.rule == 31) return vm()->primFail();

  // Shared pixels are left to the whole copy, because the prepared loop reads the source in place.
  bool quick = !blt.noSource && !blt.dst.isSurface && !blt.src.isSurface && !blt.sharedBits && needsPixelMapping();
  if (quick && !lockForms()) return vm()->primFail();
  if (quick) resolveObjects(), preparePixelLoop();
  g.text = static_cast<const uint8_t *>(vm()->dataPointerOf(string));
  int64_t left = blt.destX, lastRight = 0, lastTop = 0, lastBottom = 0;
  bool drew = false, ok = true;
  for (int64_t i = g.start; i <= g.stop && ok; i++) {
    int64_t x0, x1;
    if (!glyphEdges(g, g.text[i - 1], &x0, &x1)) {
      ok = false;
      // Leaves by break, not return, so that the Forms are unlocked and earlier glyphs shown
      // before the primitive fails.
      break;
    }
    blt.sourceX = x0;
    blt.width = x1 - x0;
    ok = drawGlyph(quick);
    if (blt.affectedRight > blt.affectedLeft && blt.affectedBottom > blt.affectedTop) {
      lastRight = blt.affectedRight, lastTop = blt.affectedTop, lastBottom = blt.affectedBottom;
      drew = true;
    }
    blt.destX += blt.width + g.kernDelta;
  }
  if (quick) unlockForms();
  if (drew) {
    // Kept within 0 and lastRight: a start of -5 becomes 0, and 60 with lastRight 40, as negative
    // kerning can give, becomes 40.
    int32_t from = left < 0 ? 0 : left > lastRight ? static_cast<int32_t>(lastRight) : static_cast<int32_t>(left);
    vm()->displayShowRect(blt.dst.form, from, static_cast<int32_t>(lastTop), static_cast<int32_t>(lastRight),
                          static_cast<int32_t>(lastBottom));
  }
  if (!ok) return vm()->primFail();
  vm()->stackDrop(6);
}
