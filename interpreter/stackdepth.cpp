// The active process's stack depth, counted in chunks.
#include "interpreter/stackdepth.h"

#include "interpreter/frames.h"
#include "interpreter/interpreter.h"
#include "interpreter/scheduler.h"

uint32_t stackChunkLimit = DefaultStackChunkLimit;

namespace {

// Chunks of the active process; 0 until counted since it was resumed.
uint32_t chunkDepth;
// Chunks beyond the limit the process may take before it is told again;
// set while it handles an overflow, cleared once it is back under the limit.
uint32_t overflowAllowance;

uint32_t headroom() { return stackChunkLimit / 16 + 16; }

// The chain from the running chunk down through its links; only the links
// are looked at, not the frames, so the count costs one step a chunk. The
// image can link chunks into a ring: the count stops where it could no
// longer make a difference.
uint32_t countActiveChunks() {
  uint32_t cap = stackChunkLimit + 2 * headroom(), count = 1;
  for (oop chunk = vmStack; count < cap; count++) {
    oop older = fetchPointer(chunk, ChunkLink);
    if (older == chunk || !isStackChunkObject(older)) break;
    chunk = older;
  }
  return count;
}

}  // namespace

void forgetStackDepth() { chunkDepth = 0; }

bool stackGrowthOverflows() {
  if (stackChunkLimit == 0) return false;
  if (chunkDepth == 0) {
    chunkDepth = countActiveChunks();
    // Found deeper than the limit: it was told before it was switched out.
    overflowAllowance = chunkDepth > stackChunkLimit ? headroom() : 0;
  }
  if (chunkDepth < stackChunkLimit + overflowAllowance) return false;
  overflowAllowance = chunkDepth - stackChunkLimit + headroom();
  return true;
}

void noteChunkTaken() {
  if (chunkDepth != 0) chunkDepth++;
}

void noteChunkLeft() {
  if (chunkDepth > 1) chunkDepth--;
  if (chunkDepth < stackChunkLimit) overflowAllowance = 0;
}
