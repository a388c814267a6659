// Decoding the image's line setting.
#include "plugins/SerialPlugin/serialline.h"

namespace {

// Checks the image's integer codes for a serial line and turns them into typed settings. pick
// looks a code up in a table and refuses one outside it, with the bound taken from the table's own
// size. decodeSerialLine collects the results in a local and copies it out once everything has
// passed, so a refusal leaves the caller's line untouched.
template <typename T, int N>
bool pick(int32_t code, const T (&choices)[N], T *out) {
  if (code < 0 || code >= N) return false;
  *out = choices[code];
  return true;
}

// The position in each table is the image's code, so the order matters: here 0 is one and a half
// stop bits, 1 is one and 2 is two.
constexpr StopBits StopBitsByType[] = {StopBits::OneAndHalf, StopBits::One, StopBits::Two};
constexpr Parity ParityByType[] = {Parity::None, Parity::Odd, Parity::Even};
constexpr FlowControl FlowByType[] = {FlowControl::None, FlowControl::Software, FlowControl::Hardware};

bool isCharacter(int32_t value) { return value >= 0 && value <= 255; }

}  // namespace

bool decodeSerialLine(const SerialLineArguments &a, SerialLine *line) {
  SerialLine l{};
  if (a.baudRate <= 0 || a.dataBits < 5 || a.dataBits > 8) return false;
  if (!isCharacter(a.xOnChar) || !isCharacter(a.xOffChar)) return false;
  if (!pick(a.stopBitsType, StopBitsByType, &l.stopBits) || !pick(a.parityType, ParityByType, &l.parity) ||
      !pick(a.inFlowControl, FlowByType, &l.inFlow) || !pick(a.outFlowControl, FlowByType, &l.outFlow))
    return false;
  l.baudRate = static_cast<uint32_t>(a.baudRate);
  l.dataBits = static_cast<uint8_t>(a.dataBits);
  l.xOn = static_cast<uint8_t>(a.xOnChar);
  l.xOff = static_cast<uint8_t>(a.xOffChar);
  *line = l;
  return true;
}

bool serialSpanFits(int32_t start, int32_t count, int32_t size) {
  // start counts from 1: with size 6, start 3 and count 4 fit, as 2 + 4 = 6, but start 4 gives 7.
  // The sum is made in 64 bits because two large int32_t values would overflow.
  return start >= 1 && count >= 0 && size >= 0 && int64_t(start) - 1 + count <= size;
}
