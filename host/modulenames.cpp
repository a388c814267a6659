/*
 * Tests a module name one character at a time.
 */
#include "host/modulenames.h"

namespace {

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool isPlainModuleName(const char *name) {
  if (!name || !*name) return false;
  // A 65th character, at index 64, fails before any further text is read.
  for (uint32_t length = 0; name[length]; length++)
    if (length >= MaxModuleNameLength || !isNameCharacter(name[length])) return false;
  return true;
}
