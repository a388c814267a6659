// What no host offers yet, the same on each: the power manager (the
// primitive fails), and the hooks of primitives 250 to 253, which do
// nothing.
#include "host/hostinterface.h"

int32_t hostDisablePowerManager(int32_t flag) { return 0; }
int32_t hostPrimitiveHook250(void) { return 1; }
int32_t hostPrimitiveHook251(void) { return 1; }
int32_t hostPrimitiveHook252(void) { return 1; }
int32_t hostPrimitiveHook253(void) { return 1; }
