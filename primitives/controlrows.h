// The table rows of the control primitives, with the routines they name.
#ifndef PLOVEX_CONTROLROWS_H
#define PLOVEX_CONTROLROWS_H

#include "primitives/routines.h"

// Number 0 always fails: a row that changes nothing until the group has rows.
inline constexpr PrimitiveRow ControlRows[] = {
    {0, 0, AnyArgumentCount, primitiveFail},
};

#endif
