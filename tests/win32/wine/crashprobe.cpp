// Drives the Win32 host's crash handler the way a fault in the running
// program would meet it: loads an image (so that there is an active process
// whose stack the report shows), installs the handler, then faults.
//   crashprobe image access  -- writes to address 0: a report, then the end
//   crashprobe image float   -- divides by zero with the exceptions unmasked:
//                               masked and resumed, exit status 0
#include <windows.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "host/win32/pvWin32Host.h"
#include "interpreter/vm.h"

static void loadImage(const char *path) {
  HostImageFile file = hostImageFileOpen(path, "rb");
  if (!file) {
    std::printf("cannot open %s\n", path);
    std::exit(2);
  }
  vmLoadImage(file, 0x2000000);
  hostImageFileClose(file);
}

volatile double zero = 0.0;

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path || !hostSetProgramPath(path)) return 2;
  hostHeadless = true;
  loadImage(argv[1]);
  hostInstallCrashHandler();
  if (std::strcmp(argv[2], "float") == 0) {
    _controlfp(0, _MCW_EM);  // every floating-point exception unmasked
    volatile double quotient = 1.0 / zero;
    volatile double again = 2.0 / zero;  // the handler has masked them for good
    std::printf("resumed after the floating-point fault: %g %g\n", quotient, again);
    return 0;
  }
  *static_cast<volatile int *>(nullptr) = 1;
  std::printf("the fault did not happen\n");
  return 1;
}
