// The mixing module's exports.
#include "plugins/ZevezOreverudadOvavar/synth.h"
#include "plugins/builtinmodules.h"

// Maps each exported name to the address of its function, with a pair of nulls marking the end of
// the table. The primitives are listed under their own function names. The setInterpreter entry
// leads to the function that stores the proxy, which has to happen before a primitive runs, since
// they all reach their operands through it.
const BuiltinExport ZevezOreverudadOvavarExports[] = {
    {"setInterpreter", exportAddress(synthSetInterpreter)},
    {"getModuleName", exportAddress(synthModuleName)},
    {"primitiveMixFMSound", exportAddress(primitiveMixFMSound)},
    {"primitiveMixPluckedSound", exportAddress(primitiveMixPluckedSound)},
    {"primitiveMixSampledSound", exportAddress(primitiveMixSampledSound)},
    {"primitiveMixLoopedSampledSound", exportAddress(primitiveMixLoopedSampledSound)},
    {"primitiveApplyReverb", exportAddress(primitiveApplyReverb)},
    {"primitiveFMSoundMix", exportAddress(primitiveFMSoundMix)},
    {"primitivePluckedSoundMix", exportAddress(primitivePluckedSoundMix)},
    {"primitiveSampledSoundMix", exportAddress(primitiveSampledSoundMix)},
    {"primitiveWaveTableSoundMix", exportAddress(primitiveWaveTableSoundMix)},
    {"primitiveOldSampledSoundMix", exportAddress(primitiveOldSampledSoundMix)},
    {nullptr, nullptr},
};
