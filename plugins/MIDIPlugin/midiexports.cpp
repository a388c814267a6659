// The MIDI module's exports.
#include "plugins/MIDIPlugin/midiplugin.h"
#include "plugins/builtinmodules.h"

// Ties the names the module is looked up by to the addresses of its functions, as a list of pairs
// closed by a null pair, since no length is kept beside it. The first five entries manage the
// module itself, and the rest are primitives. setInterpreter has to run before any primitive,
// because it stores the proxy through which they reach their arguments.
const BuiltinExport MIDIPluginExports[] = {
    {"setInterpreter", exportAddress(midiSetInterpreter)},
    {"getModuleName", exportAddress(midiModuleName)},
    {"initialiseModule", exportAddress(midiInitialiseModule)},
    {"shutdownModule", exportAddress(midiShutdownModule)},
    {"moduleUnloaded", exportAddress(midiModuleUnloaded)},
    {"primitiveMIDIGetPortCount", exportAddress(primitiveMIDIGetPortCount)},
    {"primitiveMIDIGetPortName", exportAddress(primitiveMIDIGetPortName)},
    {"primitiveMIDIGetPortDirectionality", exportAddress(primitiveMIDIGetPortDirectionality)},
    {"primitiveMIDIOpenPort", exportAddress(primitiveMIDIOpenPort)},
    {"primitiveMIDIClosePort", exportAddress(primitiveMIDIClosePort)},
    {"primitiveMIDIWrite", exportAddress(primitiveMIDIWrite)},
    {"primitiveMIDIRead", exportAddress(primitiveMIDIRead)},
    {"primitiveMIDIGetClock", exportAddress(primitiveMIDIGetClock)},
    {"primitiveMIDIParameterGet", exportAddress(primitiveMIDIParameterGet)},
    {"primitiveMIDIParameterSet", exportAddress(primitiveMIDIParameterSet)},
    {"primitiveMIDIParameterGetOrSet", exportAddress(primitiveMIDIParameterGetOrSet)},
    {nullptr, nullptr},
};
