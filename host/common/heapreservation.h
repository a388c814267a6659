// The heap's reservation, the same on every host: one address range whose
// start never moves, with whole pages committed and given back only at its
// committed end. hostReserveHeap, hostGrowHeap, hostShrinkHeap and
// hostAvailableMemory are written here once; each host supplies its page
// calls (hostHeapPages).
#ifndef PLOVEX_HEAPRESERVATION_H
#define PLOVEX_HEAPRESERVATION_H

#include <cstdint>

constexpr uint32_t LargestReservation = 0x78000000;  // 1920 MB
constexpr uint32_t ReservationStep = 0x8000000;      // 128 MB

struct HeapReservation {
  uint32_t pageSize;
  uint32_t initialCommit;
  uint32_t reservedBytes;
  uintptr_t heapBase;  // 0 before reservation or after failure
  uintptr_t committedEnd;
  uint32_t committedTotal;
};
HeapReservation hostHeapReservation();

// What each host gives: the system's calls on pages.
struct HeapPageCalls {
  uint32_t (*pageSize)();
  // An inaccessible range of that size (below 4 GiB where pointers are
  // wider), or null.
  void *(*reserve)(uint32_t bytes);
  void (*release)(uintptr_t base, uint32_t bytes);
  bool (*commit)(uintptr_t start, uint32_t bytes);
  bool (*decommit)(uintptr_t start, uint32_t bytes);
  // The memory the system has free, with its swap or page file if asked.
  uint64_t (*systemAvailable)(bool includeSwap);
  // Tells the user that a reservation (what: "allocate") or its first
  // commit ("commit") failed.
  void (*reportFailure)(const char *what, uint32_t bytes);
};
extern const HeapPageCalls hostHeapPages;

extern bool hostShowAllocationActivity;  // grow/shrink log lines

// The most the heap may ever hold (the -memory: option): later
// reservations are no larger, so nothing commits beyond it. 0: no bound.
void setHeapReservationLimit(uint32_t bytes);

// Whole pages for a commit: one page is added before rounding down, so an
// exact multiple still gains a page. 0 when the sum does not fit 32 bits.
uint32_t commitSizeFor(uint32_t bytes, uint32_t pageSize);
// Whole pages for a decommit: rounded down.
uint32_t decommitSizeFor(uint32_t bytes, uint32_t pageSize);

// Tries sizes from largest (1920 MB unless bounded) down in 128 MB steps,
// then the initial commit itself; answers the first size the attempt
// accepts, or 0.
typedef bool (*ReserveAttempt)(uint32_t bytes, void *context);
uint32_t reserveLargestFitting(uint32_t initialCommit, ReserveAttempt attempt, void *context,
                               uint32_t largest = LargestReservation);

#endif
