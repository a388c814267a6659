// How deep the active process's stack may grow. Depth is counted in stack
// chunks, where chunks are taken and released, so a send that fits its chunk
// pays nothing for it. A process that grows past the limit is sent the
// stack-overflow selector (special object 31) in place of the send that
// needed the chunk; it then has some headroom to handle that, and past it
// the selector is sent again.
#ifndef PLOVEX_STACKDEPTH_H
#define PLOVEX_STACKDEPTH_H

#include <cstdint>

// The most chunks a process's stack may hold; 0 lifts the limit. Settable
// by the image as VM parameter 26.
extern uint32_t stackChunkLimit;
constexpr uint32_t DefaultStackChunkLimit = 8192;

// Another process runs: its depth is counted again when it next grows.
void forgetStackDepth();
// The active process is about to take a fresh chunk: true when that takes
// it past its limit and it is to be told instead. Each true answer raises
// the mark, so the overflow's own sends can take chunks.
bool stackGrowthOverflows();
// The active process took a chunk, or left one for an older chunk.
void noteChunkTaken();
void noteChunkLeft();

#endif
