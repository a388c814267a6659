// The arithmetic of the heap's reservation, the same on every host: how
// large a range to try, and how many whole pages a commit or decommit
// covers. The host supplies the system calls.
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

// Whole pages for a commit: one page is added before rounding down, so an
// exact multiple still gains a page. 0 when the sum does not fit 32 bits.
uint32_t commitSizeFor(uint32_t bytes, uint32_t pageSize);
// Whole pages for a decommit: rounded down.
uint32_t decommitSizeFor(uint32_t bytes, uint32_t pageSize);

// Tries sizes from 1920 MB down in 128 MB steps, then the initial commit
// itself; answers the first size the attempt accepts, or 0.
typedef bool (*ReserveAttempt)(uint32_t bytes, void *context);
uint32_t reserveLargestFitting(uint32_t initialCommit, ReserveAttempt attempt, void *context);

// Commits (grow) or decommits (shrink) whole pages at the end of the
// committed part through the host's call, which gets the start and size of
// the pages, and keeps the account; answers the new end, or currentEnd
// when the call failed. logActivity writes the grow and shrink log lines.
typedef bool (*PageChange)(uintptr_t start, uint32_t bytes);
uintptr_t growCommitted(HeapReservation &r, uintptr_t currentEnd, uint32_t deltaBytes, PageChange commit,
                        bool logActivity);
uintptr_t shrinkCommitted(HeapReservation &r, uintptr_t currentEnd, uint32_t deltaBytes, PageChange decommit,
                          bool logActivity);

#endif
