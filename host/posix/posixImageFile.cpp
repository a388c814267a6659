// Image files for the object memory's loader and snapshot writer, on C
// streams kept in the shared table (host/common/imagefiletable.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

#include "host/common/imagefiletable.h"
#include "host/hostinterface.h"

namespace {

FILE *streamOf(const OpenImageFile *entry) { return static_cast<FILE *>(entry->stream); }

bool truncateAtPosition(FILE *stream) {
  if (std::fflush(stream) != 0) return false;
  off_t end = ftello(stream);
  return end >= 0 && ftruncate(fileno(stream), end) == 0;
}

// A new file is made only where nothing is, and never through a link that
// someone left under its name.
FILE *openStream(const char *path, ImageFileMode mode) {
  if (mode == ImageFileRead) return std::fopen(path, "rb");
  if (mode == ImageFileReplace) return std::fopen(path, "w+b");
  int descriptor = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  FILE *stream = fdopen(descriptor, "w+b");
  if (!stream) close(descriptor);
  return stream;
}

// The replaced image's permissions, when there is one to replace.
bool keepPermissionsOf(const char *replaced, int descriptor) {
  struct stat old;
  if (stat(replaced, &old) != 0) return true;
  return fchmod(descriptor, old.st_mode & 07777) == 0;
}

}  // namespace

// A writer may read back what it wrote, hence "w+b".
HostImageFile hostImageFileOpen(const char *path, const char *mode) {
  ImageFileMode how;
  if (!path || !imageFileMode(mode, &how) || !imageFileTableHasRoom()) return 0;
  FILE *stream = openStream(path, how);
  return stream ? imageFileAdd(stream, how != ImageFileRead) : 0;
}

void hostImageFileClose(HostImageFile file) {
  OpenImageFile *entry = imageFileEntry(file);
  if (!entry) return;
  // Nothing to report if truncating fails: the data is written either way.
  if (entry->writable) truncateAtPosition(streamOf(entry));
  std::fclose(streamOf(entry));
  imageFileRemove(file);
}

uint32_t hostImageFilePosition(HostImageFile file) {
  OpenImageFile *entry = imageFileEntry(file);
  if (!entry) return 0;
  off_t position = ftello(streamOf(entry));
  return position < 0 ? 0 : static_cast<uint32_t>(position);
}

void hostImageFileSeek(HostImageFile file, uint32_t offset) {
  OpenImageFile *entry = imageFileEntry(file);
  if (entry) fseeko(streamOf(entry), static_cast<off_t>(offset), SEEK_SET);
}

// There is nobody to ask for a retry: a short read answers what arrived.
uint32_t hostImageFileRead(void *buffer, uint32_t elementSize, uint32_t count, HostImageFile file) {
  OpenImageFile *entry = imageFileEntry(file);
  if (!entry || !buffer || elementSize == 0) return 0;
  size_t bytes = imageTransferBytes(elementSize, count);
  return static_cast<uint32_t>(std::fread(buffer, 1, bytes, streamOf(entry)) / elementSize);
}

// Flushed at once: data that only reached the stream's buffer could still
// fail to reach the file, and the close reports nothing.
uint32_t hostImageFileWrite(const void *buffer, uint32_t elementSize, uint32_t count, HostImageFile file) {
  OpenImageFile *entry = imageFileEntry(file);
  if (!entry || !entry->writable || !buffer || elementSize == 0) return 0;
  size_t bytes = imageTransferBytes(elementSize, count);
  size_t written = std::fwrite(buffer, 1, bytes, streamOf(entry));
  if (std::fflush(streamOf(entry)) != 0) return 0;
  return static_cast<uint32_t>(written / elementSize);
}

// The data goes to the disk before the name moves, so that a crash leaves
// either the old file or the whole new one.
int32_t hostImageFileRename(const char *from, const char *to) {
  if (!from || !to) return 0;
  int descriptor = open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return 0;
  struct stat status;
  bool ready = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && keepPermissionsOf(to, descriptor) &&
               fsync(descriptor) == 0;
  close(descriptor);
  return ready && std::rename(from, to) == 0 ? 1 : 0;
}

int32_t hostImageFileRemove(const char *path) { return path && unlink(path) == 0 ? 1 : 0; }
