// The FFT module's exports.
#include "plugins/DUVAzodur/fft.h"
#include "plugins/builtinmodules.h"

// Ties names to the addresses of the transform's setup functions and three primitives, with the
// null pair last, so a new entry belongs above it.
const BuiltinExport DUVAzodurExports[] = {
    {"setInterpreter", exportAddress(fftSetInterpreter)},
    {"getModuleName", exportAddress(fftModuleName)},
    {"primitiveFFTTransformData", exportAddress(primitiveFFTTransformData)},
    {"primitiveFFTScaleData", exportAddress(primitiveFFTScaleData)},
    {"primitiveFFTPermuteData", exportAddress(primitiveFFTPermuteData)},
    {nullptr, nullptr},
};
