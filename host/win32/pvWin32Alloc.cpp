// The heap's address range: one reservation whose start never moves, with
// pages committed and given back only at its committed end.
#include <windows.h>

#include <algorithm>

#include "host/win32/pvWin32Host.h"

bool hostShowAllocationActivity = false;

static HeapReservation reservation;

HeapReservation hostHeapReservation() { return reservation; }

static void reportFailure(const char *what, uint32_t bytes) {
  hostMessageBox(MB_OK | MB_ICONERROR, "Plovex Error:", "Unable to %s memory (%u bytes requested)", what, bytes);
}

static bool tryReserve(uint32_t bytes, void *context) {
  void *block = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  *static_cast<void **>(context) = block;
  return block != nullptr;
}

// A second load in one process starts afresh.
static void releaseReservation() {
  if (reservation.heapBase) VirtualFree(reinterpret_cast<void *>(reservation.heapBase), 0, MEM_RELEASE);
  reservation = HeapReservation{};
}

uintptr_t hostReserveHeap(uint32_t unused, uint32_t minimumBytes) {
  releaseReservation();
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  uint32_t pageSize = system.dwPageSize;
  uint32_t initialCommit = commitSizeFor(minimumBytes, pageSize);
  void *block = nullptr;
  uint32_t reserved = initialCommit ? reserveLargestFitting(initialCommit, tryReserve, &block) : 0;
  if (reserved == 0) {
    reportFailure("allocate", initialCommit ? initialCommit : minimumBytes);
    return 0;
  }
  if (!VirtualAlloc(block, initialCommit, MEM_COMMIT, PAGE_READWRITE)) {
    VirtualFree(block, 0, MEM_RELEASE);
    reportFailure("commit", initialCommit);
    return 0;
  }
  uintptr_t base = reinterpret_cast<uintptr_t>(block);
  reservation = HeapReservation{pageSize, initialCommit, reserved, base, base + initialCommit, initialCommit};
  return base;
}

static bool commitPages(uintptr_t start, uint32_t size) {
  return VirtualAlloc(reinterpret_cast<void *>(start), size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

static bool decommitPages(uintptr_t start, uint32_t size) {
  return VirtualFree(reinterpret_cast<void *>(start), size, MEM_DECOMMIT) != 0;
}

uintptr_t hostGrowHeap(uintptr_t currentEnd, uint32_t deltaBytes) {
  return growCommitted(reservation, currentEnd, deltaBytes, commitPages, hostShowAllocationActivity);
}

uintptr_t hostShrinkHeap(uintptr_t currentEnd, uint32_t deltaBytes) {
  return shrinkCommitted(reservation, currentEnd, deltaBytes, decommitPages, hostShowAllocationActivity);
}

// The status is summed in 64 bits: the page file alone can read as 4 GB.
uint32_t hostAvailableMemory(int32_t includeSwap) {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  uint64_t available = 0;
  if (GlobalMemoryStatusEx(&status)) {
    available = status.ullAvailPhys;
    if (includeSwap) available += status.ullAvailPageFile;
  }
  uint64_t uncommitted = reservation.reservedBytes - reservation.committedTotal;
  return static_cast<uint32_t>(std::min(available, uncommitted));
}
