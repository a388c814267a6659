// What the POSIX host's plain and confined file calls share: making a file
// or a directory search of a descriptor already open.
#ifndef PLOVEX_POSIXFILES_H
#define PLOVEX_POSIXFILES_H

#include "host/hostfiles.h"

// The open flags of hostFileOpen.
int fileOpenFlags(int32_t writable);
// The file of an open descriptor, or 0 (and the descriptor closed) when it
// is a directory or is -1.
HostFile fileFromDescriptor(int descriptor);
// A search of an open directory descriptor, which it takes over.
int32_t searchFromDescriptor(int descriptor, HostDirectorySearch *search);

#endif
