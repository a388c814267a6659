// The transform's arithmetic on checked data, in single precision. Within a
// level the butterflies are independent, so they run block by block with
// the twiddles of the level laid out contiguously; each butterfly does the
// same float operations in the same order whatever the loop order.
#include <utility>
#include <vector>

#include "plugins/DUVAzodur/fft.h"

namespace {

struct Twiddle {
  float c, s;
};

// cos and sin of 2 pi t / n for t in 0..n/2-1 from the quarter-wave sine
// table. Below n = 4 the table holds no cosine: the only angle is 0.
Twiddle twiddleAt(const FftData &d, int32_t t) {
  int32_t quarter = d.n >> 2;
  if (quarter == 0) return {1.0f, 0.0f};
  if (t < quarter) return {d.sine[quarter - t], d.sine[t]};
  return {-d.sine[t - quarter], d.sine[(d.n >> 1) - t]};
}

void butterflyRun(float *re, float *im, const float *c, const float *s, int32_t half) {
  float *reQ = re + half, *imQ = im + half;
  for (int32_t j = 0; j < half; j++) {
    float tr = c[j] * reQ[j] - s[j] * imQ[j];
    float ti = s[j] * reQ[j] + c[j] * imQ[j];
    reQ[j] = re[j] - tr;
    imQ[j] = im[j] - ti;
    re[j] = re[j] + tr;
    im[j] = im[j] + ti;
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
  for (int32_t level = 1; level <= d.nu; level++) {
    int32_t span = int32_t(1) << level, half = span / 2, step = d.n / span;
    for (int32_t j = 0; j < half; j++) {
      Twiddle w = twiddleAt(d, step * j);
      c[j] = w.c;
      s[j] = forward ? w.s : -w.s;
    }
    for (int32_t block = 0; block < d.n; block += span)
      butterflyRun(d.real + block, d.imag + block, c.data(), s.data(), half);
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
