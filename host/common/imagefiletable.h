// The open image files both hosts keep. A handle is an index into a small
// table plus one, so a stale or forged handle is refused instead of being
// used; the host stores its own stream (a FILE, a file handle) in the entry.
#ifndef PLOVEX_HOST_IMAGEFILETABLE_H
#define PLOVEX_HOST_IMAGEFILETABLE_H

#include <cstddef>
#include <cstdint>

#include "host/hostinterface.h"

struct OpenImageFile {
  void *stream;  // null: free
  bool writable;
};

enum ImageFileMode { ImageFileRead, ImageFileReplace, ImageFileCreateNew };

// "rb" reads an existing file, "wb" creates or replaces one, "xb" creates
// one where no name (not even a link) is; anything else is refused.
bool imageFileMode(const char *text, ImageFileMode *mode);
// Whether an entry is free for one more file.
bool imageFileTableHasRoom();
// Enters the stream; 0 when the table is full.
HostImageFile imageFileAdd(void *stream, bool writable);
// The entry of an open file, else null.
OpenImageFile *imageFileEntry(HostImageFile file);
void imageFileRemove(HostImageFile file);
// The bytes of count elements; 0 when that does not fit this host's sizes.
size_t imageTransferBytes(uint32_t elementSize, uint32_t count);

#endif
