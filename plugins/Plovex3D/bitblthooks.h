// The two BitBlt functions the rasteriser copies its lines through, found
// by name in the module the name buffer holds.
#ifndef PLOVEX_BITBLTHOOKS_H
#define PLOVEX_BITBLTHOOKS_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

namespace render3d {

typedef int32_t (*LoadBitBltEntry)(ProxyOop bitBlt);
typedef int32_t (*CopyLineEntry)(int32_t startX, int32_t stopX, int32_t y);

// Both functions, resolved again if either is missing; false if the module lacks one.
bool bitBltHooks(LoadBitBltEntry *load, CopyLineEntry *copy);
bool resolveBitBltHooks();
void forgetBitBltHooks();
const char *blitModuleName();
// Replaces the module name; true if it differs from the one held.
bool setBlitModuleName(const char *name, int32_t length);

}  // namespace render3d

#endif
