// The sound module's exports.
#include "plugins/SoundPlugin/soundplugin.h"
#include "plugins/builtinmodules.h"

// Each row pairs a name string with the address of the function behind it, so renaming a function
// leaves its exported name as it was. The first five rows serve the module itself, the rest are
// primitives. Of these, setInterpreter stores the proxy through which the primitives read
// arguments and answer, so it has to succeed before a primitive runs. The row of two nulls closes
// the table, which carries no count, so new rows belong above it.
const BuiltinExport SoundPluginExports[] = {
    {"setInterpreter", exportAddress(soundSetInterpreter)},
    {"getModuleName", exportAddress(soundModuleName)},
    {"initialiseModule", exportAddress(soundInitialiseModule)},
    {"shutdownModule", exportAddress(soundShutdownModule)},
    {"moduleUnloaded", exportAddress(soundModuleUnloaded)},
    {"primitiveSoundStart", exportAddress(primitiveSoundStart)},
    {"primitiveSoundStartWithSemaphore", exportAddress(primitiveSoundStartWithSemaphore)},
    {"primitiveSoundStop", exportAddress(primitiveSoundStop)},
    {"primitiveSoundAvailableSpace", exportAddress(primitiveSoundAvailableSpace)},
    {"primitiveSoundPlaySamples", exportAddress(primitiveSoundPlaySamples)},
    {"primitiveSoundPlaySilence", exportAddress(primitiveSoundPlaySilence)},
    {"primitiveSoundInsertSamples", exportAddress(primitiveSoundInsertSamples)},
    {"primitiveSoundStartRecording", exportAddress(primitiveSoundStartRecording)},
    {"primitiveSoundStopRecording", exportAddress(primitiveSoundStopRecording)},
    {"primitiveSoundRecordSamples", exportAddress(primitiveSoundRecordSamples)},
    {"primitiveSoundGetRecordingSampleRate", exportAddress(primitiveSoundGetRecordingSampleRate)},
    {"primitiveSoundSetRecordLevel", exportAddress(primitiveSoundSetRecordLevel)},
    {"primitiveSoundGetVolume", exportAddress(primitiveSoundGetVolume)},
    {"primitiveSoundSetLeftVolume", exportAddress(primitiveSoundSetLeftVolume)},
    {nullptr, nullptr},
};
