// Bitmap files from packed bitmaps.
#include "host/common/bitmapfile.h"

namespace {

// Built byte by byte, so the value is read as little-endian on any host and p needs no alignment.
uint32_t word32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t word16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put32(std::vector<uint8_t> *out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

constexpr uint32_t CoreHeaderSize = 12, InfoHeaderSize = 40, FileHeaderSize = 14;
constexpr uint32_t BitFields = 3;

// Bytes of the colour table after the info header; the core header's
// entries are 3 bytes, the others' 4.
bool colourTableBytes(const uint8_t *packed, uint32_t headerSize, uint64_t *bytes) {
  if (headerSize == CoreHeaderSize) {
    // Three bytes an entry: 8 bits a pixel give 3 << 8 = 768.
    uint16_t bits = word16(packed + 10);
    *bytes = bits <= 8 ? 3ull << bits : 0;
    return true;
  }
  uint16_t bits = word16(packed + 14);
  uint32_t compression = word32(packed + 16), used = word32(packed + 32);
  if (used > 256 && bits <= 8) return false;
  // A zero count means the full table for the depth: 8 bits give 256 entries, 1024 bytes. The
  // 64-bit sum keeps a huge count from wrapping. Behind a 40-byte header, bit fields add three
  // 4-byte masks.
  uint64_t entries = used ? used : (bits <= 8 ? 1ull << bits : 0);
  *bytes = entries * 4 + (compression == BitFields && headerSize == InfoHeaderSize ? 12 : 0);
  return true;
}

}  // namespace

bool bitmapFileFromPackedBitmap(const uint8_t *packed, size_t size, std::vector<uint8_t> *file) {
  if (!packed || size < 4) return false;
  uint32_t headerSize = word32(packed);
  bool known = headerSize == CoreHeaderSize || headerSize == InfoHeaderSize || headerSize == 108 || headerSize == 124;
  uint64_t table = 0;
  // The length test must come before colourTableBytes, which reads as far as byte 35 of the longer
  // headers.
  if (!known || size < headerSize || !colourTableBytes(packed, headerSize, &table)) return false;
  uint64_t pixelsAt = uint64_t(headerSize) + table;
  // At least one byte must follow the table, and the finished file's size must fit in 31 bits. A
  // refusal leaves *file untouched.
  if (pixelsAt >= size || size > 0x7FFFFFFFu - FileHeaderSize) return false;
  file->clear();
  file->push_back('B');
  file->push_back('M');
  put32(file, static_cast<uint32_t>(size + FileHeaderSize));
  put32(file, 0);  // the two reserved words
  // With a 40-byte header and 256 four-byte entries this is 14 + 40 + 1024 = 1078.
  put32(file, static_cast<uint32_t>(FileHeaderSize + pixelsAt));
  file->insert(file->end(), packed, packed + size);
  return true;
}

bool pictureBitmapSize(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t *width, int32_t *height) {
  // Widened first, since the difference of two 32-bit bounds can overflow 32 bits.
  int64_t w = int64_t(right) - left, h = int64_t(bottom) - top;
  if (w <= 0 || h <= 0 || w > MaxPictureSide || h > MaxPictureSide) return false;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}
