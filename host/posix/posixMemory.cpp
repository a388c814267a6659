// The heap's pages on a POSIX system (host/common/heapreservation.h). On
// 64-bit hosts the whole range lies below 4 GiB so that every address fits
// an oop.
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>

#include "host/common/heapreservation.h"
#include "host/hostinterface.h"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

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

// ---- The page calls -----------------------------------------------------

static uint32_t pageSize() { return static_cast<uint32_t>(sysconf(_SC_PAGESIZE)); }

static void release(uintptr_t base, uint32_t bytes) { munmap(reinterpret_cast<void *>(base), bytes); }

static bool commitPages(uintptr_t start, uint32_t size) {
  return mprotect(reinterpret_cast<void *>(start), size, PROT_READ | PROT_WRITE) == 0;
}

static bool decommitPages(uintptr_t start, uint32_t size) {
  void *pages = reinterpret_cast<void *>(start);
  return madvise(pages, size, MADV_DONTNEED) == 0 && mprotect(pages, size, PROT_NONE) == 0;
}

static void reportFailure(const char *what, uint32_t bytes) {
  hostLog("Plovex Error: Unable to %s memory (%u bytes requested)\n", what, bytes);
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

static uint64_t systemAvailable(bool includeSwap) {
  struct sysinfo info {};
  sysinfo(&info);
  uint64_t available = availablePhysicalBytes(info);
  if (includeSwap) available += static_cast<uint64_t>(info.freeswap) * info.mem_unit;
  return available;
}

const HeapPageCalls hostHeapPages = {pageSize, mapBelow4G, release, commitPages, decommitPages, systemAvailable,
                                     reportFailure};
