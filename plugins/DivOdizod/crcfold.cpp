// CRC-32 by carry-less multiplication: four 128-bit lanes folded forwards
// 64 bytes a step, folded into one, then reduced to 32 bits (Barrett). The
// constants are powers of x modulo the reflected polynomial 0xEDB88320,
// shifted for the reflected bit order. Only on x86 processors that have the
// instruction; the caller asks crcFoldAvailable first.
#include "plugins/DivOdizod/zip.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include "plugins/cpufeatures.h"

namespace {

#define CRC_FOLD_TARGET __attribute__((target("pclmul,sse2")))

CRC_FOLD_TARGET inline __m128i fold(__m128i lane, __m128i constants, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

CRC_FOLD_TARGET inline __m128i load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

}  // namespace

bool crcFoldAvailable() {
  return cpuFeatures().pclmul;
}

// count >= 64 and a multiple of 16.
CRC_FOLD_TARGET uint32_t foldCrc32(uint32_t c, const uint8_t *bytes, uint64_t count) {
  const __m128i by4 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);  // 512 and 576 bits on
  const __m128i by1 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);  // 128 and 192 bits on
  const __m128i by64 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);  // mu, the polynomial
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

  __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = load(bytes + 16), x3 = load(bytes + 32), x4 = load(bytes + 48);
  for (bytes += 64, count -= 64; count >= 64; bytes += 64, count -= 64) {
    x1 = fold(x1, by4, load(bytes));
    x2 = fold(x2, by4, load(bytes + 16));
    x3 = fold(x3, by4, load(bytes + 32));
    x4 = fold(x4, by4, load(bytes + 48));
  }
  x1 = fold(fold(fold(x1, by1, x2), by1, x3), by1, x4);
  for (; count >= 16; bytes += 16, count -= 16) x1 = fold(x1, by1, load(bytes));

  // 128 bits to 64, then to the 32-bit remainder.
  __m128i t = _mm_clmulepi64_si128(x1, by1, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), by64, 0x00), t);
  t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

#else

bool crcFoldAvailable() { return false; }
uint32_t foldCrc32(uint32_t c, const uint8_t *, uint64_t) { return c; }

#endif
