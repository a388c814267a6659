// The file module's entry points, its run stamp and the file-access
// switch, which the security settings own.
#include "plugins/FilePlugin/filemodule.h"

#include "plugins/FilePlugin/filerecords.h"
#include "plugins/SecurityPlugin/security.h"

const InterpreterProxy *fileProxy;

namespace {

uint32_t runStamp;

}  // namespace

uint32_t fileRunStamp() { return runStamp; }

void fileAnswer(ProxyOop answer) { fileProxy->stackDropThenPush(fileProxy->currentArgCount() + 1, answer); }
void fileAnswerReceiver() { fileProxy->stackDrop(fileProxy->currentArgCount()); }

int32_t fileSetInterpreter(const InterpreterProxy *proxy) {
  if (!proxyIsCompatible(proxy)) return 0;
  fileProxy = proxy;
  return 1;
}

const char *fileModuleName() { return "FilePlugin 22 January 2002 (i)"; }

// A restart of the module within one run must still part its records from
// the earlier ones, even when the clock has not moved.
int32_t fileInitialiseModule() {
  uint32_t stamp = fileProxy->millisecondClock();
  if (stamp == runStamp) stamp++;
  runStamp = stamp ? stamp : 1;
  return 1;
}

int32_t fileShutdownModule() {
  fileRecordsCloseAll();
  fileForgetDirectorySearch();
  return 1;
}

int32_t fileModuleUnloaded(const char *) { return 1; }

// File types and creators do not exist here.
int32_t setMacFileTypeAndCreator(const char *, const char *, const char *) { return 1; }

void primitiveHasFileAccess() {
  if (fileProxy->currentArgCount() != 0) return fileProxy->primFail();
  fileAnswer(hasFileAccess() ? fileProxy->trueValue() : fileProxy->falseValue());
}

void primitiveDisableFileAccess() {
  if (fileProxy->currentArgCount() != 0) return fileProxy->primFail();
  disableFileAccess();
}
