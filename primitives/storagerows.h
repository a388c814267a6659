// The table rows of the storage primitives, with the routines they name.
#ifndef PLOVEX_STORAGEROWS_H
#define PLOVEX_STORAGEROWS_H

#include "primitives/routines.h"

// Number 0 always fails: a row that changes nothing until the group has rows.
inline constexpr PrimitiveRow StorageRows[] = {
    {0, 0, AnyArgumentCount, primitiveFail},
};

#endif
