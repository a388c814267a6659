// Primitives that end or leave the program.
#include "primitives/routines.h"

// Ends the program normally; the exit handlers shut the modules down.
void primitiveQuit() { hostExit(); }
