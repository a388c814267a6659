/*
 * Keeps one heap range in a single shared record and moves only its committed end. hostReserveHeap
 * must succeed first: it drops the previous range, searches for a size, commits the first pages
 * and fills the record. Growing and shrinking then work from that record, not from the end the
 * caller passes, which is only handed back on failure. Throughout, committedEnd equals heapBase
 * plus committedTotal, and committedTotal does not exceed reservedBytes.
 */
#include "host/common/heapreservation.h"

#include <algorithm>

#include "host/hostinterface.h"

bool hostShowAllocationActivity = false;

namespace {

HeapReservation reservation;
uint32_t reservationLimit = 0;

// Adapts the page call to ReserveAttempt; context points at the caller's block pointer. The search
// stops at the first success, so the pointer left there belongs to the size it answers.
bool tryReserve(uint32_t bytes, void *context) {
  void *block = hostHeapPages.reserve(bytes);
  *static_cast<void **>(context) = block;
  return block != nullptr;
}

// Tests load many images in one process: each load starts afresh.
void releaseReservation() {
  if (reservation.heapBase) hostHeapPages.release(reservation.heapBase, reservation.reservedBytes);
  // Clearing the record means a failed new reservation leaves heapBase 0, which makes growing and
  // shrinking refuse.
  reservation = HeapReservation{};
}

}  // namespace

HeapReservation hostHeapReservation() { return reservation; }

void setHeapReservationLimit(uint32_t bytes) { reservationLimit = bytes; }

// With 4096-byte pages, 5000 gives 8192, 8192 gives 12288 and 0 gives 4096. The mask needs a page
// size that is a power of two.
uint32_t commitSizeFor(uint32_t bytes, uint32_t pageSize) {
  uint64_t padded = static_cast<uint64_t>(bytes) + pageSize;
  if (pageSize == 0 || padded > UINT32_MAX) return 0;
  return static_cast<uint32_t>(padded) & ~(pageSize - 1);
}

uint32_t decommitSizeFor(uint32_t bytes, uint32_t pageSize) {
  return pageSize == 0 ? 0 : bytes & ~(pageSize - 1);
}

uint32_t reserveLargestFitting(uint32_t initialCommit, ReserveAttempt attempt, void *context, uint32_t largest) {
  // Never reserve less than the first commit needs.
  uint32_t size = std::max(largest, initialCommit);
  for (;;) {
    if (attempt(size, context)) return size;
    if (size == initialCommit) return 0;
    // The last step lands exactly on initialCommit, which ends the loop. With a 4 MB first commit
    // the sizes run 1920, 1792 and so on to 128, then 4.
    size = size > initialCommit + ReservationStep ? size - ReservationStep : initialCommit;
  }
}

uintptr_t hostReserveHeap(uint32_t unused, uint32_t minimumBytes) {
  releaseReservation();
  uint32_t pageSize = hostHeapPages.pageSize();
  uint32_t initialCommit = commitSizeFor(minimumBytes, pageSize);
  uint32_t largest = LargestReservation;
  if (reservationLimit != 0) largest = std::min(largest, reservationLimit & ~(pageSize - 1));
  void *block = nullptr;
  // An initialCommit of 0 means the size overflowed or there is no page size, so no search is
  // made.
  uint32_t reserved = initialCommit ? reserveLargestFitting(initialCommit, tryReserve, &block, largest) : 0;
  if (reserved == 0) {
    hostHeapPages.reportFailure("allocate", initialCommit ? initialCommit : minimumBytes);
    return 0;
  }
  uintptr_t base = reinterpret_cast<uintptr_t>(block);
  if (!hostHeapPages.commit(base, initialCommit)) {
    // The range is not in the record yet, so releaseReservation could not find it later; it has to
    // be given back here.
    hostHeapPages.release(base, reserved);
    hostHeapPages.reportFailure("commit", initialCommit);
    return 0;
  }
  reservation = HeapReservation{pageSize, initialCommit, reserved, base, base + initialCommit, initialCommit};
  return base;
}

uintptr_t hostGrowHeap(uintptr_t currentEnd, uint32_t deltaBytes) {
  HeapReservation &r = reservation;
  if (hostShowAllocationActivity) hostLog("Growing memory by %u...", deltaBytes);
  uint32_t size = commitSizeFor(deltaBytes, r.pageSize);
  // Comparing with the remaining room avoids overflowing committedTotal + size. Before a
  // reservation the page size is 0, so size is 0 and the call fails.
  bool ok = r.heapBase != 0 && size != 0 && size <= r.reservedBytes - r.committedTotal &&
            hostHeapPages.commit(r.committedEnd, size);
  if (hostShowAllocationActivity) hostLog(ok ? "okay\n" : "failed\n");
  if (!ok) return currentEnd;
  r.committedEnd += size;
  r.committedTotal += size;
  return r.committedEnd;
}

// Never more than is committed; a size of 0 changes nothing and is not
// passed on (to some systems it means the whole region).
uintptr_t hostShrinkHeap(uintptr_t currentEnd, uint32_t deltaBytes) {
  HeapReservation &r = reservation;
  if (hostShowAllocationActivity) hostLog("Shrinking by %u...", deltaBytes);
  // Rounding down keeps a partly used page: 10000 bytes with 4096-byte pages give back 8192. The
  // address range stays reserved, so hostGrowHeap can commit it again.
  uint32_t size = std::min(decommitSizeFor(deltaBytes, r.pageSize), r.committedTotal);
  bool ok = r.heapBase != 0 && (size == 0 || hostHeapPages.decommit(r.committedEnd - size, size));
  if (hostShowAllocationActivity) hostLog(ok ? "okay\n" : "failed\n");
  if (!ok) return currentEnd;
  r.committedEnd -= size;
  r.committedTotal -= size;
  return r.committedEnd;
}

// The result is bounded by a 32-bit count, so the narrowing loses nothing; before a reservation it
// is 0.
uint32_t hostAvailableMemory(int32_t includeSwap) {
  uint64_t uncommitted = reservation.reservedBytes - reservation.committedTotal;
  return static_cast<uint32_t>(std::min(hostHeapPages.systemAvailable(includeSwap != 0), uncommitted));
}
