// The sample codec module's exports.
#include "plugins/ADPCMCodecPlugin/adpcm.h"
#include "plugins/builtinmodules.h"

// Ties the names of the codec's setup functions and primitives to their addresses, closed by a
// null pair; stereo encoding is listed too, though its primitive only fails.
const BuiltinExport ADPCMCodecPluginExports[] = {
    {"setInterpreter", exportAddress(adpcmSetInterpreter)},
    {"getModuleName", exportAddress(adpcmModuleName)},
    {"primitiveDecodeMono", exportAddress(primitiveDecodeMono)},
    {"primitiveDecodeStereo", exportAddress(primitiveDecodeStereo)},
    {"primitiveEncodeMono", exportAddress(primitiveEncodeMono)},
    {"primitiveEncodeStereo", exportAddress(primitiveEncodeStereo)},
    {nullptr, nullptr},
};
