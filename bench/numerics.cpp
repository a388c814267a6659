// Float arrays and FFTs against their yardsticks in the same run. Float
// arrays: add, multiply by a scalar and dot product at 1 000 and 1 000 000
// elements through the module's primitives on a real heap, against numpy on
// float32 arrays (run as a child process, its own loop timed in Python).
// FFT: forward transforms of 1 024 and 65 536 points through the module,
// against FFTW in single precision planned with FFTW_ESTIMATE; both restore
// the same input before each transform.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/benchheap.h"
#include "plugins/moduleregistry.h"
#include "primitives/primitives.h"

namespace {

// Calls module primitives, found by name, straight from C++: operands are built as heap objects
// and handed over on the interpreter's stack. main must load the heap before the two benchmarks
// allocate on it. floatArrays gathers numpy's figures first and later looks them up by operation
// and size, while transforms fills the six-slot FFT object by hand and times it beside an FFTW
// plan. Both answer false when a primitive cannot be found, which main turns into exit status 1;
// missing numpy figures only shorten the printed lines.
constexpr int Rounds = 7;
const char *const ImagePath = "/tmp/plovex-bench-numerics.image";


// The last callback is empty because the timed functions do their own preparation, so restoring an
// FFT's input is part of its figure.
template <typename F>
double medianUs(long count, F run) {
  return medianMicroseconds(count, Rounds, run, [] {});
}

// The pattern repeats after 101 values and stays below scale: at i = 3, 111 % 101 = 10 gives
// 10/101 of scale. The Python script builds the same one.
oop floats(size_t n, float scale) {
  oop a = allocate(splObj(ClassBitmap), static_cast<uint32_t>(n));
  float *f = reinterpret_cast<float *>(firstByteOf(a));
  for (size_t i = 0; i < n; i++) f[i] = scale * static_cast<float>((i * 37) % 101) / 101.0f;
  return a;
}

// Runs a module function on values pushed afresh each time; drops its answer.
bool call(void (*function)(), const std::vector<oop> &receiverAndArguments) {
  // The receiver is pushed first and not counted in sendArgCount, so {a, b} sends one argument.
  // Putting the saved vmSP back drops whatever the primitive left and keeps the stack level over
  // thousands of calls.
  uint32_t base = vmSP;
  for (oop v : receiverAndArguments) push(v);
  sendArgCount = static_cast<int32_t>(receiverAndArguments.size()) - 1;
  primOk = 1;
  function();
  bool ok = primOk != 0;
  vmSP = base;
  return ok;
}

void (*named(const char *function, const char *module))() {
  return reinterpret_cast<void (*)()>(namedFunction(function, module));
}

// numpy's microseconds per call, keyed "add 1000" and so on; empty when
// numpy is missing.
std::map<std::string, double> numpyTimes() {
  // The script goes to the shell inside single quotes, so it must not contain one itself. Its k
  // matches the count in floatArrays: 20000 for 1000 elements, 20 for 1000000.
  const char *script =
      "import timeit, numpy as np\n"
      "for n in (1000, 1000000):\n"
      "    a = (np.arange(n) * 37 % 101 / 101).astype(np.float32); b = a.copy(); s = np.float32(1.0000001)\n"
      "    k = max(20, 20000000 // n)\n"
      "    for name, f in ((\"add\", lambda: np.add(a, b, out=a)), (\"scale\", lambda: np.multiply(a, s, out=a)),\n"
      "                    (\"dot\", lambda: np.dot(a, b))):\n"
      "        f()\n"
      "        t = min(timeit.repeat(f, number=k, repeat=7)) / k * 1e6\n"
      "        print(name, n, t)\n";
  std::map<std::string, double> times;
  std::string command = "env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 -c '" + std::string(script) + "'";
  FILE *p = popen(command.c_str(), "r");
  if (!p) return times;
  char name[16];
  long n;
  double t;
  while (std::fscanf(p, "%15s %ld %lf", name, &n, &t) == 3) times[std::string(name) + " " + std::to_string(n)] = t;
  pclose(p);
  return times;
}

bool floatArrays() {
  void (*add)() = named("primitiveAddFloatArray", "ZarovAzudaVezadu");
  void (*scale)() = named("primitiveMulScalar", "ZarovAzudaVezadu");
  void (*dot)() = named("primitiveDotProduct", "ZarovAzudaVezadu");
  if (!add || !scale || !dot) return false;
  std::map<std::string, double> numpy = numpyTimes();
  for (size_t n : {size_t(1000), size_t(1000000)}) {
    oop a = floats(n, 1.0f), b = floats(n, 1.0f), s = floatObject(1.0000001f);  // numpy's float32 scalar
    long count = std::max<long>(20, static_cast<long>(20000000 / n));
    struct Op {
      const char *name;
      void (*function)();
      oop argument;
    };
    for (const Op &op : {Op{"add", add, b}, Op{"scale", scale, s}, Op{"dot", dot, b}}) {
      // An untimed first call checks that the primitive accepts these operands; the timed calls
      // ignore the result.
      if (!call(op.function, {a, op.argument})) return false;
      double ours = medianUs(count, [&] { call(op.function, {a, op.argument}); });
      auto yardstick = numpy.find(std::string(op.name) + " " + std::to_string(n));
      if (yardstick == numpy.end()) {
        std::printf("  %-6s %8zu floats  ours %10.3f us  (numpy missing)\n", op.name, n, ours);
      } else {
        std::printf("  %-6s %8zu floats  ours %10.3f us  numpy %10.3f us  ratio %6.2f\n", op.name, n, ours,
                    yardstick->second, ours / yardstick->second);
      }
    }
    collectAll();
  }
  return true;
}

bool transforms() {
  void (*transform)() = named("primitiveFFTTransformData", "DUVAzodur");
  if (!transform) return false;
  for (int nu : {10, 16}) {
    int n = 1 << nu;
    std::vector<float> re(n), im(n);
    for (int i = 0; i < n; i++) re[i] = std::sin(0.37f * i), im[i] = std::cos(1.1f * i);
    oop fft = allocate(splObj(ClassArray), 6);
    storePointer(fft, 0, smallIntFor(nu));
    storePointer(fft, 1, smallIntFor(n));
    // A quarter wave with both ends included: for 1024 points, 257 entries rising from 0 to 1.
    oop sine = allocate(splObj(ClassBitmap), static_cast<uint32_t>(n / 4 + 1));
    storePointer(fft, 2, sine);
    for (int k = 0; k <= n / 4; k++)
      reinterpret_cast<float *>(firstByteOf(sine))[k] = static_cast<float>(std::sin(2 * M_PI * k / n));
    // Pairs of one-based indices to exchange for bit-reversed order. The test i < r lists a pair
    // once and skips indices that are their own reversal: with 10 bits, i = 1 reverses to 512 and
    // yields (2, 513), while i = 512 adds nothing.
    std::vector<uint32_t> swaps;
    for (int i = 0; i < n; i++) {
      int r = 0;
      for (int b = 0; b < nu; b++) r |= ((i >> b) & 1) << (nu - 1 - b);
      if (i < r) swaps.insert(swaps.end(), {uint32_t(i + 1), uint32_t(r + 1)});
    }
    oop table = allocate(splObj(ClassBitmap), static_cast<uint32_t>(swaps.size()));
    std::memcpy(firstByteOf(table), swaps.data(), 4 * swaps.size());
    storePointer(fft, 3, table);
    oop real = allocate(splObj(ClassBitmap), static_cast<uint32_t>(n));
    storePointer(fft, 4, real);
    oop imag = allocate(splObj(ClassBitmap), static_cast<uint32_t>(n));
    storePointer(fft, 5, imag);
    auto ours = [&] {
      std::memcpy(firstByteOf(real), re.data(), 4 * n);
      std::memcpy(firstByteOf(imag), im.data(), 4 * n);
      call(transform, {fft, trueOop});
    };
    fftwf_complex *data = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(n, data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
    // FFTW wants real and imaginary parts interleaved, so the input is restored element by element
    // here.
    auto theirs = [&] {
      for (int i = 0; i < n; i++) data[i][0] = re[i], data[i][1] = im[i];
      fftwf_execute(plan);
    };
    // Shrinks as n log n grows: 1953 at 1024 points, 19 at 65536.
    long count = std::max<long>(10, 20000000 / (n * nu));
    double usOurs = medianUs(count, ours), usFftw = medianUs(count, theirs);
    std::printf("  fft    %8d points  ours %10.3f us  FFTW %10.3f us  ratio %6.2f\n", n, usOurs, usFftw,
                usOurs / usFftw);
    fftwf_destroy_plan(plan);
    fftwf_free(data);
  }
  return true;
}

}  // namespace

int main() {
  if (!loadBenchHeap(ImagePath, 64u << 20)) {
    std::fprintf(stderr, "bench_numerics: no heap\n");
    return 1;
  }
  std::printf("float arrays (ratio: ours / numpy float32)\n");
  if (!floatArrays()) return 1;
  std::printf("FFT (ratio: ours / FFTW single precision, FFTW_ESTIMATE)\n");
  return transforms() ? 0 : 1;
}
