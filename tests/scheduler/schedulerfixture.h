// A loaded kernel heap for the scheduler and stack printer tests, and the
// helpers that lay processes, chunks and frames into it. The heap writer
// stays in kernelfixture.cpp: the tests see only the loaded heap.
#ifndef PLOVEX_TESTS_SCHEDULERFIXTURE_H
#define PLOVEX_TESTS_SCHEDULERFIXTURE_H

#include <string>
#include <vector>

#include "objectmemory/objectmemory.h"

// Oops of the loaded heap.
struct SchedulerKernel {
  oop scheduler, processLists, activeProcess, activeChunk;
  oop runMethod;  // UndefinedObject>>run, the active process's only frame
  // Animal>>speak; Dog>>bark and Dog>>doesNotUnderstand:; Dog class>>create.
  oop animal, dog, dogInstance;
  oop speakMethod, barkMethod, dnuMethod, createMethod;
  oop strayMethod;  // held by no class
  oop blockMethod;
  oop flyMessage;   // a Message for #fly
};

// Loads a fresh kernel whose active process runs nil>>run, priority 4.
SchedulerKernel loadSchedulerKernel();

std::string testTempPath(const std::string &name);
std::string readWholeFile(const std::string &path);

// ---- Objects made in the loaded heap (young; the tests allocate far too
// few for a collection to move them) ------------------------------------------

oop newChunk();
// Lays a first frame for receiver and method (no arguments) in a new chunk.
oop newProcess(int32_t priority, oop receiver, oop method);
oop newSemaphore(oop excessSignals);
oop newArray(const std::vector<oop> &elements);
oop newByteString(const std::string &text);
oop runQueue(int32_t priority);
// The processes of a list, first to last (at most 100).
std::vector<oop> listMembers(oop list);

// Frames laid one above the other in a chunk, each the callee of the one
// before; a fresh chunk starts at slot 1 with caller link 0.
struct ChunkWriter {
  oop chunk;
  uint32_t lastFp = 0;
  explicit ChunkWriter(oop chunk) : chunk(chunk) {}
  // Answers the new frame's fp slot index.
  uint32_t frame(oop receiver, const std::vector<oop> &args, oop method);
};

// The log text written while it is alive.
struct LogCapture {
  std::string path;
  LogCapture();
  ~LogCapture();
  std::string text() const { return readWholeFile(path); }
};

#endif
