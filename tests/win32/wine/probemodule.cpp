// A module library for the Wine tests, built under several names
// (PROBE_NAME). primitiveAnswer42 answers 42. Built with PROBE_IMPOSTOR it
// stands for a library that must never be loaded: loading it ends the
// process with status 77.
#include <windows.h>

#include "plugins/interpreterproxy.h"

#define EXPORT extern "C" __declspec(dllexport)

static const InterpreterProxy *proxy;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
#ifdef PROBE_IMPOSTOR
  if (reason == DLL_PROCESS_ATTACH) ExitProcess(77);
#endif
  return TRUE;
}

EXPORT const char *getModuleName() { return PROBE_NAME " 22 January 2002 (i)"; }

EXPORT int32_t setInterpreter(const InterpreterProxy *p) {
  if (!proxyIsCompatible(p)) return 0;
  proxy = p;
  return 1;
}

EXPORT void primitiveAnswer42() { proxy->stackDropThenPush(proxy->currentArgCount() + 1, proxy->signed32ObjectFor(42)); }
