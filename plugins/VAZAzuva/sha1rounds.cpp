// SHA-1 by the processor's SHA instructions: the message schedule four
// words an instruction pair, and the compression four rounds an instruction,
// fed the given schedule as it is (it comes from the image and need not be
// a true expansion). Only on x86 processors that have them; the callers ask
// sha1RoundsAvailable first.
#include "plugins/VAZAzuva/dsa.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include <utility>

#include "plugins/cpufeatures.h"

#define SHA1_ROUNDS_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace {

// Schedule words t..t+3, word t in the highest lane as the instructions want.
SHA1_ROUNDS_TARGET inline __m128i fourWords(const uint32_t *w) {
  return _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w)), 0x1B);
}

// Rounds 4G..4G+3. The e value of a group comes from the a of two groups
// back, so two registers take turns holding it.
template <int G>
SHA1_ROUNDS_TARGET inline void fourRounds(__m128i &abcd, __m128i &e0, __m128i &e1, const uint32_t *w) {
  __m128i &next = G % 2 == 0 ? e0 : e1, &other = G % 2 == 0 ? e1 : e0;
  next = G == 0 ? _mm_add_epi32(next, fourWords(w)) : _mm_sha1nexte_epu32(next, fourWords(w + 4 * G));
  other = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, next, G / 5);
}

template <int... G>
SHA1_ROUNDS_TARGET inline void eightyRounds(__m128i &abcd, __m128i &e0, __m128i &e1, const uint32_t *w,
                                            std::integer_sequence<int, G...>) {
  (fourRounds<G>(abcd, e0, e1, w), ...);
}

}  // namespace

bool sha1RoundsAvailable() {
  return cpuFeatures().sha && cpuFeatures().ssse3 && cpuFeatures().sse41;
}

// Vectors hold words in the instructions' order, the first in the highest
// lane: the block's bytes reversed whole are that, big-endian.
SHA1_ROUNDS_TARGET void sha1ExpandBlockByRounds(const uint8_t *block, uint32_t *w) {
  const __m128i reversed = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i x[20];
  for (int i = 0; i < 4; i++)
    x[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i)), reversed);
  for (int i = 4; i < 20; i++)
    x[i] = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(x[i - 4], x[i - 3]), x[i - 2]), x[i - 1]);
  for (int i = 0; i < 20; i++) _mm_storeu_si128(reinterpret_cast<__m128i *>(w + 4 * i), _mm_shuffle_epi32(x[i], 0x1B));
}

SHA1_ROUNDS_TARGET void sha1HashBlockByRounds(const uint32_t *w, uint32_t *h) {
  const __m128i abcdSaved = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0x1B);
  const __m128i eSaved = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  __m128i abcd = abcdSaved, e0 = eSaved, e1 = _mm_setzero_si128();
  eightyRounds(abcd, e0, e1, w, std::make_integer_sequence<int, 20>());
  // Group 19 left the a it started from in e0: its rotation is the new e.
  e0 = _mm_sha1nexte_epu32(e0, eSaved);
  abcd = _mm_shuffle_epi32(_mm_add_epi32(abcd, abcdSaved), 0x1B);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(h), abcd);
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#else

bool sha1RoundsAvailable() { return false; }
void sha1ExpandBlockByRounds(const uint8_t *, uint32_t *) {}
void sha1HashBlockByRounds(const uint32_t *, uint32_t *) {}

#endif
