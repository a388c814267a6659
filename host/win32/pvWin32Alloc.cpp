// The heap's pages on Windows (host/common/heapreservation.h).
#include <windows.h>

#include "host/common/heapreservation.h"
#include "host/hostinterface.h"

namespace {

// Reserves an address range first, then commits and decommits pages within it, handing these calls
// to the heap through one table.
uint32_t pageSize() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return system.dwPageSize;
}

void *reserve(uint32_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS); }

// Windows requires size 0 with MEM_RELEASE: the whole reservation goes at once, so bytes is unused
// and base must be what reserve returned.
void release(uintptr_t base, uint32_t bytes) { VirtualFree(reinterpret_cast<void *>(base), 0, MEM_RELEASE); }

bool commitPages(uintptr_t start, uint32_t size) {
  return VirtualAlloc(reinterpret_cast<void *>(start), size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

// The contents are lost but the addresses stay reserved, ready for commitPages again.
bool decommitPages(uintptr_t start, uint32_t size) {
  return VirtualFree(reinterpret_cast<void *>(start), size, MEM_DECOMMIT) != 0;
}

// The status is summed in 64 bits: the page file alone can read as 4 GB.
uint64_t systemAvailable(bool includeSwap) {
  MEMORYSTATUSEX status;
  // The call below fails unless dwLength is set first.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys + (includeSwap ? status.ullAvailPageFile : 0);
}

void reportFailure(const char *what, uint32_t bytes) {
  hostMessageBox(MB_OK | MB_ICONERROR, "Plovex Error:", "Unable to %s memory (%u bytes requested)", what, bytes);
}

}  // namespace

const HeapPageCalls hostHeapPages = {pageSize, reserve, release, commitPages, decommitPages, systemAvailable,
                                     reportFailure};
