// Joysticks through the system's multimedia joystick calls.
#include <windows.h>
#include <mmsystem.h>

#include "host/hostinterface.h"

// Answers the number of joysticks the driver supports, at most 16, and one stick's axis limits or
// its current position and buttons; the latter two answer 0 on failure and leave the caller's
// values untouched.
int32_t hostJoystickCount(void) {
  UINT count = joyGetNumDevs();
  return count > 16 ? 16 : static_cast<int32_t>(count);
}

int32_t hostJoystickRange(int32_t index, int32_t range[4]) {
  JOYCAPSA caps{};
  // Negative indexes stop here, as joyGetDevCapsA accepts -1 without it naming a joystick.
  if (index < 0 || joyGetDevCapsA(static_cast<UINT>(index), &caps, sizeof caps) != JOYERR_NOERROR) return 0;
  range[0] = static_cast<int32_t>(caps.wXmin), range[1] = static_cast<int32_t>(caps.wXmax);
  range[2] = static_cast<int32_t>(caps.wYmin), range[3] = static_cast<int32_t>(caps.wYmax);
  return 1;
}

int32_t hostJoystickRead(int32_t index, int32_t *x, int32_t *y, int32_t *buttons) {
  JOYINFO info{};
  if (index < 0 || joyGetPos(static_cast<UINT>(index), &info) != JOYERR_NOERROR) return 0;
  *x = static_cast<int32_t>(info.wXpos), *y = static_cast<int32_t>(info.wYpos);
  *buttons = static_cast<int32_t>(info.wButtons);
  return 1;
}
