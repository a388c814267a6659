// The table rows of the control primitives, with the routines they name.
#ifndef PLOVEX_CONTROLROWS_H
#define PLOVEX_CONTROLROWS_H

#include "primitives/routines.h"

// Binds the control primitives' numbers to the routines declared here.
// primitives/primitiveTable.cpp copies these rows into its table at compile time, and
// dispatchPrimitive then finds a routine there by number, comparing the row's argument count with
// sendArgCount before running it.
void primitiveClosureValue();
void primitiveClosureValueWithArguments();
void primitivePerform();
void primitivePerformWithArguments();
void primitivePerformInSuperclass();
void primitiveTryPrimitive();
void primitiveSignal();
void primitiveWait();
void primitiveResume();
void primitiveSuspend();
void primitiveUnwindTo();
void primitiveFlushCache();
void primitiveFlushCacheByMethod();
void primitiveFlushCacheBySelector();
void primitiveNoOperation();
void primitiveFlushExternalPrimitives();

// First and last number are both inclusive, so {81, 81} covers 81 alone. A fixed count fails sends
// with any other number of arguments before the routine starts; AnyArgumentCount skips that test.
inline constexpr PrimitiveRow ControlRows[] = {
    {81, 81, AnyArgumentCount, primitiveClosureValue},
    {82, 82, 1, primitiveClosureValueWithArguments},
    {83, 83, AnyArgumentCount, primitivePerform},
    {84, 84, 2, primitivePerformWithArguments},
    {85, 85, 0, primitiveSignal},
    {86, 86, 0, primitiveWait},
    {87, 87, 0, primitiveResume},
    {88, 88, 0, primitiveSuspend},
    {89, 89, 0, primitiveFlushCache},
    {100, 100, 3, primitivePerformInSuperclass},
    {116, 116, 0, primitiveFlushCacheByMethod},
    {118, 118, 2, primitiveTryPrimitive},
    {119, 119, 0, primitiveFlushCacheBySelector},
    {122, 122, AnyArgumentCount, primitiveNoOperation},
    {196, 196, 2, primitiveUnwindTo},
    {570, 570, 0, primitiveFlushExternalPrimitives},
};

#endif
