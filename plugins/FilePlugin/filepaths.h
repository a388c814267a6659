// Paths from the image: bytes of a String, copied and zero-terminated.
// Names too long for the buffer fail rather than being cut (a cut name is
// another file), and so do names holding a zero byte (the host would stop
// there and see another name).
#ifndef PLOVEX_FILEPATHS_H
#define PLOVEX_FILEPATHS_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

constexpr uint32_t FilePathCapacity = 260;  // with the terminator

struct FilePath {
  char text[FilePathCapacity];
  uint32_t length;
};

// Copies the bytes of a byte object (not a method); answers false for
// anything else or a name that does not fit.
bool filePathFrom(ProxyOop name, FilePath *path);
bool filePathFromBytes(const char *bytes, uint32_t length, FilePath *path);

#endif
