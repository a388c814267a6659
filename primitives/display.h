// Showing the display Form on the host's screen: the state and the routine
// the display primitives share with the interpreter proxy and BitBlt.
#ifndef PLOVEX_DISPLAY_H
#define PLOVEX_DISPLAY_H

#include <cstdint>

#include "objectmemory/objectmemory.h"

// While set, the proxy's request to show a rectangle does nothing.
extern bool displayUpdatesDeferred;

// Shows that rectangle of form when form is the display Form (any other form
// is ignored); false when the display Form is malformed or its surface
// cannot be shown.
bool showDisplayRectangle(oop form, int32_t left, int32_t top, int32_t right, int32_t bottom);

// The surface module's show function, looked up on first need; the module
// registry forgets it when that module goes.
void forgetSurfaceShowFunction();

#endif
