// The modules compiled into the program. Each module lists its exported
// functions (and the odd variable) by the name a lookup asks for; the table
// lists the modules in a fixed order, which is the order the built-in
// module listing enumerates. The virtual machine's own entries form two
// modules named "" (empty), one before the plugins and one after.
#ifndef PLOVEX_BUILTINMODULES_H
#define PLOVEX_BUILTINMODULES_H

#include <cstdint>

struct BuiltinExport {
  const char *name;  // null ends a module's list
  void *address;
};

struct BuiltinModule {
  const char *name;  // null ends the table
  const BuiltinExport *exports;
};

template <typename F>
void *exportAddress(F function) {
  return reinterpret_cast<void *>(function);
}

// The virtual machine's own entries.
extern const BuiltinExport VmLeadingExports[];
extern const BuiltinExport VmTrailingExports[];

// The modules compiled in.
extern const BuiltinExport ZuzOdaDedediExports[];
extern const BuiltinExport ZededorIdazuvExports[];
extern const BuiltinExport FilePluginExports[];
extern const BuiltinExport RidurIdaravidExports[];
extern const BuiltinExport DUVAzodurExports[];
extern const BuiltinExport ZarovAzudaVezaduExports[];
extern const BuiltinExport Veduva2d3IvuruzExports[];
extern const BuiltinExport VAZAzuvaExports[];
extern const BuiltinExport SecurityPluginExports[];
extern const BuiltinExport DivOdizodExports[];
extern const BuiltinExport SocketPluginExports[];
extern const BuiltinExport AsynchFilePluginExports[];
extern const BuiltinExport ZODUZedizuDazizoExports[];
extern const BuiltinExport DeviVudevadadEderadExports[];
extern const BuiltinExport ZevezOreverudadOvavarExports[];
extern const BuiltinExport KlattExports[];
extern const BuiltinExport StarPlovexPluginExports[];
extern const BuiltinExport ADPCMCodecPluginExports[];
extern const BuiltinExport SoundCodecPrimsExports[];
extern const BuiltinExport R2IRureraExports[];
extern const BuiltinExport Plovex3DExports[];
extern const BuiltinExport SerialPluginExports[];
extern const BuiltinExport DropPluginExports[];
extern const BuiltinExport JoystickTabletPluginExports[];
extern const BuiltinExport SoundPluginExports[];
extern const BuiltinExport MIDIPluginExports[];

// The table lookups scan; the program's own unless a test installs another.
extern const BuiltinModule *const ProgramBuiltinModules;
extern const BuiltinModule *builtinModules;

// The address of the first entry, in table order, whose module and name
// match; null or "" names match only a module named "". A null name finds
// nothing.
void *builtinLookup(const char *functionName, const char *moduleName);
// Whether the table holds that module: a plugin (one with setInterpreter),
// or "" for the virtual machine.
bool isBuiltinModule(const char *moduleName);
// The nth (1-based) module of the table that has setInterpreter; null past
// the last.
const BuiltinModule *builtinPluginAt(uint32_t n);

#endif
