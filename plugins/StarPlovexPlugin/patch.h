// The patch simulation module: whole-grid operations on word objects of
// width x height 32-bit values in row order. Sizes are multiplied in 64 bits
// and checked against the objects before any loop runs.
#ifndef PLOVEX_STARPLOVEXPLUGIN_PATCH_H
#define PLOVEX_STARPLOVEXPLUGIN_PATCH_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

// The loops, on memory already checked.
// Box sums over a (2 delta + 1)^2 window clipped to the grid, divided by the
// unclipped window's area; time does not grow with delta.
void diffuseGrid(const int32_t *source, int32_t *destination, int64_t width, int64_t height, int64_t delta);
void evaporateGrid(uint32_t *grid, int64_t count, uint32_t rate);
// Shifts of 32 or more either way give 0.
uint32_t shiftedPatch(uint32_t value, int64_t shift);
uint32_t colourMask(int64_t flags);
void mapGrid(const uint32_t *patches, uint32_t *pixels, int64_t width, int64_t height, int64_t patchSize,
             uint32_t mask, int64_t shift);

void primitiveDiffuseFromToWidthHeightDelta();
void primitiveEvaporateRate();
void primitiveMapFromToWidthHeightPatchSizeRgbFlagsShift();

int32_t patchSetInterpreter(const InterpreterProxy *proxy);
const char *patchModuleName();

#endif
