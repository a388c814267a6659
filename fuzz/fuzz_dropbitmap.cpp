// A packed bitmap another program dropped on the window, as arbitrary
// bytes: the bitmap file made of it must stay inside the data (ASan
// watches), be the data behind a 14-byte header whose pixel offset lies
// inside the file, and a picture's bounds must give a size within limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/common/bitmapfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of exactly the input's size, so that any read past it is seen.
  std::vector<uint8_t> packed(data, data + size);
  std::vector<uint8_t> file;
  if (bitmapFileFromPackedBitmap(packed.data(), packed.size(), &file)) {
    uint32_t pixelsAt = file[10] | file[11] << 8 | file[12] << 16 | uint32_t(file[13]) << 24;
    if (file.size() != size + 14 || pixelsAt >= file.size() || std::memcmp(file.data() + 14, data, size) != 0)
      std::abort();
  }
  if (size >= 16) {
    int32_t bounds[4], width = 0, height = 0;
    std::memcpy(bounds, data, sizeof bounds);
    if (pictureBitmapSize(bounds[0], bounds[1], bounds[2], bounds[3], &width, &height) &&
        (width <= 0 || height <= 0 || width > MaxPictureSide || height > MaxPictureSide))
      std::abort();
  }
  return 0;
}
