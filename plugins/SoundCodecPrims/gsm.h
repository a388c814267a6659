// The full-rate speech codec: 160 samples of 8 kHz speech to one frame of
// 76 parameters and back, bit-exact in its fixed-point arithmetic, and the
// 33-byte packing of a frame.
#ifndef PLOVEX_SOUNDCODECPRIMS_GSM_H
#define PLOVEX_SOUNDCODECPRIMS_GSM_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

namespace speech {

constexpr int FrameSamples = 160;
constexpr int FrameBytes = 33;
constexpr int StateBytes = 652;

// One stream direction's memory between frames.
struct State {
  int16_t dp0[280];   // reconstructed residual history; the newest 120 are the lag window
  int16_t z1;         // offset compensation
  int32_t lz2;
  int16_t mp;         // pre-emphasis
  int16_t u[8];       // analysis lattice
  int16_t larpp[2][8];  // this and the previous frame's decoded ratios
  int16_t j;          // which of larpp is the newest
  int16_t nrp;        // last good lag of the decoder
  int16_t v[9];       // synthesis lattice
  int16_t msr;        // de-emphasis
};

struct Frame {
  int16_t larc[8];
  int16_t nc[4], bc[4], mc[4], xmaxc[4];
  int16_t xmc[4][13];
};

void newState(State *s);
// Answers false for a state whose index fields are out of their ranges.
bool loadState(const uint8_t *bytes, State *s);
void storeState(const State &s, uint8_t *bytes);

void encodeFrame(State *s, const int16_t *samples, Frame *frame);
void decodeFrame(State *s, const Frame &frame, int16_t *samples);

void packFrame(const Frame &frame, uint8_t *bytes);
// Answers false, leaving frame as it was, when the signature is not 0xD.
bool unpackFrame(const uint8_t *bytes, Frame *frame);

}  // namespace speech

extern const InterpreterProxy *gsmProxy;
int32_t gsmSetInterpreter(const InterpreterProxy *proxy);
const char *gsmModuleName();
void primitiveGSMNewState();
void primitiveGSMEncode();
void primitiveGSMDecode();

#endif
