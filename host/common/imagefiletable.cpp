/*
 * Maps handles 1 to 16 onto a fixed table of streams, with 0 meaning no file. A non-null stream is
 * what marks an entry as used, so imageFileAdd, imageFileEntry and imageFileRemove all depend on
 * it.
 */
#include "host/common/imagefiletable.h"

#include <cstring>

namespace {

constexpr uint32_t MaxImageFiles = 16;
OpenImageFile openFiles[MaxImageFiles];

}  // namespace

// On refusal *mode is left as it was. The match is exact, so "r" or "rb+" is refused.
bool imageFileMode(const char *text, ImageFileMode *mode) {
  static const struct {
    const char *text;
    ImageFileMode mode;
  } modes[] = {{"rb", ImageFileRead}, {"wb", ImageFileReplace}, {"xb", ImageFileCreateNew}};
  if (!text) return false;
  for (const auto &known : modes) {
    if (std::strcmp(text, known.text) != 0) continue;
    *mode = known.mode;
    return true;
  }
  return false;
}

bool imageFileTableHasRoom() {
  for (const OpenImageFile &entry : openFiles)
    if (!entry.stream) return true;
  return false;
}

// Takes the lowest free entry. The stream must not be null, or the entry would still count as
// free.
HostImageFile imageFileAdd(void *stream, bool writable) {
  for (uint32_t index = 0; index < MaxImageFiles; index++) {
    if (openFiles[index].stream) continue;
    openFiles[index] = OpenImageFile{stream, writable};
    return index + 1;
  }
  return 0;
}

OpenImageFile *imageFileEntry(HostImageFile file) {
  if (file == 0 || file > MaxImageFiles) return nullptr;
  OpenImageFile *entry = &openFiles[file - 1];
  return entry->stream ? entry : nullptr;
}

// Only empties the entry; the stream itself is not closed here. An unknown handle is ignored.
void imageFileRemove(HostImageFile file) {
  if (OpenImageFile *entry = imageFileEntry(file)) *entry = OpenImageFile{};
}

size_t imageTransferBytes(uint32_t elementSize, uint32_t count) {
  // Two 32-bit factors always fit 64 bits. 65536 * 65536 is 2^32, which gives 0 where size_t has
  // 32 bits.
  uint64_t bytes = static_cast<uint64_t>(elementSize) * count;
  return bytes > SIZE_MAX ? 0 : static_cast<size_t>(bytes);
}
