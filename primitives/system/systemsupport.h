// Helpers the system primitives share: argument checks, the answer on the
// stack, and the objects they make for the image.
#ifndef PLOVEX_SYSTEMSUPPORT_H
#define PLOVEX_SYSTEMSUPPORT_H

#include <cstdint>

#include "primitives/routines.h"

// ---- Arguments -------------------------------------------------------------

inline bool isBooleanObject(oop value) { return value == trueOop || value == falseOop; }
inline bool isInstanceOfSpecial(oop value, uint32_t classIndex) {
  return !isSmallInt(value) && classOf(value) == splObj(classIndex);
}
// A String whose bytes can be read.
inline bool isByteString(oop value) { return isInstanceOfSpecial(value, ClassString) && isBytes(value); }
// A Semaphore, or nil for anything else.
oop semaphoreOrNil(oop value);
// A SmallInteger field of a pointer object with more than index fields; false
// when it is anything else.
bool smallIntFieldOf(oop obj, uint32_t index, int32_t *value);

// ---- Answers -------------------------------------------------------------

// Replaces the receiver and the arguments by result.
inline void answer(oop result) { popThenPush(static_cast<uint32_t>(sendArgCount) + 1, result); }
inline void answerReceiver() { answer(stackReceiver()); }
inline oop booleanObjectFor(bool value) { return value ? trueOop : falseOop; }

// ---- New objects (each may collect) --------------------------------------
// Each answers 0 when the image's class does not make objects of the shape
// asked for.

oop newString(uint32_t length);  // bytes zeroed
// x and y must be SmallInteger values.
oop newPoint(int32_t x, int32_t y);
// A SmallInteger below 2^30, else a LargePositiveInteger of as few bytes as
// the value needs.
oop positive64BitIntegerFor(uint64_t value);

#endif
