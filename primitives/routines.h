// The numbered routines the primitive table names, and the helpers they
// share. Each routine works on the interpreter's registers; see primitives.h.
#ifndef PLOVEX_ROUTINES_H
#define PLOVEX_ROUTINES_H

#include "primitives/primitives.h"

// The common failure routine: the number is not assigned (or not built yet).
void primitiveFail();

// A number's routine and the argument count it takes (AnyArgumentCount: the
// routine checks, or does not care).
constexpr int32_t AnyArgumentCount = -1;
struct PrimitiveEntry {
  PrimitiveRoutine routine;
  int32_t argumentCount;
};
const PrimitiveEntry &primitiveEntry(uint32_t index);

// A row of the table: the numbers first..last run routine, which takes that
// many arguments. Each group of primitives keeps its rows in its own header.
struct PrimitiveRow {
  uint32_t first, last;
  int32_t argumentCount;
  PrimitiveRoutine routine;
};

// Float operands.
bool isFloat(oop value);
double floatValueOfObject(oop value);  // value must be a Float

// SmallInteger arithmetic, comparison and bit operations (1-18).
void primitiveAdd();
void primitiveSubtract();
void primitiveLessThan();
void primitiveGreaterThan();
void primitiveLessOrEqual();
void primitiveGreaterOrEqual();
void primitiveEqual();
void primitiveNotEqual();
void primitiveMultiply();
void primitiveDivide();
void primitiveMod();
void primitiveDiv();
void primitiveQuo();
void primitiveBitXor();
// primitiveBitAnd, primitiveBitOr, primitiveBitShift, primitiveMakePoint: primitives.h

// Float arithmetic and elementary functions (40-59); the binary ones are
// declared in primitives.h.
void primitiveAsFloat();
void primitiveTruncated();
void primitiveFractionPart();
void primitiveExponent();
void primitiveTimesTwoPower();
void primitiveSquareRoot();
void primitiveSine();
void primitiveArctan();
void primitiveLogN();
void primitiveExp();

// Named functions: the external call (117) and the numbers forwarded to a
// module.
void primitiveExternalCall();
void primitiveForwarded();

// Quick primitives 256-519.
void primitiveQuickReturn();  // the receiver, a constant or a field, by primIndex

#endif
