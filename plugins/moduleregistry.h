// The module registry: how a module name becomes a loaded module, the
// entry-point protocol, finding functions, and unloading.
//
// Module names are plain names (letters, digits, underscore, at most
// MaxModuleNameLength characters), never paths. Built-in modules are found
// first and a library on disk cannot stand in for one; with the sandbox on
// nothing is loaded from disk.
#ifndef PLOVEX_MODULEREGISTRY_H
#define PLOVEX_MODULEREGISTRY_H

#include <cstdint>

#include "host/hostinterface.h"
#include "host/modulenames.h"

// Names of this many bytes or more never name a library symbol.
constexpr int32_t ModuleNameBufferSize = 256;

enum class ModuleKind { Plugin, PlainLibrary };

struct ModuleRecord {
  ModuleRecord *next;
  HostModule handle;  // 0 for a built-in module and for the virtual machine
  bool plain;         // loaded without the plugin protocol (and the VM's own)
  char name[MaxModuleNameLength + 1];
};

// The function's address, or null. With a null functionName: 1 when the
// module is loaded or loadable, else null. A null or "" module is the
// virtual machine itself.
void *namedFunction(const char *functionName, const char *moduleName);
// Loads and starts the module; null when it cannot be had or refuses.
ModuleRecord *loadModule(const char *name, ModuleKind kind);
// For foreign calls: a library's handle (0 when there is none; "" names the
// virtual machine, also 0), and a symbol of a handle this registry gave out.
uintptr_t moduleLoadPlain(const char *name, int32_t length);
void *moduleSymbol(const char *name, int32_t length, uintptr_t handle);
// 1 when unloaded or not loaded, 0 when the module refused to go.
int32_t unloadModule(const char *name);
// At program exit: every plugin's shutdownModule; nothing is unloaded.
void shutdownAllModules();

// The nth (1-based) loaded record, newest first; null past the last.
const ModuleRecord *loadedModuleAt(uint32_t n);
// The text a listing shows for a module: its getModuleName answer when it
// has one, else its name.
const char *moduleDisplayName(const char *name, HostModule handle);

#endif
