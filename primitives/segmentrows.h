// The table rows of the segment primitives, with the routines they name.
#ifndef PLOVEX_SEGMENTROWS_H
#define PLOVEX_SEGMENTROWS_H

#include "primitives/routines.h"

// Number 0 always fails: a row that changes nothing until the group has rows.
inline constexpr PrimitiveRow SegmentRows[] = {
    {0, 0, AnyArgumentCount, primitiveFail},
};

#endif
