// The copy engine's state and the pieces its files share. One transfer is
// described by the module state: the loaded BitBlt fields, the two Forms,
// the halftone and the colour map, then the clipped rectangle and edge
// masks the loops work from. Each load overwrites it.
#ifndef PLOVEX_BITBLT_H
#define PLOVEX_BITBLT_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *bltProxy;

enum BitBltField : int32_t {
  BbDestForm = 0,
  BbSourceForm,
  BbHalftone,
  BbRule,
  BbDestX,
  BbDestY,
  BbWidth,
  BbHeight,
  BbSourceX,
  BbSourceY,
  BbClipX,
  BbClipY,
  BbClipWidth,
  BbClipHeight,
  BbColorMap,
  BbFieldCount,
  BbWarpFieldCount = 27,
};

enum ColorMapFlag : uint32_t { ColorMapPresent = 1, ColorMapShifts = 2, ColorMapTable = 4, ColorMapObject = 8 };

constexpr int32_t RuleCount = 39;

struct BltForm {
  ProxyOop form;
  ProxyOop bits;      // a word or byte object, or a SmallInteger surface handle
  int32_t width, height;
  int32_t depth;      // 1, 2, 4, 8, 16 or 32
  int32_t ppw;        // pixels per word
  bool msbFirst;
  bool isSurface;
  int32_t handle;
  int64_t pitch;      // bytes per row; a surface's comes with its lock
  uint8_t *base;      // pixel (0, 0) while a transfer runs
};

struct ColorMap {
  uint32_t flags;
  uint32_t tableMask;
  int32_t bitsPerColor;
  int32_t shifts[4];
  uint32_t masks[4];
  ProxyOop table;
  uint32_t *tableWords;  // while a transfer runs
};

struct BitBltState {
  ProxyOop bitBlt;
  int32_t rule;
  bool warp;
  BltForm dst, src;
  bool noSource, noHalftone;
  ProxyOop halftoneBits;
  uint32_t halftoneRows;
  const uint32_t *halftone;  // while a transfer runs
  int64_t destX, destY, width, height, sourceX, sourceY;
  int64_t clipX, clipY, clipWidth, clipHeight;
  ColorMap cm;
  bool hasAlpha;
  uint32_t alpha;
  bool sharedBits;  // source and destination are the same pixels

  // The clipped transfer.
  int64_t sx, sy, dx, dy, bbW, bbH;
  int32_t hDir, vDir;
  uint32_t mask1, mask2;
  int64_t nWords;
  // Rules read these while merging.
  uint32_t edgeMask;
  uint64_t pixelCount;
  int32_t affectedLeft, affectedTop, affectedRight, affectedBottom;
};

extern BitBltState blt;

// Rules.
typedef uint32_t (*MergeFunction)(uint32_t source, uint32_t dest);
extern MergeFunction mergeTable[RuleCount];
void buildMergeTable();
bool isValidRule(int64_t rule);

// The loader; warp also wants the warp fields.
bool loadBitBlt(ProxyOop bitBlt, bool warp);

// Colour mapping of one source pixel.
uint32_t mapPixel(uint32_t value);
// The 32-bit colour of an 8-bit pixel in the default palette.
uint32_t defaultPaletteColor(uint32_t index);

// Clipping and masks.
void clipRectangle(bool withSource);
void computeMasks();
bool needsPixelMapping();

// Surfaces and the base addresses a transfer works on.
bool findSurfaceFunctions();
void forgetSurfaceFunctions();
bool surfaceFormat(int32_t handle, int32_t *width, int32_t *height, int32_t *depth, bool *msbFirst);
bool lockForms();
void unlockForms();

// The loops, over the clipped rectangle with base addresses set.
void runNoSourceLoop();
bool runWordLoop();
bool runPixelLoop();
// The pixel-mapping loop chosen once for the loaded Forms, colour map and
// rule, then run on each clipped rectangle (string display's glyphs) with
// the source read in place.
void preparePixelLoop();
void runPreparedPixelLoop();
bool alphaFastPathApplies();
void runAlphaFastPath();

// A whole transfer of the loaded state; false (primitive failed) on error.
bool copyBitsState();
void setAffected(int64_t left, int64_t top, int64_t right, int64_t bottom);
void clearAffected();
void showAffected();

// The halftone word of destination row y: all ones without a halftone.
inline uint32_t halftoneWordFor(int64_t y) {
  if (blt.noHalftone || !blt.halftone) return 0xFFFFFFFFu;
  return blt.halftone[static_cast<uint64_t>(y) % blt.halftoneRows];
}
// The halftone's and colour table's addresses for the transfer about to run.
void resolveObjects();

// Exported entry points and primitives.
int32_t bitBltSetInterpreter(const InterpreterProxy *proxy);
const char *bitBltModuleName();
int32_t bitBltInitialiseModule();
int32_t bitBltModuleUnloaded(const char *name);
int32_t loadBitBltFrom(ProxyOop bitBlt);
int32_t copyBits();
int32_t copyBitsFromtoat(int32_t startX, int32_t stopX, int32_t yValue);
void primitiveCopyBits();
void primitiveDrawLoop();
void primitiveDisplayString();
void primitiveWarpBits();

#endif
