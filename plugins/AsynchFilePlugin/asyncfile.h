// The asynchronous file module: each open file has a worker thread that
// moves bytes between the file and the file's transfer buffer, one transfer
// at a time, and signals the file's semaphore when a transfer ends, well or
// not. The image starts a transfer and collects its result later.
#ifndef PLOVEX_ASYNCHFILEPLUGIN_ASYNCFILE_H
#define PLOVEX_ASYNCHFILEPLUGIN_ASYNCFILE_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *asyncFileProxy;

int32_t asyncFileSetInterpreter(const InterpreterProxy *proxy);
const char *asyncFileModuleName();
int32_t asyncFileInitialiseModule();
int32_t asyncFileShutdownModule();

void primitiveAsyncFileOpen();
void primitiveAsyncFileClose();
void primitiveAsyncFileReadStart();
void primitiveAsyncFileReadResult();
void primitiveAsyncFileWriteStart();
void primitiveAsyncFileWriteResult();

#endif
