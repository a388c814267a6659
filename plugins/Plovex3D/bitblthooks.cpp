// The BitBlt module's name and the functions found in it.
#include "plugins/Plovex3D/bitblthooks.h"

#include <cstring>

#include "plugins/Plovex3D/render3d.h"

namespace render3d {

namespace {

// Looks up two functions by name in the module that moduleName holds and caches their pointers, so
// bitBltHooks asks the interpreter proxy only while one is missing. The pointers are kept as a
// pair: a lookup that finds just one clears both. Changing the name leaves cached pointers in
// place until resolveBitBltHooks or forgetBitBltHooks runs.
char moduleName[256] = "ZuzOdaDededi";
LoadBitBltEntry loadBitBlt;
CopyLineEntry copyLine;

}  // namespace

bool resolveBitBltHooks() {
  loadBitBlt = reinterpret_cast<LoadBitBltEntry>(vm3d().namedFunction("loadBitBltFrom", moduleName));
  copyLine = reinterpret_cast<CopyLineEntry>(vm3d().namedFunction("copyBitsFromtoat", moduleName));
  if (loadBitBlt && copyLine) return true;
  forgetBitBltHooks();
  return false;
}

void forgetBitBltHooks() {
  loadBitBlt = nullptr;
  copyLine = nullptr;
}

bool bitBltHooks(LoadBitBltEntry *load, CopyLineEntry *copy) {
  // On failure neither output is written.
  if ((!loadBitBlt || !copyLine) && !resolveBitBltHooks()) return false;
  *load = loadBitBlt, *copy = copyLine;
  return true;
}

const char *blitModuleName() { return moduleName; }

bool setBlitModuleName(const char *name, int32_t length) {
  if (std::strlen(moduleName) == static_cast<size_t>(length) && std::memcmp(moduleName, name, length) == 0)
    return false;
  std::memcpy(moduleName, name, static_cast<size_t>(length));
  moduleName[length] = 0;
  return true;
}

}  // namespace render3d
