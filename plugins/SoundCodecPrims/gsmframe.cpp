// The 33-byte frame: a 0xD signature nibble and the 260 parameter bits,
// most significant first.
#include "plugins/SoundCodecPrims/gsmparts.h"

namespace speech {

namespace {

constexpr uint8_t Signature = 0xD;
const int RatioBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};

// Visits every parameter of a frame (const or not) in stream order with its
// width.
template <typename F, typename Visit>
void eachField(F &f, Visit visit) {
  for (int i = 0; i < 8; i++) visit(f.larc[i], RatioBits[i]);
  for (int j = 0; j < 4; j++) {
    visit(f.nc[j], 7);
    visit(f.bc[j], 2);
    visit(f.mc[j], 2);
    visit(f.xmaxc[j], 6);
    for (int i = 0; i < Pulses; i++) visit(f.xmc[j][i], 3);
  }
}

}  // namespace

void packFrame(const Frame &frame, uint8_t *bytes) {
  uint32_t acc = Signature;
  int held = 4;
  eachField(frame, [&](int16_t value, int width) {
    acc = acc << width | (uint32_t(value) & ((1u << width) - 1));
    for (held += width; held >= 8; held -= 8) *bytes++ = uint8_t(acc >> (held - 8));
  });
}

bool unpackFrame(const uint8_t *bytes, Frame *frame) {
  if (bytes[0] >> 4 != Signature) return false;
  uint32_t acc = bytes[0] & 0xF;
  int held = 4;
  const uint8_t *next = bytes + 1;
  eachField(*frame, [&](int16_t &value, int width) {
    for (; held < width; held += 8) acc = acc << 8 | *next++;
    held -= width;
    value = int16_t((acc >> held) & ((1u << width) - 1));
  });
  return true;
}

}  // namespace speech
