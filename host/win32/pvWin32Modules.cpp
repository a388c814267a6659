// Loadable modules: libraries opened by full path from the program's
// directory and its plugins\ subdirectory, never through the system's own
// search (which would look in the current directory and the path). Only
// plain names are accepted; the registry asks for built-in modules first.
#include <windows.h>

#include <string>

#include "host/modulenames.h"
#include "host/win32/pvWin32Host.h"
#include "host/win32/pvWin32PathRules.h"

namespace {

HMODULE openByPath(const std::string &path) {
  if (!fitsPathBuffer(path) || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

HostModule hostLoadModule(const char *moduleName) {
  if (hostSandboxActive() || !isPlainModuleName(moduleName)) return 0;
  const std::string &vm = hostVmDirectory();
  if (vm.empty()) return 0;
  std::string name = moduleName;
  const std::string directories[] = {vm, vm + "plugins\\"};
  const std::string fileNames[] = {name + ".dll", name + "32.dll"};
  for (const std::string &directory : directories)
    for (const std::string &file : fileNames)
      if (HMODULE module = openByPath(directory + file)) return reinterpret_cast<HostModule>(module);
  return 0;
}

void *hostFindFunction(const char *functionName, HostModule module) {
  if (!functionName || !module) return nullptr;
  return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(module), functionName));
}

void hostUnloadModule(HostModule module) {
  if (module) FreeLibrary(reinterpret_cast<HMODULE>(module));
}
