// What the file module's pieces share: the proxy, the run stamp, and the
// primitives the export list names. Every primitive works through the proxy.
#ifndef PLOVEX_FILEMODULE_H
#define PLOVEX_FILEMODULE_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *fileProxy;

// The module's entry points.
int32_t fileSetInterpreter(const InterpreterProxy *proxy);
const char *fileModuleName();
int32_t fileInitialiseModule();
int32_t fileShutdownModule();
int32_t fileModuleUnloaded(const char *moduleName);
int32_t setMacFileTypeAndCreator(const char *name, const char *type, const char *creator);

// Set when the module starts; never 0, and different from the one before.
uint32_t fileRunStamp();

// Replaces the receiver and arguments by the answer.
void fileAnswer(ProxyOop answer);
// Drops the arguments, answering the receiver.
void fileAnswerReceiver();

void primitiveFileOpen();
void primitiveFileClose();
void primitiveFileAtEnd();
void primitiveFileGetPosition();
void primitiveFileSetPosition();
void primitiveFileSize();
void primitiveFileRead();
void primitiveFileWrite();
void primitiveFileFlush();
void primitiveFileTruncate();
void primitiveFileStandardStreams();
void primitiveFileStandardInputIsTerminal();

void primitiveFileDelete();
void primitiveFileRename();
void primitiveDirectoryCreate();
void primitiveDirectoryDelete();
void primitiveDirectoryLookup();
void primitiveDirectoryDelimitor();
void primitiveDirectoryGetMacTypeAndCreator();
void primitiveDirectorySetMacTypeAndCreator();
void primitiveHasFileAccess();
void primitiveDisableFileAccess();

// For the modules that hand files out (dropped files, browser results):
// a new file record with that name opened read-only, through the sandbox
// as primitiveFileOpen opens; 0, with the primitive failed, when it cannot.
// The file module must have been started: namedFunction(nullptr,
// "FilePlugin") starts it. Not exported: the image cannot call it.
ProxyOop fileOpenReadOnlyRecord(const char *name, uint32_t length);

// Forgets the directory search kept between lookups.
void fileForgetDirectorySearch();

#endif
