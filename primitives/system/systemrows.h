// The table rows of the input, output and system primitives, with the
// routines they name.
#ifndef PLOVEX_SYSTEMROWS_H
#define PLOVEX_SYSTEMROWS_H

#include "primitives/routines.h"

// Display and cursor.
void primitiveBeCursor();
void primitiveBeDisplay();
void primitiveScreenSize();
void primitiveTestDisplayDepth();
void primitiveSetDisplayMode();
void primitiveSetFullScreen();
void primitiveDeferDisplayUpdates();
void primitiveShowDisplayRect();
void primitiveForceDisplayUpdate();
void primitivePrintForm();
void primitiveBeep();

// Input.
void primitiveMousePoint();
void primitiveMouseButtons();
void primitiveKeyboardNext();
void primitiveKeyboardPeek();
// Asks the host for nothing: the answer is always 0.
void primitiveInputWord();
// A SmallInteger argument is handed to the host; anything else goes to the special objects array,
// where a non-Semaphore becomes nil.
void primitiveInputSemaphore();
void primitiveNextEvent();
void primitiveSetInterruptKey();
void primitiveInterruptSemaphore();

// Time.
void primitiveMillisecondClock();
void primitiveSecondsClock();
// A first argument that is no Semaphore turns the timer off by setting the due time to 0.
void primitiveSignalAtMilliseconds();
void primitiveRelinquishProcessor();

// Text and names.
void primitiveClipboardText();
void primitiveImageName();
void primitiveVMPath();
void primitiveGetAttribute();

// Memory and system.
void primitiveBytesLeft();
void primitiveFullGC();
void primitiveIncrementalGC();
void primitiveLowSpaceSemaphore();
// A negative or non-SmallInteger argument fails but also sets the reserve to 0, so a failure here
// still changes state.
void primitiveSetLowSpaceThreshold();
void primitiveSpecialObjectsOop();
// The argument count picks the work: none answers all parameters in an Array, one reads a
// parameter, two set it and answer the old value.
void primitiveVMParameter();
void primitiveSnapshot();
void primitiveSnapshotEmbedded();  // without the file type
void primitiveQuit();
void primitiveExitToDebugger();
void primitiveHostHook();  // 250-253: the host hook of that number
void primitiveCalloutToFFI();

// The call-out function is looked up once; unloading a module forgets it, as
// it forgets the other named-function bindings.
void forgetCalloutFunction();

// Each row gives the first and last primitive number, the argument count and the routine. Numbers
// rise without overlap. Only 250 to 253 share a row, so primitiveHostHook finds its hook from
// primIndex: 252 - 250 gives entry 2. AnyArgumentCount leaves the count to the routine, as
// primitiveQuit and primitiveImageName test sendArgCount themselves. A routine such as
// primitiveNextEvent reads the stack without that test, so its count here must match what it
// reads.
inline constexpr PrimitiveRow SystemRows[] = {
    {90, 90, 0, primitiveMousePoint},
    {91, 91, 1, primitiveTestDisplayDepth},
    {92, 92, 4, primitiveSetDisplayMode},
    {93, 93, 1, primitiveInputSemaphore},
    {94, 94, 1, primitiveNextEvent},
    {95, 95, 0, primitiveInputWord},
    {97, 97, 0, primitiveSnapshot},
    {101, 101, AnyArgumentCount, primitiveBeCursor},
    {102, 102, 0, primitiveBeDisplay},
    {106, 106, 0, primitiveScreenSize},
    {107, 107, 0, primitiveMouseButtons},
    {108, 108, 0, primitiveKeyboardNext},
    {109, 109, 0, primitiveKeyboardPeek},
    {112, 112, AnyArgumentCount, primitiveBytesLeft},
    {113, 113, AnyArgumentCount, primitiveQuit},
    {114, 114, 0, primitiveExitToDebugger},
    {120, 120, AnyArgumentCount, primitiveCalloutToFFI},
    {121, 121, AnyArgumentCount, primitiveImageName},
    {124, 124, 1, primitiveLowSpaceSemaphore},
    {125, 125, 1, primitiveSetLowSpaceThreshold},
    {126, 126, 1, primitiveDeferDisplayUpdates},
    {127, 127, 4, primitiveShowDisplayRect},
    {129, 129, 0, primitiveSpecialObjectsOop},
    {130, 130, 0, primitiveFullGC},
    {131, 131, 0, primitiveIncrementalGC},
    {133, 133, 1, primitiveSetInterruptKey},
    {134, 134, 1, primitiveInterruptSemaphore},
    {135, 135, 0, primitiveMillisecondClock},
    {136, 136, 2, primitiveSignalAtMilliseconds},
    {137, 137, 0, primitiveSecondsClock},
    {140, 140, 0, primitiveBeep},
    {141, 141, AnyArgumentCount, primitiveClipboardText},
    {142, 142, 0, primitiveVMPath},
    {149, 149, 1, primitiveGetAttribute},
    {230, 230, 1, primitiveRelinquishProcessor},
    {231, 231, 0, primitiveForceDisplayUpdate},
    {232, 232, 3, primitivePrintForm},
    {233, 233, 1, primitiveSetFullScreen},
    {247, 247, 0, primitiveSnapshotEmbedded},
    {250, 253, 0, primitiveHostHook},
    {254, 254, AnyArgumentCount, primitiveVMParameter},
};

#endif
