// Packing a joystick reading.
#include "plugins/JoystickTabletPlugin/joystick.h"

namespace {

constexpr int64_t AxisTop = 2047;

uint32_t scaled(int64_t position, int64_t low, int64_t high) {
  int64_t span = high - low, value;
  // An empty range would divide by zero, so the offset's low 11 bits are used: 2050 with both ends
  // 0 gives 2.
  if (span == 0) return static_cast<uint32_t>((position - low) & AxisTop);
  // Multiplying first keeps the precision: 300 in 0..1000 gives 614100 / 1000 = 614.
  value = (position - low) * AxisTop / span;
  return static_cast<uint32_t>(value < 0 ? 0 : value > AxisTop ? AxisTop : value);
}

}  // namespace

uint32_t packJoystickReading(const JoystickRange &r, const JoystickPosition &p) {
  return scaled(p.x, r.xMin, r.xMax) | scaled(p.y, r.yMin, r.yMax) << 11 | (p.buttons & 0xF) << 22 | ValidReadingBit;
}
