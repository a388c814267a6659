// Loaded modules as a list of records, newest first, and the start, lookup
// and unload protocols over it. The virtual machine's own record (name "")
// is not on the list.
#include "plugins/moduleregistry.h"

#include <cstring>
#include <new>

#include "plugins/builtinmodules.h"
#include "plugins/proxytable.h"
#include "primitives/namedfunctions.h"

namespace {

// Handle 0 and the empty name send its lookups to builtinLookup with "". As it is never linked,
// walks of the list miss it and code that needs it names it directly.
ModuleRecord vmRecord = {nullptr, 0, true, ""};
ModuleRecord *loadedModules = nullptr;

bool isEmpty(const char *name) { return !name || !*name; }

// Compares the whole name, case included. The name must not be null; the callers test or copy it
// first.
ModuleRecord *findRecord(const char *name) {
  for (ModuleRecord *r = loadedModules; r; r = r->next)
    if (std::strcmp(r->name, name) == 0) return r;
  return nullptr;
}

// The handle alone decides where to look: 0 means the built-in tables, searched by module name,
// and anything else is a host library.
void *entryOf(const ModuleRecord &record, const char *entry) {
  if (record.handle == 0) return builtinLookup(entry, record.name);
  return hostFindFunction(entry, record.handle);
}

// A missing entry stays null through the cast, so callers test the result before they call it.
template <typename Entry>
Entry entryAs(const ModuleRecord &record, const char *entry) {
  return reinterpret_cast<Entry>(entryOf(record, entry));
}

// Walks the links instead of the records, so the head needs no case of its own. The record is only
// taken off the list; freeing it is left to the caller.
void unlink(ModuleRecord *record) {
  for (ModuleRecord **link = &loadedModules; *link; link = &(*link)->next)
    if (*link == record) {
      *link = record->next;
      return;
    }
}

// A module without getModuleName passes. Only the beginning is compared: for a record named "Foo"
// the answer "Foo 2" fits, while "Fo" or a null answer does not.
bool nameAnswerFits(const ModuleRecord &record) {
  GetModuleNameEntry getModuleName = entryAs<GetModuleNameEntry>(record, "getModuleName");
  if (!getModuleName) return true;
  const char *text = getModuleName();
  return text && std::strncmp(text, record.name, std::strlen(record.name)) == 0;
}

// getModuleName must begin with the module's name, setInterpreter must take
// the proxy, initialiseModule (when present) must agree.
bool startModule(const ModuleRecord &record) {
  if (!nameAnswerFits(record)) return false;
  SetInterpreterEntry setInterpreter = entryAs<SetInterpreterEntry>(record, "setInterpreter");
  // setInterpreter is the one entry a plugin must have. It runs before initialiseModule so that
  // the module already holds the proxy when it initialises.
  if (!setInterpreter || !setInterpreter(interpreterProxy())) return false;
  InitialiseModuleEntry initialiseModule = entryAs<InitialiseModuleEntry>(record, "initialiseModule");
  return !initialiseModule || initialiseModule();
}

// Where the module's code comes from: 0 for a built-in plugin, a library
// handle, or nothing (false).
bool findCode(const char *name, ModuleKind kind, HostModule *handle) {
  *handle = 0;
  bool builtIn = isBuiltinModule(name);
  // A built-in name asked for as a plain library fails here and never reaches the disk. For a
  // plugin the handle stays 0, which marks the record as built-in.
  if (builtIn) return kind == ModuleKind::Plugin;
  if (hostSandboxActive()) return false;
  *handle = hostLoadModule(name);
  return *handle != 0;
}

// Needs the leaving record still allocated, since its name is passed to every listener. The
// virtual machine's own listener is called last and separately because it is not on the list.
void broadcastUnloaded(const ModuleRecord *leaving) {
  for (ModuleRecord *r = loadedModules; r; r = r->next)
    if (r != leaving)
      if (ModuleUnloadedEntry unloaded = entryAs<ModuleUnloadedEntry>(*r, "moduleUnloaded")) unloaded(leaving->name);
  if (ModuleUnloadedEntry own = entryAs<ModuleUnloadedEntry>(vmRecord, "moduleUnloaded")) own(leaving->name);
}

bool handleIsLoaded(uintptr_t handle) {
  for (ModuleRecord *r = loadedModules; r; r = r->next)
    if (r->handle == handle) return true;
  return false;
}

// A name from a buffer of that length: shorter than the limit and without
// a zero byte inside.
bool copyName(const char *name, int32_t length, char (&buffer)[ModuleNameBufferSize]) {
  if (!name || length < 0 || length >= ModuleNameBufferSize) return false;
  std::memcpy(buffer, name, static_cast<size_t>(length));
  buffer[length] = 0;
  return std::strlen(buffer) == static_cast<size_t>(length);
}

}  // namespace

// Does not look for a record of the same name, so callers try findRecord first; otherwise a module
// could be listed twice.
ModuleRecord *loadModule(const char *name, ModuleKind kind) {
  if (!isPlainModuleName(name)) return nullptr;
  HostModule handle;
  if (!findCode(name, kind, &handle)) return nullptr;
  ModuleRecord *record = new (std::nothrow) ModuleRecord{loadedModules, handle, kind == ModuleKind::PlainLibrary, ""};
  if (!record) {
    if (handle) hostUnloadModule(handle);
    return nullptr;
  }
  // The copy has no bound of its own and relies on the name check above to keep the name within
  // the record's array.
  std::strcpy(record->name, name);
  // On the list before it starts: its start-up may look up its own functions.
  loadedModules = record;
  if (kind == ModuleKind::PlainLibrary || startModule(*record)) return record;
  // Undoes the steps above in order. The record is searched for, not just popped from the head,
  // because its start-up may have loaded another module in front of it.
  unlink(record);
  if (handle) hostUnloadModule(handle);
  delete record;
  return nullptr;
}

// An unloaded module is loaded and started as a side effect, even when functionName is null and
// the caller only asks whether it is there. The module is settled first, so the answer 1 is given
// only for one that could be had.
void *namedFunction(const char *functionName, const char *moduleName) {
  ModuleRecord *record = &vmRecord;
  if (!isEmpty(moduleName)) {
    if (!isPlainModuleName(moduleName)) return nullptr;
    record = findRecord(moduleName);
    if (!record) record = loadModule(moduleName, ModuleKind::Plugin);
  }
  if (!record) return nullptr;
  if (!functionName) return reinterpret_cast<void *>(uintptr_t(1));
  if (!*functionName) return nullptr;
  return entryOf(*record, functionName);
}

uintptr_t moduleLoadPlain(const char *name, int32_t length) {
  char buffer[ModuleNameBufferSize];
  if (!copyName(name, length, buffer) || length == 0) return 0;
  // A module already on the list is reused whatever its kind, so a name loaded as a plugin gives
  // that plugin's handle, or 0 if it is built-in.
  ModuleRecord *record = findRecord(buffer);
  if (!record) record = loadModule(buffer, ModuleKind::PlainLibrary);
  return record ? record->handle : 0;
}

void *moduleSymbol(const char *name, int32_t length, uintptr_t handle) {
  char buffer[ModuleNameBufferSize];
  // The handle is compared with those on the list before the host sees it, so one kept from before
  // an unload gives null unless a listed module has the same handle.
  if (!copyName(name, length, buffer) || handle == 0 || !handleIsLoaded(handle)) return nullptr;
  return hostFindFunction(buffer, handle);
}

// The order matters: shutdownModule may still refuse with nothing changed, the others are told
// while the name exists, and the record is freed last. An empty name answers 0, so the virtual
// machine cannot be unloaded.
int32_t unloadModule(const char *name) {
  if (isEmpty(name)) return 0;
  ModuleRecord *record = findRecord(name);
  if (!record) return 1;
  if (!record->plain)
    if (ShutdownModuleEntry shutdown = entryAs<ShutdownModuleEntry>(*record, "shutdownModule"))
      if (!shutdown()) return 0;
  broadcastUnloaded(record);
  if (record->handle) hostUnloadModule(record->handle);
  unlink(record);
  delete record;
  return 1;
}

// Refusals are ignored and the records stay on the list.
void shutdownAllModules() {
  for (ModuleRecord *r = loadedModules; r; r = r->next)
    if (!r->plain)
      if (ShutdownModuleEntry shutdown = entryAs<ShutdownModuleEntry>(*r, "shutdownModule")) shutdown();
}

// The count is raised before it is compared, so the first record is 1 and asking for 0 gives null.
const ModuleRecord *loadedModuleAt(uint32_t n) {
  uint32_t count = 0;
  for (ModuleRecord *r = loadedModules; r; r = r->next)
    if (++count == n) return r;
  return nullptr;
}

// The text may belong to the module itself, so it should be used or copied before that module is
// unloaded.
const char *moduleDisplayName(const char *name, HostModule handle) {
  void *entry = handle ? hostFindFunction("getModuleName", handle) : builtinLookup("getModuleName", name);
  const char *text = entry ? reinterpret_cast<GetModuleNameEntry>(entry)() : nullptr;
  return text ? text : name;
}

// The primitives' lookup always names a function: never the "is loadable"
// answer 1.
void *lookupNamedFunction(const char *module, const char *function) {
  return isEmpty(function) ? nullptr : namedFunction(function, module);
}
