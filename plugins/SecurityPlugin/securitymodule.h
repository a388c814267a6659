// The SecurityPlugin module: its start protocol and primitives, reached
// through the interpreter proxy.
#ifndef PLOVEX_SECURITYMODULE_H
#define PLOVEX_SECURITYMODULE_H

#include "plugins/interpreterproxy.h"

int32_t securitySetInterpreter(const InterpreterProxy *proxy);
const char *securityModuleName();
int32_t securityInitialise();
int32_t securityShutdown();

void primitiveGetSecureUserDirectory();
void primitiveGetUntrustedUserDirectory();
void primitiveCanWriteImage();
void primitiveDisableImageWrite();

#endif
