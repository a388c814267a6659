// The stages of the codec, in the order a frame goes through them.
#ifndef PLOVEX_SOUNDCODECPRIMS_GSMPARTS_H
#define PLOVEX_SOUNDCODECPRIMS_GSMPARTS_H

#include "plugins/SoundCodecPrims/gsm.h"

namespace speech {

constexpr int SubframeSamples = 40;
constexpr int Pulses = 13;
// The four coefficient sets of a frame are interpolated over runs of these
// many samples.
constexpr int SegmentLengths[4] = {13, 14, 13, 120};
extern const int16_t GainLevels[4];

// Encoder: down-scaling, offset removal and pre-emphasis of the input.
void preprocess(State *st, const int16_t *in, int16_t *out);
// The coded ratios of a frame; s is rescaled in passing.
void analyseRatios(int16_t *s, int16_t larc[8]);
// s becomes the short-term residual.
void shortTermAnalysis(State *st, const int16_t larc[8], int16_t *s);
// Lag and gain of one subframe of residual d against the history dp, then
// e := d - the prediction (written to dpp as well).
void longTermPredict(const int16_t *d, const int16_t *dp, int16_t *e, int16_t *dpp, int16_t *nc, int16_t *bc);
// Coding of one subframe's prediction error e; e becomes its decoded form.
void encodePulses(int16_t *e, int16_t *xmaxc, int16_t *mc, int16_t xmc[Pulses]);
// The decoded excitation of one subframe.
void decodePulses(int16_t xmaxc, int16_t mc, const int16_t xmc[Pulses], int16_t *ep);

// Decoder.
void longTermSynthesis(State *st, int16_t nc, int16_t bc, const int16_t *erp, int16_t *drp);
void shortTermSynthesis(State *st, const int16_t larc[8], const int16_t *wt, int16_t *out);
void postprocess(State *st, int16_t *s);

}  // namespace speech

#endif
