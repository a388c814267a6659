// One frame through the encoder and through the decoder.
#include <algorithm>

#include "plugins/SoundCodecPrims/gsmarith.h"
#include "plugins/SoundCodecPrims/gsmparts.h"

namespace speech {

void encodeFrame(State *st, const int16_t *samples, Frame *f) {
  int16_t s[FrameSamples];
  preprocess(st, samples, s);
  analyseRatios(s, f->larc);
  shortTermAnalysis(st, f->larc, s);
  int16_t *dp = st->dp0 + 120;
  int16_t e[SubframeSamples + 10] = {};
  for (int j = 0; j < 4; j++, dp += SubframeSamples) {
    // dp's own subframe holds the prediction until it is replaced by the
    // reconstruction.
    longTermPredict(s + j * SubframeSamples, dp, e + 5, dp, &f->nc[j], &f->bc[j]);
    encodePulses(e + 5, &f->xmaxc[j], &f->mc[j], f->xmc[j]);
    for (int k = 0; k < SubframeSamples; k++) dp[k] = add(e[5 + k], dp[k]);
  }
  std::copy(st->dp0 + 160, st->dp0 + 280, st->dp0);
}

void decodeFrame(State *st, const Frame &f, int16_t *samples) {
  int16_t *drp = st->dp0 + 120;
  int16_t wt[FrameSamples], erp[SubframeSamples];
  for (int j = 0; j < 4; j++) {
    decodePulses(f.xmaxc[j], f.mc[j], f.xmc[j], erp);
    longTermSynthesis(st, f.nc[j], f.bc[j], erp, drp);
    std::copy(drp, drp + SubframeSamples, wt + j * SubframeSamples);
  }
  shortTermSynthesis(st, f.larc, wt, samples);
  postprocess(st, samples);
}

}  // namespace speech
