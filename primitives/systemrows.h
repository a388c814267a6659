// The table rows of the system primitives, with the routines they name.
#ifndef PLOVEX_SYSTEMROWS_H
#define PLOVEX_SYSTEMROWS_H

#include "primitives/routines.h"

// Number 0 always fails: a row that changes nothing until the group has rows.
inline constexpr PrimitiveRow SystemRows[] = {
    {0, 0, AnyArgumentCount, primitiveFail},
};

#endif
