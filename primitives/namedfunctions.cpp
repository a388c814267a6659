// The swappable lookup the named primitives call; the module registry
// defines lookupNamedFunction.
#include "primitives/namedfunctions.h"

NamedFunctionLookup namedFunctionLookup = lookupNamedFunction;
