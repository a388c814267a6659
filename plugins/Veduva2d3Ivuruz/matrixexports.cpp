// The matrix module's exports.
#include "plugins/Veduva2d3Ivuruz/matrix.h"
#include "plugins/builtinmodules.h"

// Pairs each exported name with its function's address; the two spellings differ, as
// primitiveComposeMatrix leads to matrixComposeMatrix. The null pair ends the list, which carries
// no count of its own, so new entries belong before it.
const BuiltinExport Veduva2d3IvuruzExports[] = {
    {"setInterpreter", exportAddress(matrixSetInterpreter)},
    {"getModuleName", exportAddress(matrixModuleName)},
    {"primitiveComposeMatrix", exportAddress(matrixComposeMatrix)},
    {"primitiveTransformPoint", exportAddress(matrixTransformPoint)},
    {"primitiveInvertPoint", exportAddress(matrixInvertPoint)},
    {"primitiveTransformRectInto", exportAddress(matrixTransformRectInto)},
    {"primitiveInvertRectInto", exportAddress(matrixInvertRectInto)},
    {"primitiveIsIdentity", exportAddress(matrixIsIdentity)},
    {"primitiveIsPureTranslation", exportAddress(matrixIsPureTranslation)},
    {nullptr, nullptr},
};
