// The primitives on names: deleting and renaming files, making, removing
// and listing directories, the path separator and file types.
#include <cstring>

#include "host/hostfiles.h"
#include "plugins/FilePlugin/directorysearch.h"
#include "plugins/FilePlugin/fileintegers.h"
#include "plugins/FilePlugin/filemodule.h"
#include "plugins/FilePlugin/filepaths.h"
#include "plugins/FilePlugin/sandboxedfiles.h"
#include "plugins/SecurityPlugin/sandbox.h"

namespace {

const InterpreterProxy &proxy() { return *fileProxy; }

typedef int32_t (*NameOperation)(const FilePath &path);

// A primitive on its single path argument; the sandbox refuses in the call.
void onePathOperation(NameOperation operation) {
  const InterpreterProxy &p = proxy();
  FilePath path;
  // The tests run left to right: the count before the stack is read, and a complete path before
  // the operation gets it. An operation answering 0 fails the primitive.
  if (p.currentArgCount() != 1 || !filePathFrom(p.stackAt(0), &path) || !operation(path)) return p.primFail();
  fileAnswerReceiver();
}

// Stores a new element, holding the entry across the allocation.
ProxyOop withElement(ProxyOop entry, int32_t index, ProxyOop (*make)(const void *), const void *from) {
  const InterpreterProxy &p = proxy();
  // Only the entry needs this; from points at a host structure outside the image's objects.
  p.remapPush(entry);
  ProxyOop element = make(from);
  // make may move objects, so the old entry value is stale and callers must go on with the one
  // returned. The pop comes before the failure test, which keeps push and pop balanced when make
  // fails.
  entry = p.remapPop();
  if (!p.primFailed()) p.storeField(index, entry, element);
  return entry;
}

ProxyOop nameOf(const void *from) {
  const InterpreterProxy &p = proxy();
  const HostDirectoryEntry &e = *static_cast<const HostDirectoryEntry *>(from);
  ProxyOop name = p.instantiateClassSized(p.stringClass(), static_cast<int32_t>(e.nameLength));
  // The copy waits until the allocation has succeeded and takes nameLength bytes, leaving out any
  // terminator.
  if (!p.primFailed()) std::memcpy(p.indexedFieldsPointerOf(name), e.name, e.nameLength);
  return name;
}
ProxyOop createdOf(const void *from) {
  return fileUnsignedObject(secondsSince1901Of(static_cast<const HostDirectoryEntry *>(from)->created));
}
ProxyOop modifiedOf(const void *from) {
  return fileUnsignedObject(secondsSince1901Of(static_cast<const HostDirectoryEntry *>(from)->modified));
}
ProxyOop sizeOf(const void *from) { return fileUnsignedObject(static_cast<const HostDirectoryEntry *>(from)->size); }

// {name. creation seconds. modification seconds. isDirectory. size}
ProxyOop entryArray(const HostDirectoryEntry &e) {
  const InterpreterProxy &p = proxy();
  ProxyOop entry = p.instantiateClassSized(p.arrayClass(), 5);
  if (p.primFailed()) return 0;
  // Each step takes back the possibly moved entry and runs only if none before it failed.
  entry = withElement(entry, 0, nameOf, &e);
  if (!p.primFailed()) entry = withElement(entry, 1, createdOf, &e);
  if (!p.primFailed()) entry = withElement(entry, 2, modifiedOf, &e);
  // The booleans already exist, so nothing is allocated and a plain store is enough.
  if (!p.primFailed()) p.storeField(3, entry, e.isDirectory ? p.trueValue() : p.falseValue());
  if (!p.primFailed()) entry = withElement(entry, 4, sizeOf, &e);
  return entry;
}

}  // namespace

void primitiveFileDelete() { onePathOperation(sandboxedFileDelete); }
void primitiveDirectoryCreate() { onePathOperation(sandboxedDirectoryCreate); }
void primitiveDirectoryDelete() { onePathOperation(sandboxedDirectoryDelete); }

void primitiveFileRename() {
  const InterpreterProxy &p = proxy();
  FilePath from, to;
  // The last argument is on top of the stack, so the new name is at depth 0 and the old one at
  // depth 1.
  if (p.currentArgCount() != 2 || !filePathFrom(p.stackAt(1), &from) || !filePathFrom(p.stackAt(0), &to))
    return p.primFail();
  if (!sandboxedFileRename(from, to)) return p.primFail();
  fileAnswerReceiver();
}

// A path the sandbox refuses looks like an empty directory.
void primitiveDirectoryLookup() {
  const InterpreterProxy &p = proxy();
  FilePath path;
  if (p.currentArgCount() != 2) return p.primFail();
  int32_t index = p.stackSmallIntAt(0);
  // An index below 1 must stop here: the cast to unsigned further down would turn -1 into
  // 4294967295 and step through the whole directory.
  if (p.primFailed() || index < 1 || !filePathFrom(p.stackAt(1), &path)) return p.primFail();
  // This comes before the lookup, so a refused path leaves the kept search undisturbed.
  if (!sandboxAllowsRead(path.text, path.length)) return fileAnswer(p.nilValue());
  HostDirectoryEntry entry;
  LookupStatus status = directoryLookup(path, static_cast<uint32_t>(index), &entry);
  // A bad path fails the primitive, while running out of entries answers nil, so a caller counting
  // upwards can tell the end from an error.
  if (status == LookupBadPath) return p.primFail();
  if (status == LookupNoMore) return fileAnswer(p.nilValue());
  ProxyOop answer = entryArray(entry);
  if (!p.primFailed()) fileAnswer(answer);
}

void primitiveDirectoryDelimitor() {
  const InterpreterProxy &p = proxy();
  if (p.currentArgCount() != 0) return p.primFail();
  // The table is indexed from 0 by byte value, so a '/' reads slot 47. The unsigned cast keeps a
  // byte above 127 from becoming a negative index.
  ProxyOop character = p.fieldAt(static_cast<unsigned char>(hostPathSeparator()), p.characterTableValue());
  if (!p.primFailed()) fileAnswer(character);
}

void primitiveDirectoryGetMacTypeAndCreator() { proxy().primFail(); }

// The three arguments are counted but otherwise ignored.
void primitiveDirectorySetMacTypeAndCreator() {
  if (proxy().currentArgCount() != 3) return proxy().primFail();
  fileAnswerReceiver();
}
