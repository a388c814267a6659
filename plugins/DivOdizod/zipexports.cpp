// The deflate module's exports.
#include "plugins/DivOdizod/zip.h"
#include "plugins/builtinmodules.h"

// Each string is paired with the address of the function it stands for, so both halves of a pair
// must change together. No count is stored: the null pair ends the list.
const BuiltinExport DivOdizodExports[] = {
    {"setInterpreter", exportAddress(zipSetInterpreter)},
    {"getModuleName", exportAddress(zipModuleName)},
    {"primitiveDeflateBlock", exportAddress(primitiveDeflateBlock)},
    {"primitiveDeflateUpdateHashTable", exportAddress(primitiveDeflateUpdateHashTable)},
    {"primitiveZipSendBlock", exportAddress(primitiveZipSendBlock)},
    {"primitiveInflateDecompressBlock", exportAddress(primitiveInflateDecompressBlock)},
    {"primitiveUpdateGZipCrc32", exportAddress(primitiveUpdateGZipCrc32)},
    {nullptr, nullptr},
};
