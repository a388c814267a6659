// The speech codec module's exports.
#include "plugins/SoundCodecPrims/gsm.h"
#include "plugins/builtinmodules.h"

// Pairs each name the module exports with its function's address; the pair of null pointers at the
// end marks where the table stops.
const BuiltinExport SoundCodecPrimsExports[] = {
    {"setInterpreter", exportAddress(gsmSetInterpreter)},
    {"getModuleName", exportAddress(gsmModuleName)},
    {"primitiveGSMNewState", exportAddress(primitiveGSMNewState)},
    {"primitiveGSMEncode", exportAddress(primitiveGSMEncode)},
    {"primitiveGSMDecode", exportAddress(primitiveGSMDecode)},
    {nullptr, nullptr},
};
