// The names a module is known and loaded by: letters, digits and "_", at
// most MaxModuleNameLength of them, never a path. The module registry and
// both hosts' library loaders hold every name to this rule.
#ifndef PLOVEX_HOST_MODULENAMES_H
#define PLOVEX_HOST_MODULENAMES_H

#include <cstdint>

constexpr uint32_t MaxModuleNameLength = 64;

bool isPlainModuleName(const char *name);

#endif
