// Printing and the bell: neither has a device here.
#include "host/hostinterface.h"

int32_t hostPrintDisplay(const void *bits, int32_t width, int32_t height, int32_t depth, double hScale,
                         double vScale, int32_t landscape) {
  return 0;
}

int32_t hostBeep(void) { return 1; }
