// Image files for the object memory's loader and snapshot writer. A handle
// is an index into a small table plus one, so a stale or forged handle is
// refused instead of being dereferenced.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/hostinterface.h"

namespace {

struct OpenImageFile {
  FILE *stream;
  bool writable;
};

constexpr uint32_t MaxImageFiles = 16;
OpenImageFile openFiles[MaxImageFiles];

struct ModeEntry {
  const char *mode;
  const char *streamMode;
  bool writable;
};

// A writer may read back what it wrote, hence "w+b".
const ModeEntry Modes[] = {
    {"rb", "rb", false},
    {"wb", "w+b", true},
};

const ModeEntry *modeFor(const char *mode) {
  for (const ModeEntry &entry : Modes)
    if (std::strcmp(entry.mode, mode) == 0) return &entry;
  return nullptr;
}

OpenImageFile *entryFor(HostImageFile file) {
  if (file == 0 || file > MaxImageFiles) return nullptr;
  OpenImageFile *entry = &openFiles[file - 1];
  return entry->stream ? entry : nullptr;
}

bool truncateAtPosition(FILE *stream) {
  if (std::fflush(stream) != 0) return false;
  off_t end = ftello(stream);
  return end >= 0 && ftruncate(fileno(stream), end) == 0;
}

// Answers 0 when the byte count does not fit this host's sizes.
size_t transferBytes(uint32_t elementSize, uint32_t count) {
  uint64_t bytes = static_cast<uint64_t>(elementSize) * count;
  return bytes > SIZE_MAX ? 0 : static_cast<size_t>(bytes);
}

}  // namespace

HostImageFile hostImageFileOpen(const char *path, const char *mode) {
  if (!path || !mode) return 0;
  const ModeEntry *entry = modeFor(mode);
  if (!entry) return 0;
  for (uint32_t index = 0; index < MaxImageFiles; index++) {
    if (openFiles[index].stream) continue;
    FILE *stream = std::fopen(path, entry->streamMode);
    if (!stream) return 0;
    openFiles[index] = OpenImageFile{stream, entry->writable};
    return index + 1;
  }
  return 0;
}

void hostImageFileClose(HostImageFile file) {
  OpenImageFile *entry = entryFor(file);
  if (!entry) return;
  // Nothing to report if truncating fails: the data is written either way.
  if (entry->writable) truncateAtPosition(entry->stream);
  std::fclose(entry->stream);
  *entry = OpenImageFile{};
}

uint32_t hostImageFilePosition(HostImageFile file) {
  OpenImageFile *entry = entryFor(file);
  if (!entry) return 0;
  off_t position = ftello(entry->stream);
  return position < 0 ? 0 : static_cast<uint32_t>(position);
}

void hostImageFileSeek(HostImageFile file, uint32_t offset) {
  OpenImageFile *entry = entryFor(file);
  if (entry) fseeko(entry->stream, static_cast<off_t>(offset), SEEK_SET);
}

// There is nobody to ask for a retry: a short read answers what arrived.
uint32_t hostImageFileRead(void *buffer, uint32_t elementSize, uint32_t count, HostImageFile file) {
  OpenImageFile *entry = entryFor(file);
  if (!entry || !buffer || elementSize == 0) return 0;
  size_t bytes = transferBytes(elementSize, count);
  return static_cast<uint32_t>(std::fread(buffer, 1, bytes, entry->stream) / elementSize);
}

// Flushed at once: data that only reached the stream's buffer could still
// fail to reach the file, and the close reports nothing.
uint32_t hostImageFileWrite(const void *buffer, uint32_t elementSize, uint32_t count, HostImageFile file) {
  OpenImageFile *entry = entryFor(file);
  if (!entry || !entry->writable || !buffer || elementSize == 0) return 0;
  size_t bytes = transferBytes(elementSize, count);
  size_t written = std::fwrite(buffer, 1, bytes, entry->stream);
  if (std::fflush(entry->stream) != 0) return 0;
  return static_cast<uint32_t>(written / elementSize);
}

// The data goes to the disk before the name moves, so that a crash leaves
// either the old file or the whole new one.
int32_t hostImageFileRename(const char *from, const char *to) {
  if (!from || !to) return 0;
  int descriptor = open(from, O_RDONLY);
  if (descriptor < 0) return 0;
  bool synced = fsync(descriptor) == 0;
  close(descriptor);
  return synced && std::rename(from, to) == 0 ? 1 : 0;
}
