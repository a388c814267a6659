// Finding a plugin function by module and function name. The module
// registry loads the module when needed; the primitives only ask.
#ifndef PLOVEX_NAMEDFUNCTIONS_H
#define PLOVEX_NAMEDFUNCTIONS_H

// A plugin function works on the interpreter's stack and reports failure
// through primOk.
typedef void (*NamedFunction)();

// Zero-terminated names; answers nullptr when the module or the function
// cannot be had.
void *lookupNamedFunction(const char *module, const char *function);

// The lookup the named primitives call: lookupNamedFunction, unless a test
// puts its own in place.
typedef void *(*NamedFunctionLookup)(const char *module, const char *function);
extern NamedFunctionLookup namedFunctionLookup;

inline NamedFunction asNamedFunction(void *address) { return reinterpret_cast<NamedFunction>(address); }

#endif
