// The security module's exports.
#include "plugins/SecurityPlugin/securitymodule.h"
#include "plugins/builtinmodules.h"

// Pairs the name of each entry point of the security module with the address of the function
// behind it: first the four start and stop functions, then the primitives. A pair of nulls ends
// the table, so new entries go before it.
const BuiltinExport SecurityPluginExports[] = {
    {"setInterpreter", exportAddress(securitySetInterpreter)},
    {"getModuleName", exportAddress(securityModuleName)},
    {"initialiseModule", exportAddress(securityInitialise)},
    {"shutdownModule", exportAddress(securityShutdown)},
    {"primitiveGetSecureUserDirectory", exportAddress(primitiveGetSecureUserDirectory)},
    {"primitiveGetUntrustedUserDirectory", exportAddress(primitiveGetUntrustedUserDirectory)},
    {"primitiveCanWriteImage", exportAddress(primitiveCanWriteImage)},
    {"primitiveDisableImageWrite", exportAddress(primitiveDisableImageWrite)},
    {nullptr, nullptr},
};
