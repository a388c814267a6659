// The phases a collection runs, shared by the collector's files.
#ifndef PLOVEX_COLLECTORPHASES_H
#define PLOVEX_COLLECTORPHASES_H

#include "objectmemory/objectmemory.h"

extern uint32_t compactStart;  // first free chunk the next compaction pass starts at
extern uint32_t passEnd;       // end of the region the current pass handles

// Marks everything reachable from the roots at or above youngBase.
void markPhase();
// Frees the unmarked chunks from youngBase up, clearing marks and dead weak
// references; sets survivorCount, compactStart and freeChunk. For a single
// compaction pass compactStart is chosen so the table can hold what moves.
void sweepPhase(bool singlePass);
// Slides the objects from compactStart down as far as the table allows;
// moves compactStart to the next free chunk to handle.
void compactionPass();

#endif
