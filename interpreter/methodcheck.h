// The method verifier: the engine runs bytecodes without bounds checks, so a
// method is checked once before it first runs. A method that passes keeps
// every slot access inside its frame, every literal access inside the
// method and every instruction inside its bytecodes.
#ifndef PLOVEX_METHODCHECK_H
#define PLOVEX_METHODCHECK_H

#include "objectmemory/objectmemory.h"

// Whether method is a compiled method the engine can run: a pointer object
// with a SmallInteger header and a byte object of bytecodes that decode
// into whole instructions, whose jumps land on instructions, whose paths all
// end in a return, whose literal indices name literals and whose operand
// stack stays between the frame and the reserve of its header.
bool isRunnableMethod(oop method);

// Methods that passed, by address, for closure activation; emptied whenever
// the method cache is flushed or objects in a region move or are freed. An
// empty entry holds a value that belongs in the next entry, so no value,
// whatever an image stores, can match it.
constexpr uint32_t VerifiedMethodEntries = 256;
extern oop verifiedMethods[VerifiedMethodEntries];
inline uint32_t verifiedEntryOf(oop method) { return (method >> 2) & (VerifiedMethodEntries - 1); }
void forgetVerifiedMethods();
void forgetVerifiedMethodsIn(uint32_t start, uint32_t end);

inline bool isVerifiedMethod(oop method) {
  oop &entry = verifiedMethods[verifiedEntryOf(method)];
  if (entry == method) return true;
  if (!isRunnableMethod(method)) return false;
  entry = method;
  return true;
}

#endif
