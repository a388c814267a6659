// Start-up with a standard output handle that names nothing, as a parent
// that closed its own leaves it (Wine drops such a handle when it starts a
// program, so the probe sets it itself): the handle must be dropped, so that
// standard output is absent, while a sound standard error stays.
#include <windows.h>

#include <cstdio>

#include "host/hostfiles.h"
#include "host/win32/pvWin32Host.h"

int main() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FF0)));
  hostDropInvalidStandardHandles();
  bool outputAbsent = hostStandardStream(1) == 0;
  bool errorKept = error == nullptr || error == INVALID_HANDLE_VALUE || hostStandardStream(2) != 0;
  std::fprintf(stderr, "output %s, error %s\n", outputAbsent ? "absent" : "present", errorKept ? "kept" : "lost");
  return outputAbsent && errorKept ? 0 : 1;
}
