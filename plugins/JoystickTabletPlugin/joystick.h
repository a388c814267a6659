// Joystick readings as the image sees them: X and Y scaled to 0..2047 and
// four buttons in one positive integer, bit 27 marking a valid reading.
#ifndef PLOVEX_JOYSTICKTABLETPLUGIN_JOYSTICK_H
#define PLOVEX_JOYSTICKTABLETPLUGIN_JOYSTICK_H

#include <cstdint>

struct JoystickRange {
  int64_t xMin, xMax, yMin, yMax;
};

struct JoystickPosition {
  int64_t x, y;
  uint32_t buttons;
};

constexpr uint32_t ValidReadingBit = 0x8000000;

// x | y << 11 | (buttons & 15) << 22 | bit 27. A position outside its range
// is held at the nearer end, so that no axis spills into the next field.
uint32_t packJoystickReading(const JoystickRange &range, const JoystickPosition &position);

// Where the module gets joysticks from: the host's, unless a test puts
// another source in.
struct JoystickSource {
  int32_t (*count)();
  bool (*range)(int32_t index, JoystickRange *range);  // index 0-based
  bool (*read)(int32_t index, JoystickPosition *position);
};
extern const JoystickSource HostJoysticks;
extern const JoystickSource *joystickSource;

#endif
