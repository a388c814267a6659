/*
 * Turns image strings into bounded C paths: filePathFrom checks the object's format and length,
 * then filePathFromBytes checks and copies the bytes.
 */
#include "plugins/FilePlugin/filepaths.h"

#include <cstring>

#include "plugins/FilePlugin/filemodule.h"

bool filePathFromBytes(const char *bytes, uint32_t length, FilePath *path) {
  // One place is kept for the terminator, so 259 bytes fit and 260 do not. An empty name passes,
  // even with a null pointer.
  if (length >= FilePathCapacity || (length && !bytes)) return false;
  if (length && std::memchr(bytes, 0, length)) return false;
  if (length) std::memcpy(path->text, bytes, length);
  path->text[length] = 0;
  path->length = length;
  return true;
}

bool filePathFrom(ProxyOop name, FilePath *path) {
  const InterpreterProxy &p = *fileProxy;
  if (!p.isWordOrByteFormat(name) || p.isWordFormat(name)) return false;
  int32_t length = p.slotCountOf(name);
  if (p.primFailed() || length < 0) return false;
  const char *bytes = static_cast<const char *>(p.indexedFieldsPointerOf(name));
  return filePathFromBytes(bytes, static_cast<uint32_t>(length), path);
}
