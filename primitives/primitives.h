// The numbered primitives: the dispatcher, the table, and the routines the
// bytecode engine's special sends share with it. Every routine works on the
// interpreter's stack (receiver at depth sendArgCount) and either replaces
// the receiver and arguments by one result or clears primOk and leaves the
// stack as it was.
#ifndef PLOVEX_PRIMITIVES_H
#define PLOVEX_PRIMITIVES_H

#include <cstdint>

#include "interpreter/stack.h"

// The largest primitive number; a method header naming a larger one has none.
constexpr uint32_t MaxPrimitiveIndex = 700;
typedef void (*PrimitiveRoutine)();

// Runs primitive primIndex; answers primOk.
int32_t dispatchPrimitive();
// The routine of a primitive number (the common failure routine when the
// number is not assigned).
PrimitiveRoutine primitiveRoutine(uint32_t index);

// Conversions shared by the primitives.
// A SmallInteger >= 0 or a 4-byte LargePositiveInteger; clears primOk otherwise.
uint32_t positive32BitValueOf(oop value);
// A SmallInteger below 2^30, else a new 4-byte LargePositiveInteger.
oop positive32BitIntegerFor(uint32_t value);
// A Float or a SmallInteger; clears primOk otherwise.
double floatValueOf(oop value);
oop floatObjectOf(double value);
// value shifted left by count (right when negative), as bitShift: does it:
// false for counts beyond 31 either way and for a left shift that would lose
// a set bit.
inline bool shiftedBits(uint32_t value, int32_t count, uint32_t *result) {
  if (count < -31 || count > 31) return false;
  if (count < 0) {
    *result = value >> -count;
    return true;
  }
  *result = value << count;
  return *result >> count == value;
}

// Routines the special sends call (receiver at depth 1, argument on top).
void primitiveFloatAdd();
void primitiveFloatSubtract();
void primitiveFloatLessThan();
void primitiveFloatGreaterThan();
void primitiveFloatLessOrEqual();
void primitiveFloatGreaterOrEqual();
void primitiveFloatEqual();
void primitiveFloatNotEqual();
void primitiveFloatMultiply();
void primitiveFloatDivide();
void primitiveMakePoint();
void primitiveBitShift();
void primitiveBitAnd();
void primitiveBitOr();

#endif
