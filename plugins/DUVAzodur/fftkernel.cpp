// The transform's arithmetic on checked data, in single precision. Within a
// level the butterflies are independent, so they run block by block with
// the twiddles of the level laid out contiguously; each butterfly does the
// same float operations in the same order whatever the loop order.
#include <algorithm>
#include <utility>
#include <vector>

#include "plugins/DUVAzodur/fft.h"
#include "plugins/floatwords.h"

namespace {

struct Twiddle {
  float c, s;
};

// cos and sin of 2 pi t / n for t in 0..n/2-1 from the quarter-wave sine
// table. Below n = 4 the table holds no cosine: the only angle is 0.
// The inverse turns the other way.
Twiddle twiddleOf(const FftData &d, int32_t t, bool forward) {
  int32_t quarter = d.n >> 2;
  Twiddle w = quarter == 0  ? Twiddle{1.0f, 0.0f}
              : t < quarter ? Twiddle{d.sine[quarter - t], d.sine[t]}
                            : Twiddle{-d.sine[t - quarter], d.sine[(d.n >> 1) - t]};
  return {w.c, forward ? w.s : -w.s};
}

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

void butterfliesShared(float *re, float *reQ, float *im, float *imQ, const float *c, const float *s, int32_t half) {
  for (int32_t j = 0; j < half; j++) butterfly(re[j], im[j], reQ[j], imQ[j], {c[j], s[j]});
}

// The first levels touch only their own run of 2^FusedLevels points, so
// they run run by run, eight runs side by side: every butterfly is the same
// operations on the same values as level by level.
constexpr int32_t FusedLevels = 3, FusedRun = 1 << FusedLevels;
// The twiddle of level l, index j, at 2^(l-1) + j.
using Twiddles = Twiddle[FusedRun];


// Lanes runs of points side by side: point k of run r at [k][r], so that
// each butterfly is one loop over the runs.
constexpr int32_t Lanes = 8;

WIDE_FLOAT_LOOPS void lanesOfRuns(float (*re)[Lanes], float (*im)[Lanes], const Twiddles &w) {
  for (int32_t half = 1; half < FusedRun; half *= 2)
    for (int32_t j = 0; j < half; j++)
      for (int32_t p = j; p < FusedRun; p += 2 * half) {
        const Twiddle t = w[half + j];
        for (int32_t r = 0; r < Lanes; r++) butterfly(re[p][r], im[p][r], re[p + half][r], im[p + half][r], t);
      }
}

void firstLevels(const FftData &d, const Twiddles &w) {
  int32_t block = 0;
  for (; block + FusedRun * Lanes <= d.n; block += FusedRun * Lanes) {
    float re[FusedRun][Lanes], im[FusedRun][Lanes];
    for (int32_t r = 0; r < Lanes; r++)
      for (int32_t k = 0; k < FusedRun; k++) {
        re[k][r] = d.real[block + FusedRun * r + k];
        im[k][r] = d.imag[block + FusedRun * r + k];
      }
    lanesOfRuns(re, im, w);
    for (int32_t r = 0; r < Lanes; r++)
      for (int32_t k = 0; k < FusedRun; k++) {
        d.real[block + FusedRun * r + k] = re[k][r];
        d.imag[block + FusedRun * r + k] = im[k][r];
      }
  }
  for (; block < d.n; block += FusedRun) {
    float re[FusedRun], im[FusedRun];
    std::copy(d.real + block, d.real + block + FusedRun, re);
    std::copy(d.imag + block, d.imag + block + FusedRun, im);
    for (int32_t half = 1; half < FusedRun; half *= 2)
      for (int32_t j = 0; j < half; j++)
        for (int32_t p = j; p < FusedRun; p += 2 * half) butterfly(re[p], im[p], re[p + half], im[p + half], w[half + j]);
    std::copy(re, re + FusedRun, d.real + block);
    std::copy(im, im + FusedRun, d.imag + block);
  }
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

void fftPermute(const FftData &d) {
  for (int32_t i = 0; i + 1 < d.swapCount; i += 2) {
    uint32_t a = d.swaps[i] - 1, b = d.swaps[i + 1] - 1;
    std::swap(d.real[a], d.real[b]);
    std::swap(d.imag[a], d.imag[b]);
  }
}

void fftButterflies(const FftData &d, bool forward) {
  std::vector<float> c(d.n / 2 + 1), s(d.n / 2 + 1);
  bool apart = d.real + d.n <= d.imag || d.imag + d.n <= d.real;
  int32_t level = 1;
  if (apart && d.nu >= FusedLevels) {
    Twiddles first;
    for (int32_t l = 1; l <= FusedLevels; l++) {
      int32_t half = int32_t(1) << (l - 1);
      for (int32_t j = 0; j < half; j++) first[half + j] = twiddleOf(d, (d.n >> l) * j, forward);
    }
    firstLevels(d, first);
    level = FusedLevels + 1;
  }
  for (; level <= d.nu; level++) {
    int32_t span = int32_t(1) << level, half = span / 2, step = d.n / span;
    for (int32_t j = 0; j < half; j++) {
      Twiddle w = twiddleOf(d, step * j, forward);
      c[j] = w.c;
      s[j] = w.s;
    }
    for (int32_t block = 0; block < d.n; block += span) {
      float *re = d.real + block, *im = d.imag + block;
      if (apart) butterfliesApart(re, re + half, im, im + half, c.data(), s.data(), half);
      else butterfliesShared(re, re + half, im, im + half, c.data(), s.data(), half);
    }
  }
}

void fftScale(const FftData &d) {
  if (d.n < 2) return;
  float k = 1.0f / static_cast<float>(d.n);
  for (int32_t i = 0; i < d.n; i++) {
    d.real[i] *= k;
    d.imag[i] *= k;
  }
}
