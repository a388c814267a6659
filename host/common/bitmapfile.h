// A dropped picture as a bitmap file: the 14-byte file header before a
// packed device-independent bitmap (info header, colour table, pixels),
// with every size the other program gave checked first.
#ifndef PLOVEX_BITMAPFILE_H
#define PLOVEX_BITMAPFILE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The file for a packed bitmap of size bytes; false when its header is not
// one the system writes or its colour table or pixels run past size.
bool bitmapFileFromPackedBitmap(const uint8_t *packed, size_t size, std::vector<uint8_t> *file);

// The pixel size of a picture of those bounds, false unless both sides are
// positive and at most MaxPictureSide.
constexpr int32_t MaxPictureSide = 8192;
bool pictureBitmapSize(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t *width, int32_t *height);

#endif
