// Large-integer multiply and divide and SHA-1 against their yardsticks in
// the same run. Multiply: n x n digits; divide: 2n digits by n; ours through
// the module's primitives on a real heap (operand checks, copies and the
// answer's allocation included) and its digit arithmetic alone, GMP through
// mpn_mul and mpn_tdiv_qr on the same numbers. SHA-1 over 64 MB: the
// module's two block primitives per 64 bytes, the block function alone, and
// OpenSSL's SHA1.
#include <gmp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/benchheap.h"
#include "objectmemory/collector.h"
#include "plugins/RidurIdaravid/digits.h"
#include "plugins/VAZAzuva/dsa.h"
#include "plugins/moduleregistry.h"
#include "primitives/primitives.h"

namespace {

constexpr int Rounds = 7;
const char *const ImagePath = "/tmp/plovex-bench-largeint.image";

using Clock = std::chrono::steady_clock;

// The median time of one call, in microseconds, over rounds of `count` calls.
// Only the operands on the stack survive a round; nothing else is held.
template <typename F>
double medianUs(long count, F run) {
  return medianMicroseconds(count, Rounds, run, [] { collectAll(); });
}

std::vector<uint8_t> randomDigits(size_t n, uint32_t seed) {
  std::vector<uint8_t> d(n);
  for (auto &b : d) seed = seed * 1664525u + 1013904223u, b = static_cast<uint8_t>(seed >> 24);
  d[n - 1] |= 0x80;
  return d;
}

oop largeFrom(const std::vector<uint8_t> &d) {
  oop l = allocate(splObj(ClassLargePositiveInteger), static_cast<uint32_t>(d.size()));
  std::memcpy(firstByteOf(l), d.data(), d.size());
  return l;
}

// Calls a module function on the receiver and arguments kept in the stack
// slots above base, as the dispatcher would, and drops its answer.
struct StackCall {
  void (*function)();
  uint32_t base;
  std::vector<uint32_t> slots;  // depths below the pushed copies, from the bottom
  bool operator()() const {
    for (uint32_t slot : slots) push(longAt(base + 4 * slot));
    sendArgCount = static_cast<int32_t>(slots.size()) - 1;
    primOk = 1;
    function();
    bool ok = primOk != 0;
    vmSP = base + 4 * 4;  // the four operand slots stay
    return ok;
  }
};

void (*named(const char *function, const char *module))() {
  return reinterpret_cast<void (*)()>(namedFunction(function, module));
}

std::vector<mp_limb_t> limbsOf(const std::vector<uint8_t> &d) {
  mpz_t z;
  mpz_init(z);
  mpz_import(z, d.size(), -1, 1, 0, 0, d.data());
  std::vector<mp_limb_t> limbs(mpz_size(z));
  for (size_t i = 0; i < limbs.size(); i++) limbs[i] = mpz_getlimbn(z, static_cast<mp_size_t>(i));
  mpz_clear(z);
  return limbs;
}

void line(const char *what, size_t n, double ours, double digits, double gmp) {
  std::printf("  %-8s %5zu bytes  primitive %10.3f us  digits %10.3f us  GMP %10.3f us  ratio %6.2f (digits %6.2f)\n",
              what, n, ours, digits, gmp, ours / gmp, digits / gmp);
}

bool arithmetic() {
  const size_t sizes[] = {16, 256, 1024, 4096};
  void (*mul)() = named("primDigitMultiplyNegative", "RidurIdaravid");
  void (*div)() = named("primDigitDivNegative", "RidurIdaravid");
  if (!mul || !div) return false;
  for (size_t n : sizes) {
    long count = std::max<long>(20, static_cast<long>(4000000 / (n * n / 16 + 64)));
    std::vector<uint8_t> a = randomDigits(n, 1), b = randomDigits(n, 2), big = randomDigits(2 * n, 3);
    uint32_t base = vmSP;
    push(largeFrom(a)), push(largeFrom(b)), push(largeFrom(big)), push(falseOop);
    StackCall product{mul, base, {1, 2, 4}}, quotient{div, base, {3, 2, 4}};
    if (!product() || !quotient()) return false;
    std::vector<uint8_t> out(4 * n + 1), q(n + 1), r(n);
    double ourMul = medianUs(count, product), ourDiv = medianUs(count, quotient);
    double digitMul = medianUs(count, [&] { multiplyDigits({a.data(), n}, {b.data(), n}, out.data()); });
    double digitDiv = medianUs(count, [&] { divideDigits({big.data(), 2 * n}, {b.data(), n}, q.data(), r.data()); });
    std::vector<mp_limb_t> la = limbsOf(a), lb = limbsOf(b), lbig = limbsOf(big);
    std::vector<mp_limb_t> lp(la.size() + lb.size()), lq(lbig.size() - lb.size() + 1), lr(lb.size());
    double gmpMul = medianUs(count, [&] { mpn_mul(lp.data(), la.data(), la.size(), lb.data(), lb.size()); });
    double gmpDiv = medianUs(count, [&] {
      mpn_tdiv_qr(lq.data(), lr.data(), 0, lbig.data(), lbig.size(), lb.data(), lb.size());
    });
    line("multiply", n, ourMul, digitMul, gmpMul);
    line("divide", n, ourDiv, digitDiv, gmpDiv);
    vmSP = base;
  }
  return true;
}

bool sha1() {
  constexpr size_t Bytes = 64u << 20;
  std::vector<uint8_t> data(Bytes);
  for (size_t i = 0; i < Bytes; i++) data[i] = static_cast<uint8_t>(i * 131 ^ i >> 11);
  void (*expand)() = named("primitiveExpandBlock", "VAZAzuva");
  void (*hash)() = named("primitiveHashBlock", "VAZAzuva");
  if (!expand || !hash) return false;
  uint32_t base = vmSP;
  push(nilOop);
  push(allocate(splObj(ClassLargePositiveInteger), 64));
  push(allocate(splObj(ClassBitmap), 80));
  push(allocate(splObj(ClassBitmap), 5));
  uint8_t *block = firstByteOf(longAt(base + 8));
  StackCall expandCall{expand, base, {1, 2, 3}}, hashCall{hash, base, {1, 3, 4}};
  auto seconds = [](auto run) {
    std::vector<double> times;
    for (int r = 0; r < 3; r++) {
      auto start = Clock::now();
      run();
      times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[1];
  };
  bool ok = true;
  double ours = seconds([&] {
    for (size_t at = 0; at < Bytes; at += 64) {
      std::memcpy(block, data.data() + at, 64);
      ok = expandCall() && hashCall() && ok;
    }
  });
  uint32_t w[80], h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  double direct = seconds([&] {
    for (size_t at = 0; at < Bytes; at += 64) sha1ExpandBlock(data.data() + at, w), sha1HashBlock(w, h);
  });
  uint8_t digest[SHA_DIGEST_LENGTH];
  double openssl = seconds([&] { SHA1(data.data(), Bytes, digest); });
  double mb = Bytes / 1048576.0;
  std::printf("SHA-1 over %.0f MB, median of 3 (MB/s; ratio = openssl's speed / ours)\n", mb);
  std::printf("  primitives %8.1f MB/s   block function %8.1f MB/s   openssl %8.1f MB/s   ratio %5.2f (block %5.2f)\n",
              mb / ours, mb / direct, mb / openssl, ours / openssl, direct / openssl);
  vmSP = base;
  return ok;
}

}  // namespace

int main() {
  if (!loadBenchHeap(ImagePath, 128u << 20)) {
    std::fprintf(stderr, "heap set-up failed\n");
    return 1;
  }
  std::printf("Large integers, median of %d (ratio = ours / GMP; below 1 is faster)\n", Rounds);
  if (!arithmetic() || !sha1()) {
    std::fprintf(stderr, "large-integer measurement failed\n");
    return 1;
  }
  std::remove(ImagePath);
  return 0;
}
