// Writing the heap as an image file under the current image name.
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

}  // namespace

void writeImage(uint32_t dataSize) {
  if (!hostCanWriteImage()) {
    primOk = 0;
    return;
  }
  std::string name(hostImageNameLength(), '\0');
  name.resize(hostImageNameRead(&name[0], static_cast<int32_t>(name.size())));
  HostImageFile file = name.empty() ? 0 : hostImageFileOpen(name.c_str(), "wb");
  if (file == 0) {
    primOk = 0;
    return;
  }
  bool ok = writeHeader(file, dataSize);
  if (ok) {
    hostImageFileSeek(file, ImageHeaderBytes);
    ok = hostImageFileWrite(bytePointer(heapBase), 1, dataSize, file) == dataSize;
  }
  if (!ok) primOk = 0;
  hostImageFileClose(file);
}
