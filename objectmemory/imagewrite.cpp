// Writing the heap as an image file under the current image name. The file
// is written beside the image under a temporary name and takes the image's
// name only once every byte is in it, so a failed write leaves the old image
// as it was.
#include <string>

#include "interpreter/interpreter.h"
#include "objectmemory/objectmemory.h"

namespace {

bool writeHeader(HostImageFile file, uint32_t dataSize) {
  const uint32_t header[16] = {
      ImageFormatVersion, ImageHeaderBytes, dataSize, heapBase, specialObjects, hashSeed,
      hostScreenSize(),   savedFullScreen,  extraMemory};
  bool ok = true;
  hostImageFileSeek(file, 0);
  for (uint32_t word : header)
    if (hostImageFileWrite(&word, 4, 1, file) != 1) ok = false;
  return ok;
}

bool writeData(HostImageFile file, uint32_t dataSize) {
  if (!writeHeader(file, dataSize)) return false;
  hostImageFileSeek(file, ImageHeaderBytes);
  return hostImageFileWrite(bytePointer(heapBase), 1, dataSize, file) == dataSize;
}

std::string currentImageName() {
  int32_t length = hostImageNameLength();
  std::string name(static_cast<size_t>(length > 0 ? length : 0), '\0');
  int32_t read = hostImageNameRead(&name[0], static_cast<int32_t>(name.size()));
  name.resize(static_cast<size_t>(read > 0 ? read : 0));
  return name;
}

constexpr int TemporaryNameAttempts = 16;

// A fresh file under the first free name of NAME.tmp, NAME.1.tmp, ...: a
// name already there, a link someone planted included, is never written.
HostImageFile createTemporary(const std::string &name, std::string *temporary) {
  for (int attempt = 0; attempt < TemporaryNameAttempts; attempt++) {
    *temporary = attempt == 0 ? name + ".tmp" : name + "." + std::to_string(attempt) + ".tmp";
    HostImageFile file = hostImageFileOpen(temporary->c_str(), "xb");
    if (file != 0) return file;
  }
  return 0;
}

}  // namespace

void writeImage(uint32_t dataSize) {
  if (!hostCanWriteImage()) {
    primOk = 0;
    return;
  }
  std::string name = currentImageName();
  std::string temporary;
  HostImageFile file = name.empty() ? 0 : createTemporary(name, &temporary);
  if (file == 0) {
    primOk = 0;
    return;
  }
  bool ok = writeData(file, dataSize);
  hostImageFileClose(file);
  if (ok) ok = hostImageFileRename(temporary.c_str(), name.c_str()) != 0;
  if (!ok) {
    hostImageFileRemove(temporary.c_str());  // the disk may be what ran out
    primOk = 0;
  }
}
