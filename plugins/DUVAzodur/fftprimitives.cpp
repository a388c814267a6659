// The FFT primitives: the receiver's fields are read and checked whole
// before anything moves, so a failure leaves the data as they were.
#include "plugins/DUVAzodur/fft.h"

const InterpreterProxy *fftProxy;

namespace {

const InterpreterProxy &vm() { return *fftProxy; }

// A word object's elements and their count, or null.
template <typename T>
T *wordsField(ProxyOop fft, int32_t index, int32_t *count) {
  ProxyOop field = vm().fieldAt(index, fft);
  if (vm().primFailed() || !vm().isWordFormat(field)) return nullptr;
  *count = vm().slotCountOf(field);
  return static_cast<T *>(vm().indexedFieldsPointerOf(field));
}

bool load(ProxyOop fft, FftData *d) {
  if (vm().isSmallInt(fft) || !vm().isPointerFormat(fft) || vm().slotCountOf(fft) <= 5) return false;
  d->nu = vm().fieldSmallIntOf(0, fft);
  d->n = vm().fieldSmallIntOf(1, fft);
  if (vm().primFailed()) return false;
  int32_t sineCount = 0, realCount = 0, imagCount = 0;
  d->sine = wordsField<const float>(fft, 2, &sineCount);
  d->swaps = wordsField<const uint32_t>(fft, 3, &d->swapCount);
  d->real = wordsField<float>(fft, 4, &realCount);
  d->imag = wordsField<float>(fft, 5, &imagCount);
  if (vm().primFailed() || !fftFieldsAgree(*d)) return false;
  return sineCount == (d->n >> 2) + 1 && realCount == d->n && imagCount == d->n;
}

// Loads the receiver under the arguments, or fails.
bool loaded(int32_t argumentCount, FftData *d) {
  if (vm().currentArgCount() == argumentCount && load(vm().stackAt(argumentCount), d)) return true;
  vm().primFail();
  return false;
}

}  // namespace

void primitiveFFTPermuteData() {
  FftData d;
  if (!loaded(0, &d)) return;
  fftPermute(d);
}

void primitiveFFTScaleData() {
  FftData d;
  if (!loaded(0, &d)) return;
  fftScale(d);
}

void primitiveFFTTransformData() {
  FftData d;
  if (!loaded(1, &d)) return;
  ProxyOop flag = vm().stackAt(0);
  if (flag != vm().trueValue() && flag != vm().falseValue()) return vm().primFail();
  bool forward = flag == vm().trueValue();
  fftPermuteAndButterflies(d, forward);
  if (!forward) fftScale(d);
  vm().stackDrop(1);
}

int32_t fftSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  fftProxy = proxy;
  return 1;
}

const char *fftModuleName() { return "DUVAzodur 22 January 2002 (i)"; }
