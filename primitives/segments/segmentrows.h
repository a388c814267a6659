// The table rows of the segment primitives, with the routines they name.
#ifndef PLOVEX_SEGMENTROWS_H
#define PLOVEX_SEGMENTROWS_H

#include "primitives/routines.h"

// receiver storeSegmentFor: rootsArray into: segment outPointers: anArray
void primitiveStoreImageSegment();
// receiver loadSegmentFrom: segment outPointers: anArray; answers the roots
void primitiveLoadImageSegment();

inline constexpr PrimitiveRow SegmentRows[] = {
    {98, 98, 3, primitiveStoreImageSegment},
    {99, 99, 2, primitiveLoadImageSegment},
};

#endif
