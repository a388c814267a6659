// Function names of older images: a method that names no module and one of
// these old names is bound to the module function that replaced it.
#ifndef PLOVEX_OLDNAMES_H
#define PLOVEX_OLDNAMES_H

#include <cstdint>

struct OldName {
  const char *oldName;
  const char *module;
  const char *newName;
};

uint32_t oldNameCount();
const OldName &oldNameAt(uint32_t index);
// The row whose old name has exactly these bytes, or nullptr.
const OldName *findOldName(const uint8_t *name, uint32_t length);

#endif
