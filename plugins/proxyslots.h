// The functions behind the interpreter proxy's slots, grouped as the files
// that define them.
#ifndef PLOVEX_PROXYSLOTS_H
#define PLOVEX_PROXYSLOTS_H

#include "plugins/interpreterproxy.h"

// proxystack.cpp
int32_t proxyStackDrop(int32_t count);
ProxyOop proxyStackDropThenPush(int32_t count, ProxyOop value);
void proxyStackPush(ProxyOop value);
void proxyStackPushBoolean(int32_t flag);
void proxyStackPushFloat(double value);
void proxyStackPushSmallInt(int32_t value);
double proxyStackFloatAt(int32_t depth);
int32_t proxyStackSmallIntAt(int32_t depth);
ProxyOop proxyStackNonIntAt(int32_t depth);
ProxyOop proxyStackAt(int32_t depth);
int32_t proxyCurrentArgCount();
int32_t proxyCurrentPrimitiveIndex();
ProxyOop proxyCurrentPrimitiveMethod();
int32_t proxyPrimFailed();
void proxyPrimFail();
int32_t proxyPrimSucceed(int32_t flag);

// proxyobjects.cpp
int32_t proxyMethodArgCountOf(ProxyOop method);
// The pointer does not follow the object when it moves: fetch it after the last slot that may
// allocate, not before.
void *proxyDataPointerOf(ProxyOop object);
int32_t proxyDataByteSizeOf(ProxyOop object);
void *proxyFieldDataPointerOf(int32_t index, ProxyOop object);
ProxyOop proxyClassOf(ProxyOop value);
double proxyFieldFloatOf(int32_t index, ProxyOop object);
int32_t proxyFieldSmallIntOf(int32_t index, ProxyOop object);
// Field indexes count from 0 and come before the object in the argument list; the indexed slots
// count from 1 and take the object first. With two named fields, proxyFieldAt(2, object) reads
// what proxyIndexedAt(object, 1) reads.
ProxyOop proxyFieldAt(int32_t index, ProxyOop object);
void *proxyFixedFieldsPointerOf(ProxyOop object);
void *proxyIndexedFieldsPointerOf(ProxyOop object);
ProxyOop proxyMethodLiteralAt(int32_t index, ProxyOop method);
int32_t proxyMethodLiteralCountOf(ProxyOop method);
int32_t proxyMethodPrimitiveIndexOf(ProxyOop method);
// Takes a pointer such as proxyDataPointerOf gives and answers the element count of its object.
int32_t proxyElementCountAtPointer(const void *firstField);
int32_t proxySlotCountOf(ProxyOop object);
// Answers the stored value, and 0 on failure, so a stored 0 can be told from a failure only by the
// failure state.
int32_t proxyStoreSmallIntField(int32_t index, ProxyOop object, int32_t value);
ProxyOop proxyStoreField(int32_t index, ProxyOop object, ProxyOop value);
int32_t proxyIsKindOfClassNamed(ProxyOop value, const char *className);
int32_t proxyIsMemberOfClassNamed(ProxyOop value, const char *className);
ProxyOop proxySuperclassField(ProxyOop cls);
int32_t proxyIncludesBehavior(ProxyOop cls, ProxyOop other);

// proxyindexed.cpp
ProxyOop proxyIndexedAt(ProxyOop object, int32_t index);
// What may be stored depends on the object: any oop in a pointer format, a positive 32-bit integer
// in words, and a SmallInteger from 0 to 255 in bytes.
ProxyOop proxyIndexedAtPut(ProxyOop object, int32_t index, ProxyOop value);
// An object with named fields only answers 0; proxySlotCountOf would count those fields.
int32_t proxyIndexedSizeOf(ProxyOop object);

// proxypredicates.cpp
int32_t proxyIsByteFormat(ProxyOop value);
int32_t proxyIsFloat(ProxyOop value);
int32_t proxyIsIndexable(ProxyOop value);
int32_t proxyIsSmallInt(ProxyOop value);
int32_t proxyFitsSmallInt(int32_t value);
int32_t proxyIsPointerFormat(ProxyOop value);
int32_t proxyIsWeakFormat(ProxyOop value);
int32_t proxyIsWordFormat(ProxyOop value);
int32_t proxyIsWordOrByteFormat(ProxyOop value);

// proxyconversions.cpp
int32_t proxyBooleanOf(ProxyOop value);
// The tested way to read a SmallInteger; proxySmallIntValueOf makes no test and needs a value
// already known to be one.
int32_t proxyCheckedSmallIntOf(ProxyOop value);
ProxyOop proxyNewFloat(double value);
double proxyFloatOf(ProxyOop value);
ProxyOop proxySmallIntFor(int32_t value);
int32_t proxySmallIntValueOf(ProxyOop value);
// Allocates once the value passes the SmallInteger range, so oops held in C variables may need
// proxyRemapPush around the call. The same goes for proxySigned32ObjectFor.
ProxyOop proxyUnsigned32ObjectFor(uint32_t value);
uint32_t proxyUnsigned32ValueOf(ProxyOop value);
ProxyOop proxySigned32ObjectFor(int32_t value);
int32_t proxySigned32ValueOf(ProxyOop value);
uint32_t proxyByteSwap32(uint32_t word);

// proxyallocation.cpp
ProxyOop proxyCloneObject(ProxyOop object);
// The size counts indexable elements only. It must be 0 for a class without an indexable part, and
// a negative size fails.
ProxyOop proxyInstantiateClassSized(ProxyOop cls, int32_t size);
// Both coordinates must fit a SmallInteger; no large integers are made for them.
ProxyOop proxyNewPoint(int32_t x, int32_t y);
ProxyOop proxyRemapPop();
// Push an oop before a slot that may move objects, then use what proxyRemapPop answers in place of
// the old value. Pops come in reverse order: after pushing a and b, the first pop gives b. The
// answer is 0 on success and on failure alike.
int32_t proxyRemapPush(ProxyOop value);
// Both arguments must be heap objects; the answer is 1 when the exchange was made.
int32_t proxyBecomeBoth(ProxyOop array1, ProxyOop array2);

// proxysystem.cpp
int32_t proxyVersionMinor();
int32_t proxyVersionMajor();
void proxyDisplayFullUpdate();
void proxyCollectAll();
void proxyCollectYoung();
int32_t proxyDisplayShowRect(ProxyOop form, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t proxySemaphoreSignalLater(int32_t index);
void *proxyCompilerHookTable();
int32_t proxySetCompilerActive(int32_t flag);
int32_t proxyBitBltLoad(ProxyOop bitBlt);
int32_t proxyBitBltCopy();
int32_t proxyBitBltCopyRun(int32_t startX, int32_t stopX, int32_t y);
int32_t proxyIsInHeap(const void *address);
uint32_t proxyMillisecondClock();

#endif
