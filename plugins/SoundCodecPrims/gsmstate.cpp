// The state as the image keeps it: 652 bytes, every field at a fixed
// offset in a fixed width, little-endian whatever the host.
#include <cstring>

#include "plugins/SoundCodecPrims/gsmparts.h"

namespace speech {

namespace {

constexpr int HistoryAt = 0, Z1At = 560, Lz2At = 564, MpAt = 568, UAt = 570, LarppAt = 586, JAt = 620,
              NrpAt = 624, VAt = 626, MsrAt = 644;
static_assert(MsrAt + 2 <= StateBytes, "the fields fit the state");

int16_t word(const uint8_t *p) { return int16_t(p[0] | p[1] << 8); }
void putWord(uint8_t *p, int16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(uint16_t(v) >> 8);
}

// Moves each field between the struct (const or not) and the bytes, one way
// or the other.
template <typename S, typename Move>
void eachWord(S &s, Move move) {
  for (int i = 0; i < 280; i++) move(s.dp0[i], HistoryAt + 2 * i);
  move(s.z1, Z1At);
  move(s.mp, MpAt);
  for (int i = 0; i < 8; i++) move(s.u[i], UAt + 2 * i);
  for (int i = 0; i < 16; i++) move(s.larpp[i / 8][i % 8], LarppAt + 2 * i);
  move(s.j, JAt);
  move(s.nrp, NrpAt);
  for (int i = 0; i < 9; i++) move(s.v[i], VAt + 2 * i);
  move(s.msr, MsrAt);
}

}  // namespace

void newState(State *s) {
  std::memset(s, 0, sizeof *s);
  s->nrp = 40;
}

bool loadState(const uint8_t *bytes, State *s) {
  State loaded;
  eachWord(loaded, [&](int16_t &field, int at) { field = word(bytes + at); });
  loaded.lz2 = int32_t(uint32_t(uint16_t(word(bytes + Lz2At))) | uint32_t(uint16_t(word(bytes + Lz2At + 2))) << 16);
  // j picks a row of larpp and nrp reaches back into the history.
  if ((loaded.j != 0 && loaded.j != 1) || loaded.nrp < 40 || loaded.nrp > 120) return false;
  *s = loaded;
  return true;
}

void storeState(const State &s, uint8_t *bytes) {
  std::memset(bytes, 0, StateBytes);
  eachWord(s, [&](int16_t field, int at) { putWord(bytes + at, field); });
  putWord(bytes + Lz2At, int16_t(uint32_t(s.lz2)));
  putWord(bytes + Lz2At + 2, int16_t(uint32_t(s.lz2) >> 16));
}

}  // namespace speech
