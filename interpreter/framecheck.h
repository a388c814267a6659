// Checks of the frames the image can write. Stack chunks are ordinary
// objects: the image lays out the first frame of a new process itself, marks
// frames for unwinding and stores into temporaries through context handles.
// The engine follows method slots, info words and links without checking
// them, so every frame it may return or switch into is checked first: a
// chunk when a process is resumed or a return leaves for an older chunk, the
// running chunk whenever a primitive stores into it.
#ifndef PLOVEX_FRAMECHECK_H
#define PLOVEX_FRAMECHECK_H

#include "objectmemory/objectmemory.h"

// A method the engine can resume at that offset into its bytecodes (1 is the
// first bytecode).
bool isResumableMethodAt(oop method, uint32_t instructionOffset);

// Every frame from the one at slot fpIndex down to the bottom of the chunk:
// its method resumable at its offset, its receiver, temporaries and stack
// inside the chunk and below topIndex, its caller link inside the chunk.
bool isSoundFrameChain(oop chunk, uint32_t fpIndex, uint32_t topIndex);

// A chunk whose saved frame and saved top make a sound chain.
bool isResumableChunk(oop chunk);

// The running chunk from the registers; saveRegisters need not have run.
bool isSoundRunningChunk();

// Stores value into field index of a stack chunk when the engine can still
// run every frame afterwards; otherwise leaves the chunk unchanged and
// answers false. Its saved top moves only through the stack-top primitive,
// and slots above the top (which the collector does not trace) are not
// written.
bool storeIntoStackChunk(oop chunk, uint32_t index, oop value);

// Whether a primitive may store into field index of obj: stack chunks as
// above (the store is made by storeIntoStackChunk), and a method's header,
// bytecodes and class are fixed once it has bytecodes, since frames may run
// it.
// Answers false when the store was refused; true when the caller is to make
// it, or (stack chunks) it has been made.
enum GuardedStore { StoreRefused, StoreMade, StoreAllowed };
GuardedStore guardStore(oop obj, uint32_t index, oop value);

#endif
