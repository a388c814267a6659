// Short-term prediction: the frame's eight log-area ratios, their decoding
// and interpolation, and the lattice filters that remove and restore the
// spectral envelope.
#include <algorithm>

#include "plugins/SoundCodecPrims/gsm.h"
#include "plugins/SoundCodecPrims/gsmarith.h"
#include "plugins/SoundCodecPrims/gsmparts.h"

namespace speech {

namespace {

// Splits speech into a spectral envelope and a residual, and joins them again. Encoding runs
// preprocess, analyseRatios and shortTermAnalysis; decoding runs shortTermSynthesis, then
// postprocess. Both filters derive their coefficients from the coded ratios through
// nextCoefficients, so the encoder filters with the values the decoder will rebuild. Filter memory
// and the last two ratio sets live in State, so a stream's frames must pass through one state in
// order.
struct RatioCoding {
  int16_t a, b, mic, mac, inverseA;
};
const RatioCoding Ratios[8] = {
    {20480, 0, -32, 31, 13107},   {20480, 0, -32, 31, 13107},  {20480, 2048, -16, 15, 13107},
    {20480, -2560, -16, 15, 13107}, {13964, 94, -8, 7, 19223},  {15360, -1792, -8, 7, 17476},
    {8534, -341, -4, 3, 31454},   {9036, -1144, -4, 3, 29708},
};

// Autocorrelation of the frame at lags 0..8, after scaling it so the sums
// cannot overflow; s comes back rescaled (with the low bits the scaling lost).
void autocorrelation(int16_t *s, int32_t acf[9]) {
  int16_t smax = 0;
  for (int k = 0; k < FrameSamples; k++) smax = std::max(smax, absW(s[k]));
  // Peaks below 2048 need no scaling. A peak of 32767 has no headroom, so scale is 4 and the
  // factor 2048 divides by 16; 160 squares of at most 2048 then sum to 671088640, which still fits
  // when doubled.
  int scale = smax == 0 ? 0 : 4 - norm(int32_t(smax) << 16);
  if (scale > 0) {
    int16_t factor = int16_t(16384 >> (scale - 1));
    for (int k = 0; k < FrameSamples; k++) s[k] = multR(s[k], factor);
  }
  for (int lag = 0; lag <= 8; lag++) {
    int32_t sum = 0;
    for (int i = lag; i < FrameSamples; i++) sum += int32_t(s[i]) * s[i - lag];
    acf[lag] = int32_t(uint32_t(sum) << 1);
  }
  if (scale > 0)
    for (int k = 0; k < FrameSamples; k++) s[k] = int16_t(s[k] * (1 << scale));
}

// Reflection coefficients by the Schur recursion.
void reflection(const int32_t lacf[9], int16_t r[8]) {
  for (int i = 0; i < 8; i++) r[i] = 0;
  if (lacf[0] == 0) return;
  int shift = norm(lacf[0]);
  int16_t p[9], k[9];
  for (int i = 0; i <= 8; i++) p[i] = int16_t(asr(int32_t(uint32_t(lacf[i]) << shift), 16));
  for (int i = 1; i <= 7; i++) k[i] = p[i];
  for (int n = 0; n < 8; n++) {
    int16_t magnitude = absW(p[1]);
    // divide needs a numerator no larger than its denominator; where that fails the recursion ends
    // and the remaining coefficients keep the zeros set above.
    if (p[0] < magnitude) return;
    int16_t rn = divide(magnitude, p[0]);
    if (p[1] > 0) rn = int16_t(-rn);
    r[n] = rn;
    if (n == 7) return;
    p[0] = add(p[0], multR(p[1], rn));
    for (int m = 1; m <= 7 - n; m++) {
      int16_t next = p[m + 1];
      p[m] = add(next, multR(k[m], rn));
      k[m] = add(k[m], multR(next, rn));
    }
  }
}

// Reflection coefficients to log-area ratios (a piecewise-linear
// approximation), then quantised to the coded ranges (stored as 0-based).
void quantiseRatios(const int16_t r[8], int16_t larc[8]) {
  for (int i = 0; i < 8; i++) {
    int32_t t = absW(r[i]);
    t = t < 22118 ? t >> 1 : t < 31130 ? t - 11059 : (t - 26112) << 2;
    int16_t lar = int16_t(r[i] < 0 ? -t : t);
    const RatioCoding &c = Ratios[i];
    // Adding 256 rounds the division by 512. For ratio 0 a lar of 10000 scales to 6250, gives q =
    // 12 and is stored as 44; values outside mic..mac clamp to the ends.
    int16_t q = int16_t(asr(add(add(mult(c.a, lar), c.b), 256), 9));
    larc[i] = int16_t(q > c.mac ? c.mac - c.mic : q < c.mic ? 0 : q - c.mic);
  }
}

// Never MinWord: the magnitude is at most MaxWord before the sign.
int16_t ratioToReflection(int16_t lar) {
  int32_t t = absW(lar);
  int16_t r = int16_t(t < 11059 ? t << 1 : t < 20070 ? t + 11059 : add(t >> 2, 26112));
  return lar < 0 ? int16_t(-r) : r;
}

}  // namespace

void preprocess(State *st, const int16_t *in, int16_t *out) {
  int16_t z1 = st->z1, mp = st->mp;
  int32_t lz2 = st->lz2;
  for (int k = 0; k < FrameSamples; k++) {
    int16_t so = int16_t((in[k] >> 3) * 4);
    int32_t s1 = so - z1;
    z1 = so;
    int32_t ls2 = s1 * 32768;
    // Splitting lz2 at bit 15 lets both parts be multiplied by 32735 / 32768, a slow decay: 100000
    // splits into 3 and 1696, which give 98205 + 1694 = 99899.
    int16_t msp = int16_t(asr(lz2, 15));
    int16_t lsp = int16_t(int64_t(lz2) - int64_t(msp) * 32768);
    ls2 += multR(lsp, 32735);
    lz2 = lAdd(int64_t(msp) * 32735, ls2);
    int32_t rounded = lAdd(lz2, 16384);
    int16_t emphasis = multR(mp, -28180);
    mp = int16_t(asr(rounded, 15));
    out[k] = add(mp, emphasis);
  }
  st->z1 = z1;
  st->lz2 = lz2;
  st->mp = mp;
}

void analyseRatios(int16_t *s, int16_t larc[8]) {
  int32_t acf[9];
  int16_t r[8];
  autocorrelation(s, acf);
  reflection(acf, r);
  quantiseRatios(r, larc);
}

static void decodeRatios(const int16_t *larc, int16_t *larpp) {
  for (int i = 0; i < 8; i++) {
    const RatioCoding &c = Ratios[i];
    // Undoes the coding: a stored 44 for ratio 0 becomes 12 * 1024 = 12288, scales to 4915 and
    // doubles to 9830, near the 10000 that was coded.
    int16_t t = int16_t(add(larc[i], c.mic) * 1024);
    t = multR(c.inverseA, sub(t, c.b * 2));
    larpp[i] = add(t, t);
  }
}

static void interpolatedCoefficients(const int16_t *prev, const int16_t *cur, int16_t rp[4][8]) {
  for (int i = 0; i < 8; i++) {
    // Shifting before adding keeps the sums in range. With prev 8000 and cur 4000 the four
    // segments get 7000, 6000, 5000 and 4000.
    int16_t quarters = add(prev[i] >> 2, cur[i] >> 2);
    rp[0][i] = ratioToReflection(add(quarters, prev[i] >> 1));
    rp[1][i] = ratioToReflection(add(prev[i] >> 1, cur[i] >> 1));
    rp[2][i] = ratioToReflection(add(quarters, cur[i] >> 1));
    rp[3][i] = ratioToReflection(cur[i]);
  }
}

// The newest frame's decoded ratios go where the older ones were.
static void nextCoefficients(State *st, const int16_t larc[8], int16_t rp[4][8]) {
  // After the toggle below, j names the previous frame's row: it serves as prev in this call and
  // is the row the next call overwrites.
  int16_t *current = st->larpp[st->j];
  st->j ^= 1;
  decodeRatios(larc, current);
  interpolatedCoefficients(st->larpp[st->j], current, rp);
}

void shortTermAnalysis(State *st, const int16_t larc[8], int16_t *s) {
  int16_t rp[4][8];
  nextCoefficients(st, larc, rp);
  // The lattice in locals: the stores to s cannot then alias it.
  int16_t u[8];
  std::copy(st->u, st->u + 8, u);
  for (int segment = 0; segment < 4; segment++) {
    const int16_t *r = rp[segment];
    for (int n = SegmentLengths[segment]; n > 0; n--, s++) {
      int16_t di = *s, sav = di;
      for (int i = 0; i < 8; i++) {
        int16_t ui = u[i];
        u[i] = sav;
        sav = add(ui, multRNoMin(r[i], di));
        di = add(di, multRNoMin(r[i], ui));
      }
      *s = di;
    }
  }
  std::copy(u, u + 8, st->u);
}

void shortTermSynthesis(State *st, const int16_t larc[8], const int16_t *wt, int16_t *out) {
  int16_t rp[4][8];
  nextCoefficients(st, larc, rp);
  int16_t v[9];
  std::copy(st->v, st->v + 9, v);
  for (int segment = 0; segment < 4; segment++) {
    const int16_t *r = rp[segment];
    for (int n = SegmentLengths[segment]; n > 0; n--) {
      int16_t sri = *wt++;
      // The analysis stages are undone last to first. Stage i writes v[i + 1] only after stage i +
      // 1 has read it, so one array serves as old and new memory.
      for (int i = 7; i >= 0; i--) {
        sri = sub(sri, multRNoMin(r[i], v[i]));
        v[i + 1] = add(v[i], multRNoMin(r[i], sri));
      }
      *out++ = v[0] = sri;
    }
  }
  std::copy(v, v + 9, st->v);
}

void postprocess(State *st, int16_t *s) {
  int16_t msr = st->msr;
  for (int k = 0; k < FrameSamples; k++) {
    msr = add(s[k], multR(msr, 28180));
    // Doubling makes up for the halving in preprocess; the mask then clears the low three bits, so
    // an msr of 1003 comes out as 2000.
    s[k] = int16_t(add(msr, msr) & 0xFFF8);
  }
  st->msr = msr;
}

}  // namespace speech
