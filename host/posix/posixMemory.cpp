// The heap's address range: one reservation whose start never moves, with
// pages committed and given back only at its committed end. On 64-bit hosts
// the whole range lies below 4 GiB so that every address fits an oop.
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "host/posix/posixHost.h"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

bool hostShowAllocationActivity = false;

static HeapReservation reservation;

HeapReservation hostHeapReservation() { return reservation; }

// ---- Placing the reservation ---------------------------------------------

static void *mapNoAccess(void *hint, uint32_t bytes, int extraFlags) {
  void *block = mmap(hint, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | extraFlags, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr uint64_t AddressLimit = 0x100000000ull;
constexpr uint64_t FirstHint = 0x1000000;  // above the null page and a low executable
constexpr uint64_t HintStep = 0x1000000;

// The end must stay below 4 GiB too: the committed end is kept in 32 bits.
static bool fitsOops(const void *block, uint32_t bytes) {
  return reinterpret_cast<uintptr_t>(block) + bytes < AddressLimit;
}

static void *mapBelow4G(uint32_t bytes) {
  for (uint64_t hint = FirstHint; hint + bytes < AddressLimit; hint += HintStep) {
    void *block = mapNoAccess(reinterpret_cast<void *>(hint), bytes, MAP_FIXED_NOREPLACE);
    if (!block) continue;
    if (fitsOops(block, bytes)) return block;
    munmap(block, bytes);  // a kernel without the flag took it as a mere hint
  }
#ifdef MAP_32BIT
  void *block = mapNoAccess(nullptr, bytes, MAP_32BIT);
  if (block && fitsOops(block, bytes)) return block;
  if (block) munmap(block, bytes);
#endif
  return nullptr;
}
#else
static void *mapBelow4G(uint32_t bytes) { return mapNoAccess(nullptr, bytes, 0); }
#endif

static bool tryReserve(uint32_t bytes, void *context) {
  void *block = mapBelow4G(bytes);
  *static_cast<void **>(context) = block;
  return block != nullptr;
}

// ---- The operations ------------------------------------------------------

static void reportFailure(const char *what, uint32_t bytes) {
  hostLog("Plovex Error: Unable to %s memory (%u bytes requested)\n", what, bytes);
}

// Tests load many images in one process: each load starts afresh.
static void releaseReservation() {
  if (reservation.heapBase) munmap(reinterpret_cast<void *>(reservation.heapBase), reservation.reservedBytes);
  reservation = HeapReservation{};
}

uintptr_t hostReserveHeap(uint32_t unused, uint32_t minimumBytes) {
  releaseReservation();
  uint32_t pageSize = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
  uint32_t initialCommit = commitSizeFor(minimumBytes, pageSize);
  void *block = nullptr;
  uint32_t reserved = initialCommit ? reserveLargestFitting(initialCommit, tryReserve, &block) : 0;
  if (reserved == 0) {
    reportFailure("allocate", initialCommit ? initialCommit : minimumBytes);
    return 0;
  }
  if (mprotect(block, initialCommit, PROT_READ | PROT_WRITE) != 0) {
    munmap(block, reserved);
    reportFailure("commit", initialCommit);
    return 0;
  }
  uintptr_t base = reinterpret_cast<uintptr_t>(block);
  reservation = HeapReservation{pageSize, initialCommit, reserved, base, base + initialCommit, initialCommit};
  return base;
}

static bool commitPages(uintptr_t start, uint32_t size) {
  return mprotect(reinterpret_cast<void *>(start), size, PROT_READ | PROT_WRITE) == 0;
}

static bool decommitPages(uintptr_t start, uint32_t size) {
  void *pages = reinterpret_cast<void *>(start);
  return madvise(pages, size, MADV_DONTNEED) == 0 && mprotect(pages, size, PROT_NONE) == 0;
}

uintptr_t hostGrowHeap(uintptr_t currentEnd, uint32_t deltaBytes) {
  return growCommitted(reservation, currentEnd, deltaBytes, commitPages, hostShowAllocationActivity);
}

uintptr_t hostShrinkHeap(uintptr_t currentEnd, uint32_t deltaBytes) {
  return shrinkCommitted(reservation, currentEnd, deltaBytes, decommitPages, hostShowAllocationActivity);
}

// MemAvailable counts reclaimable caches as free, as the system's own
// "available" figure does; older kernels lack it.
static uint64_t availablePhysicalBytes(const struct sysinfo &info) {
  uint64_t fallback = static_cast<uint64_t>(info.freeram) * info.mem_unit;
  FILE *meminfo = std::fopen("/proc/meminfo", "r");
  if (!meminfo) return fallback;
  char line[128];
  unsigned long long kilobytes = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, meminfo)) found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
  std::fclose(meminfo);
  return found ? kilobytes * 1024 : fallback;
}

uint32_t hostAvailableMemory(int32_t includeSwap) {
  struct sysinfo info {};
  sysinfo(&info);
  uint64_t available = availablePhysicalBytes(info);
  if (includeSwap) available += static_cast<uint64_t>(info.freeswap) * info.mem_unit;
  uint64_t uncommitted = reservation.reservedBytes - reservation.committedTotal;
  return static_cast<uint32_t>(std::min(available, uncommitted));
}
