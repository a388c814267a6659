// The serial module's exports.
#include "plugins/SerialPlugin/serial.h"
#include "plugins/builtinmodules.h"

// Pairs the name of each entry point of the serial module with its function's address, the start
// and stop functions before the port primitives. A pair of nulls ends the table, so new entries go
// before it.
const BuiltinExport SerialPluginExports[] = {
    {"setInterpreter", exportAddress(serialSetInterpreter)},
    {"getModuleName", exportAddress(serialModuleName)},
    {"initialiseModule", exportAddress(serialInitialiseModule)},
    {"shutdownModule", exportAddress(serialShutdownModule)},
    {"primitiveSerialPortOpen", exportAddress(primitiveSerialPortOpen)},
    {"primitiveSerialPortClose", exportAddress(primitiveSerialPortClose)},
    {"primitiveSerialPortRead", exportAddress(primitiveSerialPortRead)},
    {"primitiveSerialPortWrite", exportAddress(primitiveSerialPortWrite)},
    {nullptr, nullptr},
};
