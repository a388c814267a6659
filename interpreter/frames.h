// Stack chunks and the frames laid out in them, method headers, and the
// context and closure objects the engine makes.
#ifndef PLOVEX_FRAMES_H
#define PLOVEX_FRAMES_H

#include "objectmemory/objectmemory.h"

constexpr uint32_t stackChunkSlots = 500;

// Stack chunk fields; slot i is field ChunkFirstSlot + i, and slot 0 holds
// the owning process.
enum StackChunkField : uint32_t { ChunkSavedTop = 0, ChunkSavedFrame = 1, ChunkLink = 2, ChunkFirstSlot = 3 };

inline uint32_t slotAddress(oop chunk, uint32_t index) { return chunk + 16 + 4 * index; }
inline uint32_t slotIndexOf(oop chunk, uint32_t address) { return (address - chunk - 16) / 4; }
inline uint32_t chunkLastSlot(oop chunk) { return chunk + objectByteSize(chunk) - 4; }

// A frame, from its fp slot: the receiver at fp - 4 * args, the arguments up
// to fp, then the method, the info word, the context and the temporaries.
inline oop frameMethod(uint32_t fp) { return longAt(fp + 4); }
inline oop frameInfo(uint32_t fp) { return longAt(fp + 8); }
inline oop frameContext(uint32_t fp) { return longAt(fp + 12); }
inline uint32_t frameInfoAddress(uint32_t fp) { return fp + 8; }
inline uint32_t frameContextAddress(uint32_t fp) { return fp + 12; }

// The frame info word, a SmallInteger: flags in bits 1-2, the instruction
// offset in bits 3-15, the stack offset in bits 18-24, the caller link in
// bits 25-31.
constexpr uint32_t UnwindMarked = 2;  // the frame flags of an unwind-marked frame
constexpr uint32_t InfoInstructionShift = 3, InfoInstructionMask = 0x1FFF;
constexpr uint32_t InfoStackShift = 18, InfoStackMask = 0x7F;
constexpr uint32_t InfoLinkShift = 25, InfoLinkMask = 0x7F;
// A saved instruction offset runs from 1 (before byte 0) to the byte count
// + 1, so longer bytecodes could not be resumed.
constexpr uint32_t MaxMethodBytecodes = InfoInstructionMask - 1;
inline uint32_t infoFlags(oop info) { return (info >> 1) & 3; }
inline uint32_t infoInstructionOffset(oop info) { return (info >> InfoInstructionShift) & InfoInstructionMask; }
inline uint32_t infoStackOffset(oop info) { return (info >> InfoStackShift) & InfoStackMask; }
inline uint32_t infoCallerLink(oop info) { return (info >> InfoLinkShift) & InfoLinkMask; }
inline oop infoForActivation(uint32_t link) { return (link << InfoLinkShift) | 1; }
// Keeps the flags and the link.
inline oop infoWithOffsets(oop info, uint32_t instructionOffset, uint32_t stackOffset) {
  constexpr uint32_t kept = (InfoLinkMask << InfoLinkShift) | 7u;
  return (info & kept) | ((instructionOffset & InfoInstructionMask) << InfoInstructionShift) |
         ((stackOffset & InfoStackMask) << InfoStackShift);
}

// Method headers: bits of the raw SmallInteger word.
enum CompiledMethodField : uint32_t { MethodHeader = 0, MethodBytecodes = 1, MethodFirstLiteral = 3 };
inline oop methodHeaderOf(oop method) { return fetchPointer(method, MethodHeader); }
inline uint32_t headerPrimitive(oop header) { return (header >> 1) & 0x7FF; }
inline uint32_t headerStackReserve(oop header) { return (header >> 12) & 0xF; }
inline uint32_t headerTempCount(oop header) { return (header >> 22) & 0x3F; }
inline uint32_t headerArgCount(oop header) { return (header >> 28) & 0xF; }
inline uint32_t methodArgCount(oop method) { return headerArgCount(methodHeaderOf(method)); }
inline oop methodBytecodes(oop method) { return fetchPointer(method, MethodBytecodes); }
inline oop methodLiteral(oop method, uint32_t n) { return fetchPointer(method, MethodFirstLiteral + n); }
inline oop methodClassOf(oop method) { return fetchPointer(method, fieldCountOf(method) - 1); }

inline oop frameReceiver(uint32_t fp) { return longAt(fp - 4 * methodArgCount(frameMethod(fp))); }

// Context handles and closures.
enum ContextHandleField : uint32_t { ContextChunk = 0, ContextFrameIndex = 1 };
enum ClosureField : uint32_t { ClosureMethod = 0, ClosureOuterContext = 1, ClosureFirstCopied = 2 };

// Process, scheduler, lists and semaphores.
enum ProcessField : uint32_t { ProcessNextLink = 0, ProcessStackChunk = 1, ProcessPriority = 2, ProcessList = 3 };
enum SchedulerField : uint32_t { SchedulerProcessLists = 0, SchedulerActiveProcess = 1 };
enum LinkedListField : uint32_t { ListFirstLink = 0, ListLastLink = 1, SemaphoreExcessSignals = 2 };

inline oop schedulerObject() { return fetchPointer(splObj(SchedulerAssociation), 1); }

#endif
