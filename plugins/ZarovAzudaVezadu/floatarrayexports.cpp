// The float-array module's exports.
#include "plugins/ZarovAzudaVezadu/floatarray.h"
#include "plugins/builtinmodules.h"

// Lists each exported name with the address of its function: the two entry points, element access,
// four operations against another array, the same four against a scalar, then dot product,
// equality and hash. The strings do not simply mirror the function names, as primitiveHashArray
// leads to floatArrayHash. The null pair ends the table.
const BuiltinExport ZarovAzudaVezaduExports[] = {
    {"setInterpreter", exportAddress(floatArraySetInterpreter)},
    {"getModuleName", exportAddress(floatArrayModuleName)},
    {"primitiveAt", exportAddress(floatArrayAt)},
    {"primitiveAtPut", exportAddress(floatArrayAtPut)},
    {"primitiveAddFloatArray", exportAddress(floatArrayAddFloatArray)},
    {"primitiveSubFloatArray", exportAddress(floatArraySubFloatArray)},
    {"primitiveMulFloatArray", exportAddress(floatArrayMulFloatArray)},
    {"primitiveDivFloatArray", exportAddress(floatArrayDivFloatArray)},
    {"primitiveAddScalar", exportAddress(floatArrayAddScalar)},
    {"primitiveSubScalar", exportAddress(floatArraySubScalar)},
    {"primitiveMulScalar", exportAddress(floatArrayMulScalar)},
    {"primitiveDivScalar", exportAddress(floatArrayDivScalar)},
    {"primitiveDotProduct", exportAddress(floatArrayDotProduct)},
    {"primitiveEqual", exportAddress(floatArrayEqual)},
    {"primitiveHashArray", exportAddress(floatArrayHash)},
    {nullptr, nullptr},
};
