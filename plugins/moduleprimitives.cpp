// The module primitives: unloading a module and listing the built-in and
// the loaded ones.
#include <cstring>

#include "interpreter/send.h"
#include "objectmemory/collector.h"
#include "plugins/builtinmodules.h"
#include "plugins/moduleregistry.h"
#include "primitives/pluginrows.h"
#include "primitives/system/systemrows.h"
#include "objectmemory/objectchecks.h"

namespace {

// Clears the arguments and the receiver below them, hence the + 1, and leaves the result in their
// place: a call with one argument drops two slots and pushes one.
void answer(oop result) { popThenPush(static_cast<uint32_t>(sendArgCount) + 1, result); }

// The length leaves out the terminating zero, so the new object holds just the characters.
oop newString(const char *text) {
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  oop string = allocate(splObj(ClassString), length);
  std::memcpy(firstByteOf(string), text, length);
  return string;
}

// A positive SmallInteger argument; 0 when there is none.
uint32_t ordinalArgument() {
  oop n = stackTop();
  return isSmallInt(n) && smallIntValue(n) > 0 ? static_cast<uint32_t>(smallIntValue(n)) : 0;
}

// A null name answers nil, which is how a listing tells its caller that it ran past the end. Text
// of 256 * 16 = 4096 bytes or more fails the primitive; 4095 still passes.
void answerName(const char *name, HostModule handle) {
  if (!name) return answer(nilOop);
  const char *text = moduleDisplayName(name, handle);
  if (std::strlen(text) >= static_cast<size_t>(ModuleNameBufferSize) * 16) return primFail();
  answer(newString(text));
}

// Every cached binding of a named function may name the module that went.
void forgetNamedFunctions() {
  forgetNamedPrimitiveBindings();
  flushCache();
  clearIndexCache();
  flushExternalPrimitives();
  forgetCalloutFunction();
}

}  // namespace

void primitiveUnloadModule() {
  oop name = stackTop();
  if (!isByteObject(name)) return primFail();
  uint32_t length = byteCountOf(name);
  // A length of 255 is the longest accepted, which leaves the last byte of the buffer for the
  // zero.
  if (length >= static_cast<uint32_t>(ModuleNameBufferSize)) return primFail();
  char text[ModuleNameBufferSize];
  std::memcpy(text, firstByteOf(name), length);
  text[length] = 0;
  // A zero byte inside the name would make the registry see a shorter name: four bytes with a zero
  // at the third give a strlen of 2, and the primitive fails.
  if (std::strlen(text) != length) return primFail();
  if (!unloadModule(text)) return primFail();
  // Runs only after the unload succeeded; a name that was not loaded also counts as success, so
  // the caches are emptied then too.
  forgetNamedFunctions();
  answer(stackReceiver());
}

void primitiveListBuiltinModule() {
  uint32_t n = ordinalArgument();
  if (n == 0) return primFail();
  const BuiltinModule *module = builtinPluginAt(n);
  answerName(module ? module->name : nullptr, 0);
}

void primitiveListLoadedModule() {
  uint32_t n = ordinalArgument();
  if (n == 0) return primFail();
  const ModuleRecord *record = loadedModuleAt(n);
  if (!record) return answer(nilOop);
  answerName(record->name, record->handle);
}
