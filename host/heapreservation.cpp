#include "host/heapreservation.h"

#include <algorithm>

uint32_t commitSizeFor(uint32_t bytes, uint32_t pageSize) {
  uint64_t padded = static_cast<uint64_t>(bytes) + pageSize;
  if (pageSize == 0 || padded > UINT32_MAX) return 0;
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
    size = size > initialCommit + ReservationStep ? size - ReservationStep : initialCommit;
  }
}
