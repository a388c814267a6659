// CRC-32 with the reflected polynomial 0xEDB88320: folded by carry-less
// multiplication where the processor has it (crcfold.cpp), else and for the
// tail sixteen bytes a step through sixteen tables (each one byte further
// along the division).
#include <cstring>

#include "plugins/DivOdizod/zip.h"
#include "plugins/DivOdizod/zipfields.h"

namespace {

struct CrcTables {
  uint32_t t[16][256];

  CrcTables() {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; n++)
      for (int k = 1; k < 16; k++) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
  }
};

const CrcTables crc;

uint32_t littleEndianWord(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint32_t updateCrc32(uint32_t c, const uint8_t *bytes, uint64_t count) {
  if (count >= 64 && crcFoldAvailable()) {
    uint64_t folded = count & ~uint64_t(15);
    c = foldCrc32(c, bytes, folded);
    bytes += folded;
    count -= folded;
  }
  const auto &t = crc.t;
  for (; count >= 16; count -= 16, bytes += 16) {
    uint32_t a = littleEndianWord(bytes) ^ c, b = littleEndianWord(bytes + 4);
    uint32_t d = littleEndianWord(bytes + 8), e = littleEndianWord(bytes + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
        t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
        t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
  }
  for (; count > 0; count--) c = t[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
  return c;
}

// anything oldCrc start stop bytes: the crc updated by bytes start..stop
// (one-based, inclusive).
void primitiveUpdateGZipCrc32() {
  StackArguments args(4);
  uint32_t old = zipProxy->unsigned32ValueOf(args.at(1));
  if (zipProxy->primFailed()) return;
  int32_t start = args.integer(2), stop = args.integer(3);
  ByteArea bytes = args.bytes(4);
  if (!args.ok() || start < 1 || stop < start || bytes.size < stop) return zipProxy->primFail();
  uint32_t c = updateCrc32(old, bytes.bytes + start - 1, static_cast<uint64_t>(stop - start + 1));
  args.answer(zipProxy->unsigned32ObjectFor(c));
}
