// The patch simulation module's exports.
#include "plugins/StarPlovexPlugin/patch.h"
#include "plugins/builtinmodules.h"

// Pairs each exported name with its function's address: interpreter setup, the module name and the
// three patch primitives. The null pair ends the table, so new entries go above it.
const BuiltinExport StarPlovexPluginExports[] = {
    {"setInterpreter", exportAddress(patchSetInterpreter)},
    {"getModuleName", exportAddress(patchModuleName)},
    {"primitiveDiffuseFromToWidthHeightDelta", exportAddress(primitiveDiffuseFromToWidthHeightDelta)},
    {"primitiveEvaporateRate", exportAddress(primitiveEvaporateRate)},
    {"primitiveMapFromToWidthHeightPatchSizeRgbFlagsShift", exportAddress(primitiveMapFromToWidthHeightPatchSizeRgbFlagsShift)},
    {nullptr, nullptr},
};
