// The FFT module: the inner loops of an in-place radix-2 transform of an
// FFT object the image builds (its size, sine table, swap table and the
// real and imaginary parts). Nothing is kept between calls.
#ifndef PLOVEX_FFT_H
#define PLOVEX_FFT_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *fftProxy;

int32_t fftSetInterpreter(const InterpreterProxy *proxy);
const char *fftModuleName();

// An FFT object's fields, checked to agree with one another.
struct FftData {
  int32_t nu = 0, n = 0;
  const float *sine = nullptr;  // n/4 + 1 elements: sin(2 pi k / n)
  const uint32_t *swaps = nullptr;
  int32_t swapCount = 0;  // even: pairs of 1-based indices
  float *real = nullptr, *imag = nullptr;
};

// Whether the size and the swap table agree: 2^nu = n with nu in 0..30, and
// an even table whose indices all lie in 1..n. Every swap is checked before
// the first moves, so a bad pair leaves the data as they were.
bool fftFieldsAgree(const FftData &d);
// Whether the table is exactly the bit reversal's pairs (i, reversed i), for
// every i below its reversal in rising order, as the image makes it.
bool fftIsBitReversal(const FftData &d);
// The low `bits` bits of i in reverse order; bits in 0..30.
uint32_t fftReversed(uint32_t i, int32_t bits);
void fftPermute(const FftData &d);
void fftButterflies(const FftData &d, bool forward);
// The permutation and then the butterflies: for the bit reversal's table,
// the permutation is done as the first levels read their points.
void fftPermuteAndButterflies(const FftData &d, bool forward);
void fftScale(const FftData &d);

void primitiveFFTPermuteData();
void primitiveFFTTransformData();
void primitiveFFTScaleData();

#endif
