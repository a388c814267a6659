// The program's module table and the searches over it.
#include "plugins/builtinmodules.h"

#include <cstring>

namespace {

// Plugins are added here, in listing order, as they are built.
const BuiltinModule ProgramTable[] = {
    {"", VmLeadingExports},
    {"ZuzOdaDededi", ZuzOdaDedediExports},
    {"ZededorIdazuv", ZededorIdazuvExports},
    {"FilePlugin", FilePluginExports},
    {"RidurIdaravid", RidurIdaravidExports},
    {"DUVAzodur", DUVAzodurExports},
    {"ZarovAzudaVezadu", ZarovAzudaVezaduExports},
    {"Veduva2d3Ivuruz", Veduva2d3IvuruzExports},
    {"VAZAzuva", VAZAzuvaExports},
    {"SecurityPlugin", SecurityPluginExports},
    {"DivOdizod", DivOdizodExports},
    {"SocketPlugin", SocketPluginExports},
    {"AsynchFilePlugin", AsynchFilePluginExports},
    {"ZODUZedizuDazizo", ZODUZedizuDazizoExports},
    {"DeviVudevadadEderad", DeviVudevadadEderadExports},
    {"ZevezOreverudadOvavar", ZevezOreverudadOvavarExports},
    {"Klatt", KlattExports},
    {"StarPlovexPlugin", StarPlovexPluginExports},
    {"ADPCMCodecPlugin", ADPCMCodecPluginExports},
    {"SoundCodecPrims", SoundCodecPrimsExports},
    {"R2IRurera", R2IRureraExports},
    {"Plovex3D", Plovex3DExports},
    {"SerialPlugin", SerialPluginExports},
    {"DropPlugin", DropPluginExports},
    {"JoystickTabletPlugin", JoystickTabletPluginExports},
    {"SoundPlugin", SoundPluginExports},
    {"MIDIPlugin", MIDIPluginExports},
    {"", VmTrailingExports},
    {nullptr, nullptr},
};

bool isEmpty(const char *name) { return !name || !*name; }

// A null or empty wanted name matches only records named "", so it never acts as a wildcard over
// the plugins.
bool sameModule(const char *recordName, const char *wanted) {
  if (isEmpty(wanted)) return isEmpty(recordName);
  return recordName && std::strcmp(recordName, wanted) == 0;
}

// A module with a null export list simply has no match.
void *exportOf(const BuiltinModule &module, const char *functionName) {
  for (const BuiltinExport *e = module.exports; e && e->name; e++)
    if (std::strcmp(e->name, functionName) == 0) return e->address;
  return nullptr;
}

}  // namespace

const BuiltinModule *const ProgramBuiltinModules = ProgramTable;
// The searches below go through this pointer, so replacing it redirects them all; it must point to
// a table ended by a null name.
const BuiltinModule *builtinModules = ProgramTable;

void *builtinLookup(const char *functionName, const char *moduleName) {
  if (isEmpty(functionName)) return nullptr;
  // A matching module that lacks the function does not end the search. That is how a lookup with
  // an empty module name reaches the second "" module after failing in the first.
  for (const BuiltinModule *m = builtinModules; m->name; m++)
    if (sameModule(m->name, moduleName))
      if (void *address = exportOf(*m, functionName)) return address;
  return nullptr;
}

bool isBuiltinModule(const char *moduleName) {
  // Answered without consulting the table, so it holds even for an installed table with no ""
  // module.
  if (isEmpty(moduleName)) return true;
  return builtinLookup("setInterpreter", moduleName) != nullptr;
}

const BuiltinModule *builtinPluginAt(uint32_t n) {
  uint32_t count = 0;
  // The count rises only for named modules with setInterpreter, as the earlier tests
  // short-circuit. If A and C have it and B between them does not, n = 2 gives C. Counting starts
  // at 1, so n = 0 finds nothing.
  for (const BuiltinModule *m = builtinModules; m->name; m++)
    if (!isEmpty(m->name) && exportOf(*m, "setInterpreter") && ++count == n) return m;
  return nullptr;
}
