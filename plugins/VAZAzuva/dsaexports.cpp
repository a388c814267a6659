// The digital-signature module's exports.
#include "plugins/VAZAzuva/dsa.h"
#include "plugins/builtinmodules.h"

// Pairs each exported name with its function's address: interpreter setup, the module name, and
// the primitives for digit arithmetic and SHA-1 blocks. The null pair ends the table, so new
// entries go above it.
const BuiltinExport VAZAzuvaExports[] = {
    {"setInterpreter", exportAddress(dsaSetInterpreter)},
    {"getModuleName", exportAddress(dsaModuleName)},
    {"primitiveBigDivide", exportAddress(primitiveBigDivide)},
    {"primitiveBigMultiply", exportAddress(primitiveBigMultiply)},
    {"primitiveExpandBlock", exportAddress(primitiveExpandBlock)},
    {"primitiveHashBlock", exportAddress(primitiveHashBlock)},
    {"primitiveHighestNonZeroDigitIndex", exportAddress(primitiveHighestNonZeroDigitIndex)},
    {"primitiveHasSecureHashPrimitive", exportAddress(primitiveHasSecureHashPrimitive)},
    {nullptr, nullptr},
};
