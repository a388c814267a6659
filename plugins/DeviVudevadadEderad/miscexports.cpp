// The string and bitmap module's exports.
#include "plugins/DeviVudevadadEderad/misc.h"
#include "plugins/builtinmodules.h"

// Pairs each name with the address of the function it stands for, so the module's entry points can
// be found by name. The null pair marks the end, since the array carries no count; new entries go
// before it. miscSetInterpreter must succeed before any primitive runs, because they all read
// their operands through miscProxy.
const BuiltinExport DeviVudevadadEderadExports[] = {
    {"setInterpreter", exportAddress(miscSetInterpreter)},
    {"getModuleName", exportAddress(miscModuleName)},
    {"primitiveCompareString", exportAddress(primitiveCompareString)},
    {"primitiveStringHash", exportAddress(primitiveStringHash)},
    {"primitiveTranslateStringWithTable", exportAddress(primitiveTranslateStringWithTable)},
    {"primitiveFindFirstInString", exportAddress(primitiveFindFirstInString)},
    {"primitiveIndexOfAsciiInString", exportAddress(primitiveIndexOfAsciiInString)},
    {"primitiveFindSubstring", exportAddress(primitiveFindSubstring)},
    {"primitiveConvert8BitSigned", exportAddress(primitiveConvert8BitSigned)},
    {"primitiveCompressToByteArray", exportAddress(primitiveCompressToByteArray)},
    {"primitiveDecompressFromByteArray", exportAddress(primitiveDecompressFromByteArray)},
    {nullptr, nullptr},
};
