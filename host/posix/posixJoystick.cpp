// Joysticks on POSIX hosts: the host reads none, so the module reports
// none and every reading answers 0.
#include "host/hostinterface.h"

int32_t hostJoystickCount(void) { return 0; }
int32_t hostJoystickRange(int32_t index, int32_t range[4]) { return 0; }
int32_t hostJoystickRead(int32_t index, int32_t *x, int32_t *y, int32_t *buttons) { return 0; }
