// The BitBlt module's exports: entry points, the three functions other
// modules copy through, and the primitives.
#include "plugins/ZuzOdaDededi/bitblt.h"
#include "plugins/builtinmodules.h"

// Pairs each exported name with the address of the function behind it, covering module set-up, the
// direct copy calls and the primitives. A pair of nulls ends the list in place of a count, so a
// new entry has to go above it.
const BuiltinExport ZuzOdaDedediExports[] = {
    {"setInterpreter", exportAddress(bitBltSetInterpreter)},
    {"getModuleName", exportAddress(bitBltModuleName)},
    {"initialiseModule", exportAddress(bitBltInitialiseModule)},
    {"moduleUnloaded", exportAddress(bitBltModuleUnloaded)},
    {"loadBitBltFrom", exportAddress(loadBitBltFrom)},
    {"copyBits", exportAddress(copyBits)},
    {"copyBitsFromtoat", exportAddress(copyBitsFromtoat)},
    {"primitiveCopyBits", exportAddress(primitiveCopyBits)},
    {"primitiveDrawLoop", exportAddress(primitiveDrawLoop)},
    {"primitiveDisplayString", exportAddress(primitiveDisplayString)},
    {"primitiveWarpBits", exportAddress(primitiveWarpBits)},
    {nullptr, nullptr},
};
