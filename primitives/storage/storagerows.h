// The table rows of the storage primitives, with the routines they name.
#ifndef PLOVEX_STORAGEROWS_H
#define PLOVEX_STORAGEROWS_H

#include "primitives/routines.h"

// Indexed access, the at-cache and streams (indexedaccess.cpp).
void primitiveAt();
void primitiveAtPut();
void primitiveSize();
void primitiveStringAt();
void primitiveStringAtPut();
// Neither primitiveStreamNext nor primitiveStreamNextPut fills an at-cache line: they fail unless
// an earlier indexed send has left one for the same collection. With position 3 and limit 10 they
// touch element 4 and store 4 back as the position.
void primitiveStreamNext();
void primitiveStreamNextPut();
void primitiveStreamAtEnd();
void primitiveIndexableSize();

// Fields, hashes and identity (fieldaccess.cpp).
void primitiveObjectAt();
void primitiveObjectAtPut();
// These two stop at the named fields, where the object routines above also reach the indexable
// ones.
void primitiveInstVarAt();
void primitiveInstVarAtPut();
void primitiveShortAt();
void primitiveShortAtPut();
void primitiveIntegerAt();
void primitiveIntegerAtPut();
void primitiveIdentityHash();
void primitiveIdentical();
void primitiveClass();
void primitiveStoreArgumentsIntoFields();

// Making, copying and reshaping objects (instantiation.cpp).
void primitiveNew();
void primitiveNewSized();
// Takes a chunk from the freeStackChunks list when there is one, and allocates only otherwise.
void primitiveNewStackChunk();
void primitiveShallowCopy();
void primitiveChangeClass();
void primitiveSetStackTop();
void primitiveBecomeForward();
void primitiveBecome();

// Walking the heap (heapwalk.cpp).
void primitiveSomeInstance();
void primitiveNextInstance();
void primitiveSomeObject();
void primitiveNextObject();
void primitivePointsTo();

// Loops over many elements (bulkcopy.cpp).
void primitiveScanCharacters();
void primitiveReplaceFromToWithStartingAt();
void primitiveConstantFill();

// The third value is the argument count without the receiver: primitiveAtPut has 2 because it
// finds its receiver at stackValue(2), under the index and the value. Change a count together with
// the routine's stack offsets, since answer pops sendArgCount + 1 slots. The row for 255 takes
// AnyArgumentCount because its routine reads sendArgCount to find the receiver.
inline constexpr PrimitiveRow StorageRows[] = {
    {60, 60, 1, primitiveAt},
    {61, 61, 2, primitiveAtPut},
    {62, 62, 0, primitiveSize},
    {63, 63, 1, primitiveStringAt},
    {64, 64, 2, primitiveStringAtPut},
    {65, 65, 0, primitiveStreamNext},
    {66, 66, 1, primitiveStreamNextPut},
    {67, 67, 0, primitiveStreamAtEnd},
    {68, 68, 1, primitiveObjectAt},
    {69, 69, 2, primitiveObjectAtPut},
    {70, 70, 0, primitiveNew},
    {71, 71, 1, primitiveNewSized},
    {72, 72, 1, primitiveBecomeForward},
    {73, 73, 1, primitiveInstVarAt},
    {74, 74, 2, primitiveInstVarAtPut},
    {75, 75, 0, primitiveIdentityHash},
    {76, 76, 1, primitiveSetStackTop},
    {77, 77, 0, primitiveSomeInstance},
    {78, 78, 0, primitiveNextInstance},
    {79, 79, 0, primitiveIndexableSize},
    {80, 80, 0, primitiveNewStackChunk},
    {103, 103, 6, primitiveScanCharacters},
    {105, 105, 4, primitiveReplaceFromToWithStartingAt},
    {110, 110, 1, primitiveIdentical},
    {111, 111, 0, primitiveClass},
    {115, 115, 1, primitiveChangeClass},
    {128, 128, 1, primitiveBecome},
    {132, 132, 1, primitivePointsTo},
    {138, 138, 0, primitiveSomeObject},
    {139, 139, 0, primitiveNextObject},
    {143, 143, 1, primitiveShortAt},
    {144, 144, 2, primitiveShortAtPut},
    {145, 145, 1, primitiveConstantFill},
    {148, 148, 0, primitiveShallowCopy},
    {165, 165, 1, primitiveIntegerAt},
    {166, 166, 2, primitiveIntegerAtPut},
    {255, 255, AnyArgumentCount, primitiveStoreArgumentsIntoFields},
};

#endif
