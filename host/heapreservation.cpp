/*
 * Turns byte counts into whole pages and moves the end of the committed heap. Growing and
 * shrinking change the account in HeapReservation only after the host's call succeeds, so a
 * failure leaves it as it was.
 */
#include "host/heapreservation.h"

#include <algorithm>

#include "host/hostinterface.h"

uint32_t commitSizeFor(uint32_t bytes, uint32_t pageSize) {
  uint64_t padded = static_cast<uint64_t>(bytes) + pageSize;
  if (pageSize == 0 || padded > UINT32_MAX) return 0;
  // The mask needs a page size that is a power of two. With 4096, a request for 1 byte gives 4096
  // and one for 4096 gives 8192.
  return static_cast<uint32_t>(padded) & ~(pageSize - 1);
}

uint32_t decommitSizeFor(uint32_t bytes, uint32_t pageSize) {
  return pageSize == 0 ? 0 : bytes & ~(pageSize - 1);
}

uint32_t reserveLargestFitting(uint32_t initialCommit, ReserveAttempt attempt, void *context) {
  // Never reserve less than the first commit needs.
  uint32_t size = std::max(LargestReservation, initialCommit);
  for (;;) {
    if (attempt(size, context)) return size;
    if (size == initialCommit) return 0;
    // With an initial commit of 256 MB, 512 steps to 384 and 384 goes straight to 256; failing
    // there ends the loop.
    size = size > initialCommit + ReservationStep ? size - ReservationStep : initialCommit;
  }
}

uintptr_t growCommitted(HeapReservation &r, uintptr_t currentEnd, uint32_t deltaBytes, PageChange commit,
                        bool logActivity) {
  if (logActivity) hostLog("Growing memory by %u...", deltaBytes);
  uint32_t size = commitSizeFor(deltaBytes, r.pageSize);
  // The host's call comes last, so it never sees a size of 0 or one beyond the reservation's
  // remainder.
  bool ok = r.heapBase != 0 && size != 0 && size <= r.reservedBytes - r.committedTotal &&
            commit(r.committedEnd, size);
  if (logActivity) hostLog(ok ? "okay\n" : "failed\n");
  if (!ok) return currentEnd;
  r.committedEnd += size;
  r.committedTotal += size;
  return r.committedEnd;
}

// Never more than is committed; a size of 0 changes nothing and is not
// passed on (to some systems it means the whole region).
uintptr_t shrinkCommitted(HeapReservation &r, uintptr_t currentEnd, uint32_t deltaBytes, PageChange decommit,
                          bool logActivity) {
  if (logActivity) hostLog("Shrinking by %u...", deltaBytes);
  // With 4096-byte pages, 5000 gives back 4096, and 4000 gives back nothing yet counts as success.
  uint32_t size = std::min(decommitSizeFor(deltaBytes, r.pageSize), r.committedTotal);
  bool ok = r.heapBase != 0 && (size == 0 || decommit(r.committedEnd - size, size));
  if (logActivity) hostLog(ok ? "okay\n" : "failed\n");
  if (!ok) return currentEnd;
  r.committedEnd -= size;
  r.committedTotal -= size;
  return r.committedEnd;
}
