// The transform's arithmetic on checked data, in single precision. Within a
// level the butterflies are independent, so they run block by block with
// the twiddles of the level laid out contiguously; each butterfly does the
// same float operations in the same order whatever the loop order.
#include <memory>
#include <utility>

#include "plugins/DUVAzodur/fft.h"
#include "plugins/floatwords.h"

namespace {

struct Twiddle {
  float c, s;
};

// One butterfly, in the defined order: the reads and writes also hold when
// the real and imaginary parts are one object.
inline void butterfly(float &rp, float &ip, float &rq, float &iq, Twiddle w) {
  float tr = w.c * rq - w.s * iq;
  float ti = w.s * rq + w.c * iq;
  rq = rp - tr;
  iq = ip - ti;
  rp = rp + tr;
  ip = ip + ti;
}

// One block's butterflies: the lower halves re, im and the upper halves
// reQ, imQ. The restrict form lets the loop vectorise; it is used only when
// the real and imaginary parts are different objects.
WIDE_FLOAT_LOOPS void butterfliesApart(float *__restrict re, float *__restrict reQ, float *__restrict im,
                                       float *__restrict imQ, const float *__restrict c, const float *__restrict s,
                                       int32_t half) {
  for (int32_t j = 0; j < half; j++) butterfly(re[j], im[j], reQ[j], imQ[j], {c[j], s[j]});
}

// Levels l and l + 1 in one pass over a block of 4h points, h = 2^(l-1):
// the points j, j+h, j+2h and j+3h take level l's two butterflies (twiddle
// j) and then level l+1's two (twiddles j and j+h), each the operations it
// takes level by level, on the values it has there.
// The quarters of a block apart, so the loop vectorises.
struct Quarters {
  float *__restrict q0, *__restrict q1, *__restrict q2, *__restrict q3;
};

WIDE_FLOAT_LOOPS void twoLevelsApart(Quarters re, Quarters im, const float *__restrict c, const float *__restrict s,
                                     const float *__restrict c2, const float *__restrict s2,
                                     const float *__restrict c2h, const float *__restrict s2h, int32_t h) {
  for (int32_t j = 0; j < h; j++) {
    float r0 = re.q0[j], r1 = re.q1[j], r2 = re.q2[j], r3 = re.q3[j];
    float i0 = im.q0[j], i1 = im.q1[j], i2 = im.q2[j], i3 = im.q3[j];
    butterfly(r0, i0, r1, i1, {c[j], s[j]});
    butterfly(r2, i2, r3, i3, {c[j], s[j]});
    butterfly(r0, i0, r2, i2, {c2[j], s2[j]});
    butterfly(r1, i1, r3, i3, {c2h[j], s2h[j]});
    re.q0[j] = r0, re.q1[j] = r1, re.q2[j] = r2, re.q3[j] = r3;
    im.q0[j] = i0, im.q1[j] = i1, im.q2[j] = i2, im.q3[j] = i3;
  }
}

void butterfliesShared(float *re, float *reQ, float *im, float *imQ, const float *c, const float *s, int32_t half) {
  for (int32_t j = 0; j < half; j++) butterfly(re[j], im[j], reQ[j], imQ[j], {c[j], s[j]});
}

// The first three levels touch only their own run of eight points, so they
// run run by run, the twelve butterflies written out: every butterfly is
// the same operations on the same values as level by level, and the loop
// over runs vectorises across runs.
constexpr int32_t FusedLevels = 3, FusedRun = 1 << FusedLevels;
// The twiddle of level l, index j, at 2^(l-1) + j.
using Twiddles = Twiddle[FusedRun];

WIDE_FLOAT_LOOPS void firstLevelsApart(float *__restrict re, float *__restrict im, const Twiddle *__restrict w,
                                       int32_t runs) {
  const Twiddle w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4], w5 = w[5], w6 = w[6], w7 = w[7];
  for (int32_t run = 0; run < runs; run++) {
    float *x = re + FusedRun * run, *y = im + FusedRun * run;
    float r0 = x[0], r1 = x[1], r2 = x[2], r3 = x[3], r4 = x[4], r5 = x[5], r6 = x[6], r7 = x[7];
    float i0 = y[0], i1 = y[1], i2 = y[2], i3 = y[3], i4 = y[4], i5 = y[5], i6 = y[6], i7 = y[7];
    butterfly(r0, i0, r1, i1, w1), butterfly(r2, i2, r3, i3, w1), butterfly(r4, i4, r5, i5, w1);
    butterfly(r6, i6, r7, i7, w1);
    butterfly(r0, i0, r2, i2, w2), butterfly(r4, i4, r6, i6, w2), butterfly(r1, i1, r3, i3, w3);
    butterfly(r5, i5, r7, i7, w3);
    butterfly(r0, i0, r4, i4, w4), butterfly(r1, i1, r5, i5, w5), butterfly(r2, i2, r6, i6, w6);
    butterfly(r3, i3, r7, i7, w7);
    x[0] = r0, x[1] = r1, x[2] = r2, x[3] = r3, x[4] = r4, x[5] = r5, x[6] = r6, x[7] = r7;
    y[0] = i0, y[1] = i1, y[2] = i2, y[3] = i3, y[4] = i4, y[5] = i5, y[6] = i6, y[7] = i7;
  }
}

// The bit reversal done as the first three levels read their points. With
// M = n/8, the run of eight points at 8r after the reversal holds the points
// reversed3(k) * M + reversed(r) before it, for k = 0..7; the eight runs whose
// reversed(r) are the columns c .. c+7 (c a multiple of 8) therefore come from
// eight rows of eight neighbours, and go to the eight rows of the columns
// c' = 8 * reversed(c / 8), the partner group, from which the partner's come.
// Each pair of groups is read whole before either is written. The turning
// of each group into runs costs about what the exchanges do while both parts
// stay in the cache; it pays from the size where they no longer do.
constexpr uint8_t Reversed3[FusedRun] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int32_t ReversedRunsFromBits = 12;
using Lanes = float[FusedRun][FusedRun];

// Point k of the run that column j feeds, at [k][j].
void readGroup(const float *x, int32_t rowLength, int32_t column, Lanes &lanes) {
  for (int32_t k = 0; k < FusedRun; k++) {
    const float *row = x + Reversed3[k] * rowLength + column;
    for (int32_t j = 0; j < FusedRun; j++) lanes[k][j] = row[j];
  }
}

// The run column j fed goes to row reversed3(j) of the partner's columns.
void writeGroup(float *x, int32_t rowLength, int32_t column, const Lanes &lanes) {
  for (int32_t j = 0; j < FusedRun; j++) {
    float *run = x + Reversed3[j] * rowLength + column;
    for (int32_t k = 0; k < FusedRun; k++) run[k] = lanes[k][j];
  }
}

// The twelve butterflies of the first levels, eight runs side by side. They
// are written out here as in firstLevelsApart: through a shared helper on
// small arrays neither loop vectorises as well (a third slower).
WIDE_FLOAT_LOOPS void runsSideBySide(Lanes &re, Lanes &im, const Twiddle *w) {
  const Twiddle w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4], w5 = w[5], w6 = w[6], w7 = w[7];
  for (int32_t j = 0; j < FusedRun; j++) {
    float r0 = re[0][j], r1 = re[1][j], r2 = re[2][j], r3 = re[3][j], r4 = re[4][j], r5 = re[5][j], r6 = re[6][j],
          r7 = re[7][j];
    float i0 = im[0][j], i1 = im[1][j], i2 = im[2][j], i3 = im[3][j], i4 = im[4][j], i5 = im[5][j], i6 = im[6][j],
          i7 = im[7][j];
    butterfly(r0, i0, r1, i1, w1), butterfly(r2, i2, r3, i3, w1), butterfly(r4, i4, r5, i5, w1);
    butterfly(r6, i6, r7, i7, w1);
    butterfly(r0, i0, r2, i2, w2), butterfly(r4, i4, r6, i6, w2), butterfly(r1, i1, r3, i3, w3);
    butterfly(r5, i5, r7, i7, w3);
    butterfly(r0, i0, r4, i4, w4), butterfly(r1, i1, r5, i5, w5), butterfly(r2, i2, r6, i6, w6);
    butterfly(r3, i3, r7, i7, w7);
    re[0][j] = r0, re[1][j] = r1, re[2][j] = r2, re[3][j] = r3, re[4][j] = r4, re[5][j] = r5, re[6][j] = r6;
    re[7][j] = r7;
    im[0][j] = i0, im[1][j] = i1, im[2][j] = i2, im[3][j] = i3, im[4][j] = i4, im[5][j] = i5, im[6][j] = i6;
    im[7][j] = i7;
  }
}

void reversedFirstLevels(const FftData &d, const Twiddle *w) {
  int32_t rowLength = d.n / FusedRun, groupBits = d.nu - 2 * FusedLevels;
  for (uint32_t g = 0; g < uint32_t(1) << groupBits; g++) {
    uint32_t partner = fftReversed(g, groupBits);
    if (g > partner) continue;
    int32_t column = int32_t(g) * FusedRun, partnerColumn = int32_t(partner) * FusedRun;
    Lanes re, im, partnerRe, partnerIm;
    readGroup(d.real, rowLength, column, re);
    readGroup(d.imag, rowLength, column, im);
    if (g != partner) {
      readGroup(d.real, rowLength, partnerColumn, partnerRe);
      readGroup(d.imag, rowLength, partnerColumn, partnerIm);
    }
    runsSideBySide(re, im, w);
    writeGroup(d.real, rowLength, partnerColumn, re);
    writeGroup(d.imag, rowLength, partnerColumn, im);
    if (g == partner) continue;
    runsSideBySide(partnerRe, partnerIm, w);
    writeGroup(d.real, rowLength, column, partnerRe);
    writeGroup(d.imag, rowLength, column, partnerIm);
  }
}

// Every level's twiddles in one table laid out by level: level l's 2^(l-1)
// from index 2^(l-1) on, cos in c and sin in s. The last level's are cos and
// sin of 2 pi t / n for t in 0..n/2-1, in two runs of the sine table; each
// level below takes every other one of the level above.
void levelTwiddles(const FftData &d, bool forward, float *c, float *s) {
  int32_t half = d.n >> 1, quarter = d.n >> 2;
  float *lastC = c + half, *lastS = s + half;
  if (quarter == 0) {
    lastC[0] = 1.0f, lastS[0] = 0.0f;
  } else {
    for (int32_t t = 0; t < quarter; t++) lastC[t] = d.sine[quarter - t], lastS[t] = d.sine[t];
    for (int32_t t = quarter; t < half; t++) lastC[t] = -d.sine[t - quarter], lastS[t] = d.sine[half - t];
  }
  if (!forward)
    for (int32_t t = 0; t < half; t++) lastS[t] = -lastS[t];
  for (int32_t h = half >> 1; h >= 1; h >>= 1)
    for (int32_t j = 0; j < h; j++) c[h + j] = c[2 * h + 2 * j], s[h + j] = s[2 * h + 2 * j];
}

}  // namespace

bool fftFieldsAgree(const FftData &d) {
  if (d.nu < 0 || d.nu > 30 || d.n != int32_t(1) << d.nu) return false;
  if (!d.sine || !d.swaps || !d.real || !d.imag) return false;
  if (d.swapCount % 2 != 0) return false;
  for (int32_t i = 0; i < d.swapCount; i++)
    if (d.swaps[i] < 1 || d.swaps[i] > static_cast<uint32_t>(d.n)) return false;
  return true;
}

namespace {

// Levels from `level` on, after the first ones: two at a time while both
// parts are apart, else one.
void laterLevels(const FftData &d, const float *c, const float *s, int32_t level, bool apart) {
  int32_t l = level;
  while (l <= d.nu) {
    int32_t half = int32_t(1) << (l - 1);
    const float *lc = c + half, *ls = s + half;
    if (apart && l < d.nu) {
      for (int32_t block = 0; block < d.n; block += 4 * half) {
        float *re = d.real + block, *im = d.imag + block;
        twoLevelsApart({re, re + half, re + 2 * half, re + 3 * half}, {im, im + half, im + 2 * half, im + 3 * half},
                       lc, ls, lc + half, ls + half, lc + 2 * half, ls + 2 * half, half);
      }
      l += 2;
      continue;
    }
    for (int32_t block = 0; block < d.n; block += 2 * half) {
      float *re = d.real + block, *im = d.imag + block;
      if (apart) butterfliesApart(re, re + half, im, im + half, lc, ls, half);
      else butterfliesShared(re, re + half, im, im + half, lc, ls, half);
    }
    l++;
  }
}

bool partsApart(const FftData &d) { return d.real + d.n <= d.imag || d.imag + d.n <= d.real; }

// The first levels' seven twiddles at [2^(l-1) + j].
void firstTwiddles(const float *c, const float *s, Twiddles &first) {
  for (int32_t k = 1; k < FusedRun; k++) first[k] = {c[k], s[k]};
}

}  // namespace

void fftButterflies(const FftData &d, bool forward) {
  if (d.nu == 0) return;
  std::unique_ptr<float[]> table(new float[2 * d.n]);
  float *c = table.get(), *s = c + d.n;
  levelTwiddles(d, forward, c, s);
  bool apart = partsApart(d);
  if (!apart || d.nu < FusedLevels) return laterLevels(d, c, s, 1, apart);
  Twiddles first;
  firstTwiddles(c, s, first);
  firstLevelsApart(d.real, d.imag, first, d.n / FusedRun);
  laterLevels(d, c, s, FusedLevels + 1, apart);
}

void fftPermuteAndButterflies(const FftData &d, bool forward) {
  if (d.nu < ReversedRunsFromBits || !partsApart(d) || !fftIsBitReversal(d)) {
    fftPermute(d);
    return fftButterflies(d, forward);
  }
  std::unique_ptr<float[]> table(new float[2 * d.n]);
  float *c = table.get(), *s = c + d.n;
  levelTwiddles(d, forward, c, s);
  Twiddles first;
  firstTwiddles(c, s, first);
  reversedFirstLevels(d, first);
  laterLevels(d, c, s, FusedLevels + 1, true);
}

void fftScale(const FftData &d) {
  if (d.n < 2) return;
  float k = 1.0f / static_cast<float>(d.n);
  for (int32_t i = 0; i < d.n; i++) {
    d.real[i] *= k;
    d.imag[i] *= k;
  }
}
