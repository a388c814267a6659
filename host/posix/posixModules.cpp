// Loadable modules: shared libraries opened by full path from the program's
// directory and its plugins/ subdirectory, never through the system's own
// search. Only plain names are accepted, and a function is answered only
// when the library itself defines it (not one of its dependencies).
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#include "host/hostinterface.h"
#include "host/modulenames.h"

namespace {

std::string vmDirectory() {
  int32_t length = hostVmPathLength();
  if (length <= 0) return "";
  std::string path(static_cast<size_t>(length), '\0');
  path.resize(static_cast<size_t>(hostVmPathRead(&path[0], length)));
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

void *openByPath(const std::string &path) {
  if (path.empty() || path[0] != '/') return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

HostModule hostLoadModule(const char *moduleName) {
  if (hostSandboxActive() || !isPlainModuleName(moduleName)) return 0;
  std::string name = moduleName;
  const std::string directories[] = {vmDirectory(), vmDirectory() + "plugins/"};
  const std::string fileNames[] = {name, name + ".so", "lib" + name + ".so"};
  for (const std::string &directory : directories)
    for (const std::string &file : fileNames)
      if (void *handle = openByPath(directory + file)) return reinterpret_cast<HostModule>(handle);
  return 0;
}

void *hostFindFunction(const char *functionName, HostModule module) {
  if (!functionName || !module) return nullptr;
  void *handle = reinterpret_cast<void *>(module);
  void *address = dlsym(handle, functionName);
  if (!address) return nullptr;
  struct link_map *library = nullptr;
  Dl_info info;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &library) != 0 || !library || !dladdr(address, &info)) return nullptr;
  return info.dli_fname && library->l_name && std::strcmp(info.dli_fname, library->l_name) == 0 ? address : nullptr;
}

void hostUnloadModule(HostModule module) {
  if (module) dlclose(reinterpret_cast<void *>(module));
}
