// No module is built in yet: every lookup finds nothing. The module registry
// replaces this definition of lookupNamedFunction with the real search.
#include "primitives/namedfunctions.h"

void *lookupNamedFunction(const char *module, const char *function) { return nullptr; }

NamedFunctionLookup namedFunctionLookup = lookupNamedFunction;
