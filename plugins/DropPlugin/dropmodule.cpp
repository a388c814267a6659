// The drag-and-drop module: the main window becomes a drop target while the
// module is loaded, and the image fetches the last drop's files by index,
// as names or opened read-only.
#include <cstring>

#include "host/hostinterface.h"
#include "plugins/FilePlugin/filemodule.h"
#include "plugins/builtinmodules.h"
#include "plugins/interpreterproxy.h"
#include "plugins/moduleregistry.h"

namespace {

const InterpreterProxy *dropProxy;

int32_t dropSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  dropProxy = proxy;
  return 1;
}

const char *dropModuleName() { return "DropPlugin 22 January 2002 (i)"; }

int32_t dropInitialiseModule() {
  hostDropTargetStart();
  return 1;
}

int32_t dropShutdownModule() {
  hostDropTargetStop();
  return 1;
}

// The name of the dropped file the one argument numbers, or null with the
// primitive failed.
const char *droppedName() {
  const InterpreterProxy &p = *dropProxy;
  if (p.currentArgCount() != 1) return p.primFail(), nullptr;
  int32_t index = p.stackSmallIntAt(0);
  const char *name = p.primFailed() ? nullptr : hostDroppedFileName(index);
  if (!name) p.primFail();
  return name;
}

void primitiveDropRequestFileName() {
  const InterpreterProxy &p = *dropProxy;
  const char *name = droppedName();
  if (!name) return;
  size_t length = std::strlen(name);
  ProxyOop string = p.instantiateClassSized(p.stringClass(), static_cast<int32_t>(length));
  if (p.primFailed()) return;
  std::memcpy(p.indexedFieldsPointerOf(string), name, length);
  p.stackDropThenPush(2, string);
}

void primitiveDropRequestFileHandle() {
  const InterpreterProxy &p = *dropProxy;
  const char *name = droppedName();
  if (!name) return;
  // The file module opens it as its own open primitive does, sandbox and all.
  if (!namedFunction(nullptr, "FilePlugin")) return p.primFail();
  ProxyOop record = fileOpenReadOnlyRecord(name, static_cast<uint32_t>(std::strlen(name)));
  if (record && !p.primFailed()) p.stackDropThenPush(2, record);
}

}  // namespace

const BuiltinExport DropPluginExports[] = {
    {"setInterpreter", exportAddress(dropSetInterpreter)},
    {"getModuleName", exportAddress(dropModuleName)},
    {"initialiseModule", exportAddress(dropInitialiseModule)},
    {"shutdownModule", exportAddress(dropShutdownModule)},
    {"primitiveDropRequestFileName", exportAddress(primitiveDropRequestFileName)},
    {"primitiveDropRequestFileHandle", exportAddress(primitiveDropRequestFileHandle)},
    {nullptr, nullptr},
};
