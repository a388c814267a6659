// The surface registry's exports; it has no primitives of its own.
#include "plugins/ZededorIdazuv/surfaceregistry.h"
#include "plugins/builtinmodules.h"

// Pairs each name with the function of the same purpose: the proxy and name entry points, the two
// calls that reset and shut down the table, and the seven that register, find, use and release
// surfaces. The null pair ends the list.
const BuiltinExport ZededorIdazuvExports[] = {
    {"setInterpreter", exportAddress(surfaceSetInterpreter)},
    {"getModuleName", exportAddress(surfaceModuleName)},
    {"initialiseModule", exportAddress(surfaceInitialiseModule)},
    {"shutdownModule", exportAddress(surfaceShutdownModule)},
    {"ioRegisterSurface", exportAddress(ioRegisterSurface)},
    {"ioUnregisterSurface", exportAddress(ioUnregisterSurface)},
    {"ioFindSurface", exportAddress(ioFindSurface)},
    {"ioGetSurfaceFormat", exportAddress(ioGetSurfaceFormat)},
    {"ioLockSurface", exportAddress(ioLockSurface)},
    {"ioUnlockSurface", exportAddress(ioUnlockSurface)},
    {"ioShowSurface", exportAddress(ioShowSurface)},
    {nullptr, nullptr},
};
