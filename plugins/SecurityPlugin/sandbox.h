// The sandbox's decisions on file access. Paths come from the image: each is
// made absolute and normalised before it is compared with the allowed
// directories, whole component by whole component.
#ifndef PLOVEX_SANDBOX_H
#define PLOVEX_SANDBOX_H

#include <cstdint>

// Reading a file or listing a directory.
bool sandboxAllowsRead(const char *path, uint32_t length);
// Writing, creating, truncating or deleting a file, or making or removing a
// directory.
bool sandboxAllowsWrite(const char *path, uint32_t length);
// Both names must lie inside.
bool sandboxAllowsRename(const char *from, uint32_t fromLength, const char *to, uint32_t toLength);

#endif
