// Long-term prediction: the lag (40..120 samples) and gain that best predict
// a subframe of residual from the reconstructed history, and its synthesis.
#include <algorithm>

#include "plugins/SoundCodecPrims/gsmarith.h"
#include "plugins/SoundCodecPrims/gsmparts.h"

namespace speech {

namespace {

// Removes the pitch repetition from the residual and restores it. The encoder searches the history
// behind dp for the best lag; the decoder adds the same scaled past samples to the decoded error
// and moves the window on. No lag is shorter than a subframe, so a prediction reads only samples
// from before it, even when dpp is dp itself.
constexpr int MinLag = 40, MaxLag = 120;
const int16_t GainThresholds[3] = {6554, 16384, 26214};

int16_t gainCode(int32_t lmax, int32_t power) {
  if (lmax <= 0) return 0;
  if (lmax >= power) return 3;
  int shift = norm(power);
  int16_t r = int16_t(asr(int32_t(uint32_t(lmax) << shift), 16));
  int16_t s = int16_t(asr(int32_t(uint32_t(power) << shift), 16));
  int16_t bc = 0;
  while (bc < 3 && r > mult(s, GainThresholds[bc])) bc++;
  return bc;
}

}  // namespace

const int16_t GainLevels[4] = {3277, 11469, 21299, 32767};

void longTermPredict(const int16_t *d, const int16_t *dp, int16_t *e, int16_t *dpp, int16_t *ncOut, int16_t *bcOut) {
  int16_t dmax = 0;
  for (int k = 0; k < SubframeSamples; k++) dmax = std::max(dmax, absW(d[k]));
  int headroom = dmax == 0 ? 0 : norm(int32_t(dmax) << 16);
  int scale = headroom > 6 ? 0 : 6 - headroom;
  int16_t wt[SubframeSamples];
  for (int k = 0; k < SubframeSamples; k++) wt[k] = int16_t(d[k] >> scale);

  int32_t lmax = 0;
  int16_t nc = MinLag;
  for (int lag = MinLag; lag <= MaxLag; lag++) {
    const int16_t *past = dp - lag;
    int32_t sum = 0;
    for (int k = 0; k < SubframeSamples; k++) sum += int32_t(wt[k]) * past[k];
    // Ties keep the shorter lag; with no positive correlation the lag stays 40 and the gain code
    // is 0.
    if (sum > lmax) {
      nc = int16_t(lag);
      lmax = sum;
    }
  }
  // Brings lmax to the scale of power, whose samples are each divided by 8, whatever scale wt had.
  lmax = int32_t(uint32_t(lmax) << 1) >> (6 - scale);
  int32_t power = 0;
  for (int k = 0; k < SubframeSamples; k++) {
    int32_t t = dp[k - nc] >> 3;
    power += t * t;
  }
  int16_t bc = gainCode(lmax, power << 1);
  *ncOut = nc;
  *bcOut = bc;

  int16_t gain = GainLevels[bc];
  for (int k = 0; k < SubframeSamples; k++) {
    dpp[k] = multR(gain, dp[k - nc]);
    e[k] = sub(d[k], dpp[k]);
  }
}

void longTermSynthesis(State *st, int16_t ncr, int16_t bcr, const int16_t *erp, int16_t *drp) {
  int16_t nr = ncr < MinLag || ncr > MaxLag ? st->nrp : ncr;
  st->nrp = nr;
  int16_t gain = GainLevels[bcr & 3];
  for (int k = 0; k < SubframeSamples; k++) drp[k] = add(erp[k], multR(gain, drp[k - nr]));
  std::copy(drp - 80, drp + 40, drp - 120);
}

}  // namespace speech
