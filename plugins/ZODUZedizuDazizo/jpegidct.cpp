// The accurate integer inverse DCT: 13 fractional bits in the constants,
// 2 extra bits kept between the column and the row pass, no rounding.
// Sums are 64-bit and products of the image's words are saturated to 32
// bits, so no input overflows.
#include <algorithm>
#include <limits>

#include "plugins/ZODUZedizuDazizo/jpegcore.h"

namespace jpeg {

namespace {

constexpr int32_t ConstBits = 13, PassBits = 2;

// The eight outputs of one 1-D pass over inputs d[0], d[step], ...
struct Butterfly {
  int64_t out[8];

  Butterfly(const int64_t *d, int32_t step) {
    int64_t z2 = d[2 * step], z3 = d[6 * step];
    int64_t z1 = (z2 + z3) * 4433;
    int64_t even2 = z1 - z3 * 15137, even3 = z1 + z2 * 6270;
    int64_t even0 = (d[0] + d[4 * step]) * (int64_t(1) << ConstBits);
    int64_t even1 = (d[0] - d[4 * step]) * (int64_t(1) << ConstBits);
    int64_t e10 = even0 + even3, e13 = even0 - even3, e11 = even1 + even2, e12 = even1 - even2;

    int64_t t0 = d[7 * step], t1 = d[5 * step], t2 = d[3 * step], t3 = d[step];
    int64_t z5 = (t0 + t1 + t2 + t3) * 9633;
    int64_t za = (t0 + t2) * -16069 + z5, zb = (t1 + t3) * -3196 + z5;
    int64_t o0 = t0 * 2446 - (t0 + t3) * 7373 + za;
    int64_t o1 = t1 * 16819 - (t1 + t2) * 20995 + zb;
    int64_t o2 = t2 * 4177 - t1 * 20995 + za;
    int64_t o3 = t3 * 4926 - t0 * 7373 + zb;

    out[0] = e10 + o3, out[7] = e10 - o3;
    out[1] = e11 + o2, out[6] = e11 - o2;
    out[2] = e12 + o1, out[5] = e12 - o1;
    out[3] = e13 + o0, out[4] = e13 - o0;
  }
};

int64_t dequantise(int32_t coefficient, int32_t quantiser) {
  int64_t p = int64_t(coefficient) * quantiser;
  return std::clamp<int64_t>(p, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

// A row output level-shifted and clamped to a sample.
int32_t sample(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value + 127, 0, 255)); }

}  // namespace

// A pass's shortcut where only the first input is non-zero gives what the
// full butterfly gives: every other product is zero and nothing is rounded.
void inverseDct(int32_t *block, const int32_t *quantisation) {
  int64_t in[BlockSize], work[BlockSize];
  // Coefficients of 16 bits and quantisers of 16 bits, as files hold them,
  // have products that need no saturating.
  uint32_t wide = 0;
  for (int32_t i = 0; i < BlockSize; i++)
    wide |= (static_cast<uint32_t>(block[i]) + 0x8000u) | static_cast<uint32_t>(quantisation[i]);
  if (wide < 0x10000u) {
    for (int32_t i = 0; i < BlockSize; i++) in[i] = block[i] * quantisation[i];
  } else {
    for (int32_t i = 0; i < BlockSize; i++) in[i] = dequantise(block[i], quantisation[i]);
  }
  // Only a DC term: both passes give 64 copies of it.
  int64_t ac = 0;
  for (int32_t i = 1; i < BlockSize; i++) ac |= in[i];
  if (ac == 0) {
    int32_t v = sample((in[0] * (int64_t(1) << (PassBits + ConstBits))) >> (ConstBits + PassBits + 3));
    for (int32_t i = 0; i < BlockSize; i++) block[i] = v;
    return;
  }
  for (int32_t c = 0; c < 8; c++) {
    if ((in[8 + c] | in[16 + c] | in[24 + c] | in[32 + c] | in[40 + c] | in[48 + c] | in[56 + c]) == 0) {
      int64_t dc = in[c] * (1 << PassBits);
      for (int32_t r = 0; r < 8; r++) work[r * 8 + c] = dc;
      continue;
    }
    Butterfly column(in + c, 8);
    for (int32_t r = 0; r < 8; r++) work[r * 8 + c] = column.out[r] >> (ConstBits - PassBits);
  }
  for (int32_t r = 0; r < 8; r++) {
    const int64_t *w = work + r * 8;
    int32_t *out = block + r * 8;
    if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
      int32_t v = sample((w[0] * (int64_t(1) << ConstBits)) >> (ConstBits + PassBits + 3));
      for (int32_t c = 0; c < 8; c++) out[c] = v;
      continue;
    }
    Butterfly row(w, 1);
    for (int32_t c = 0; c < 8; c++) out[c] = sample(row.out[c] >> (ConstBits + PassBits + 3));
  }
}

}  // namespace jpeg
