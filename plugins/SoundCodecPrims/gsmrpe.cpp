// Regular pulse excitation: the weighted prediction error of a subframe
// decimated by three onto the best of four grids, its thirteen pulses coded
// as three bits under a six-bit block maximum.
#include <algorithm>

#include "plugins/SoundCodecPrims/gsmarith.h"
#include "plugins/SoundCodecPrims/gsmparts.h"

namespace speech {

namespace {

// Reduces each 40-sample prediction error to a grid number, a block maximum and thirteen small
// codes, and rebuilds it. encodePulses filters, picks the grid and quantises, then runs the same
// inverse steps as decodePulses, so e returns holding what the decoder will get and both histories
// stay equal.
const int16_t Weights[11] = {-134, -374, 0, 2054, 5741, 8192, 5741, 2054, 0, -374, -134};
const int16_t InverseMantissa[8] = {29128, 26215, 23832, 21846, 20165, 18725, 17476, 16384};
const int16_t Mantissa[8] = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};

// e has five zero samples either side of its forty.
void weight(const int16_t *e, int16_t *x) {
  for (int k = 0; k < SubframeSamples; k++) {
    int32_t sum = 4096;
    for (int i = 0; i < 11; i++) sum += int32_t(e[k + i - 5]) * Weights[i];
    x[k] = saturate(asr(sum, 13));
  }
}

int16_t selectGrid(const int16_t *x) {
  int32_t best = 0;
  int16_t grid = 0;
  for (int m = 0; m < 4; m++) {
    int32_t energy = 0;
    for (int i = 0; i < Pulses; i++) {
      // The shift bounds each term by 8192 squared, so thirteen of them still fit 32 bits after
      // the doubling.
      int32_t t = x[m + 3 * i] >> 2;
      energy += t * t;
    }
    energy <<= 1;
    if (energy > best) {
      grid = int16_t(m);
      best = energy;
    }
  }
  return grid;
}

int16_t blockMaximumCode(const int16_t *xm) {
  int16_t xmax = 0;
  for (int i = 0; i < Pulses; i++) xmax = std::max(xmax, absW(xm[i]));
  int16_t exp = 0;
  int32_t t = xmax >> 9;
  bool reached = false;
  for (int i = 0; i < 6; i++) {
    reached |= t <= 0;
    t >>= 1;
    if (!reached) exp++;
  }
  // A maximum of 1000 takes one step, so exp is 1 and the code is 15 + 8 = 23; 32767 takes all six
  // and gives 63.
  return add(xmax >> (exp + 5), exp << 3);
}

void placeOnGrid(int16_t mc, const int16_t *xmp, int16_t *ep) {
  std::fill(ep, ep + SubframeSamples, int16_t(0));
  for (int i = 0; i < Pulses; i++) ep[mc + 3 * i] = xmp[i];
}

void inverseQuantise(const int16_t *xmc, int16_t mant, int16_t exp, int16_t *xmp) {
  int16_t factor = Mantissa[mant];
  int16_t shift = sub(6, exp);
  // An exp of 6 makes the shift 0, and shiftLeft by -1 then yields a rounding of 0.
  int16_t rounding = shiftLeft(1, sub(shift, 1));
  for (int i = 0; i < Pulses; i++) {
    int16_t t = int16_t((xmc[i] * 2 - 7) * 4096);
    xmp[i] = shiftRight(add(multR(factor, t), rounding), shift);
  }
}

}  // namespace

void exponentAndMantissa(int16_t xmaxc, int16_t *expOut, int16_t *mantOut) {
  int16_t exp = xmaxc > 15 ? int16_t((xmaxc >> 3) - 1) : 0;
  int16_t mant = int16_t(xmaxc - (exp << 3));
  if (mant == 0) {
    exp = -4;
    mant = 7;
  } else {
    // Small codes are shifted up, filling with ones, until the mantissa's top bit is set: code 5
    // becomes 11, so exp is -1 and mant 3.
    for (; mant <= 7; exp--) mant = int16_t(mant << 1 | 1);
    mant -= 8;
  }
  *expOut = exp;
  *mantOut = mant;
}

void encodePulses(int16_t *e, int16_t *xmaxc, int16_t *mc, int16_t xmc[Pulses]) {
  int16_t x[SubframeSamples], xm[Pulses], xmp[Pulses];
  weight(e, x);
  *mc = selectGrid(x);
  for (int i = 0; i < Pulses; i++) xm[i] = x[*mc + 3 * i];
  *xmaxc = blockMaximumCode(xm);
  int16_t exp, mant;
  exponentAndMantissa(*xmaxc, &exp, &mant);
  int shift = 6 - exp;
  for (int i = 0; i < Pulses; i++) {
    // With block code 23, exp is 1 and mant 7: a pulse of 1000 becomes 32000, then 16000, and
    // codes as 7, which inverseQuantise turns back into 896.
    int16_t t = mult(int16_t(xm[i] * (1 << shift)), InverseMantissa[mant]);
    xmc[i] = int16_t((t >> 12) + 4);
  }
  inverseQuantise(xmc, mant, exp, xmp);
  placeOnGrid(*mc, xmp, e);
}

void decodePulses(int16_t xmaxc, int16_t mc, const int16_t xmc[Pulses], int16_t *ep) {
  int16_t exp, mant, xmp[Pulses];
  exponentAndMantissa(xmaxc, &exp, &mant);
  inverseQuantise(xmc, mant, exp, xmp);
  placeOnGrid(mc, xmp, ep);
}

}  // namespace speech
