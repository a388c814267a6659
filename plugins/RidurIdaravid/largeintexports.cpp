// The large-integer module's exports.
#include "plugins/RidurIdaravid/largeint.h"
#include "plugins/builtinmodules.h"

// Maps each exported name to the address of the function that serves it, with a null pair closing
// the table. primDigitBitShift and primDigitBitShiftMagnitude share one function, which takes the
// receiver and one argument, while _primDigitBitShift leads to the form that expects two
// arguments. setInterpreter and getModuleName return plain C values; the other entries are void
// functions that answer through the interpreter's stack. setInterpreter has to accept a proxy
// before those are called, since they reach the interpreter through the pointer it stores.
const BuiltinExport RidurIdaravidExports[] = {
    {"setInterpreter", exportAddress(largeIntSetInterpreter)},
    {"getModuleName", exportAddress(largeIntModuleName)},
    {"primDigitAdd", exportAddress(primDigitAdd)},
    {"primDigitAddWith", exportAddress(primDigitAddWith)},
    {"primDigitSubtract", exportAddress(primDigitSubtract)},
    {"primDigitSubtractWith", exportAddress(primDigitSubtractWith)},
    {"primDigitMultiplyNegative", exportAddress(primDigitMultiplyNegative)},
    {"primDigitMultiplyWithNegative", exportAddress(primDigitMultiplyWithNegative)},
    {"primDigitDivNegative", exportAddress(primDigitDivNegative)},
    {"primDigitDivWithNegative", exportAddress(primDigitDivWithNegative)},
    {"primDigitBitAnd", exportAddress(primDigitBitAnd)},
    {"primDigitBitOr", exportAddress(primDigitBitOr)},
    {"primDigitBitXor", exportAddress(primDigitBitXor)},
    {"primDigitBitLogicWithOp", exportAddress(primDigitBitLogicWithOp)},
    {"primDigitBitShift", exportAddress(primDigitBitShift)},
    {"primDigitBitShiftMagnitude", exportAddress(primDigitBitShift)},
    {"_primDigitBitShift", exportAddress(primDigitBitShiftWith)},
    {"primDigitCompare", exportAddress(primDigitCompare)},
    {"primDigitCompareWith", exportAddress(primDigitCompareWith)},
    {"primAnyBitFromTo", exportAddress(primAnyBitFromTo)},
    {"primAsLargeInteger", exportAddress(primAsLargeInteger)},
    {"primNormalize", exportAddress(primNormalize)},
    {"primNormalizePositive", exportAddress(primNormalizePositive)},
    {"primNormalizeNegative", exportAddress(primNormalizeNegative)},
    {"primCheckIfCModuleExists", exportAddress(primCheckIfCModuleExists)},
    {"primGetModuleName", exportAddress(primGetModuleName)},
    {nullptr, nullptr},
};
