// The JPEG module's exports.
#include "plugins/ZODUZedizuDazizo/jpeg.h"
#include "plugins/builtinmodules.h"

// Pairs each exported name with the address of its function, the two entry points first and then
// the four primitives; the null pair closes the table, so new entries go above it.
const BuiltinExport ZODUZedizuDazizoExports[] = {
    {"setInterpreter", exportAddress(jpegSetInterpreter)},
    {"getModuleName", exportAddress(jpegModuleName)},
    {"primitiveDecodeMCU", exportAddress(primitiveDecodeMCU)},
    {"primitiveIdctInt", exportAddress(primitiveIdctInt)},
    {"primitiveColorConvertMCU", exportAddress(primitiveColorConvertMCU)},
    {"primitiveColorConvertGrayscaleMCU", exportAddress(primitiveColorConvertGrayscaleMCU)},
    {nullptr, nullptr},
};
