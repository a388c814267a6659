// The interpreter proxy: the one table of functions through which every
// plugin, built in or loaded from disk, reaches the interpreter. Its layout
// is a fixed calling interface: slot order, argument order and result types
// never change. Oops and integers are 32-bit words; machine addresses
// (data pointers, module handles, function addresses) are pointer-sized.
//
// A plugin primitive takes no arguments and runs with the primitive flag
// set; its receiver is at depth currentArgCount() and its arguments above
// it. It checks primFailed() after its checks, and on success replaces the
// receiver and arguments by its answer with stackDropThenPush(argCount + 1,
// answer). A failing slot clears the flag and answers 0, null or 0.0.
#ifndef PLOVEX_INTERPRETERPROXY_H
#define PLOVEX_INTERPRETERPROXY_H

#include <cstdint>

typedef uint32_t ProxyOop;

constexpr int32_t ProxyVersionMajor = 1;
constexpr int32_t ProxyVersionMinor = 4;
constexpr int ProxySlotCount = 105;

struct InterpreterProxy {
  // 0-1: versions.
  int32_t (*proxyVersionMinor)();
  int32_t (*proxyVersionMajor)();
  // 2-11: the stack; depth 0 is the top.
  int32_t (*stackDrop)(int32_t count);
  ProxyOop (*stackDropThenPush)(int32_t count, ProxyOop value);
  void (*stackPush)(ProxyOop value);
  void (*stackPushBoolean)(int32_t flag);
  void (*stackPushFloat)(double value);
  void (*stackPushSmallInt)(int32_t value);
  double (*stackFloatAt)(int32_t depth);
  int32_t (*stackSmallIntAt)(int32_t depth);
  ProxyOop (*stackNonIntAt)(int32_t depth);
  ProxyOop (*stackAt)(int32_t depth);
  // 12-24: objects and their fields; field indices are 0-based.
  int32_t (*methodArgCountOf)(ProxyOop method);
  void *(*dataPointerOf)(ProxyOop object);
  int32_t (*dataByteSizeOf)(ProxyOop object);
  void *(*fieldDataPointerOf)(int32_t index, ProxyOop object);
  ProxyOop (*classOf)(ProxyOop value);
  double (*fieldFloatOf)(int32_t index, ProxyOop object);
  int32_t (*fieldSmallIntOf)(int32_t index, ProxyOop object);
  ProxyOop (*fieldAt)(int32_t index, ProxyOop object);
  uint32_t (*fieldWordAt)(int32_t index, ProxyOop object);
  void *(*fixedFieldsPointerOf)(ProxyOop object);
  void *(*indexedFieldsPointerOf)(ProxyOop object);
  ProxyOop (*methodLiteralAt)(int32_t index, ProxyOop method);
  int32_t (*methodLiteralCountOf)(ProxyOop method);
  // 25-27: the primitive being run.
  int32_t (*currentArgCount)();
  int32_t (*currentPrimitiveIndex)();
  int32_t (*methodPrimitiveIndexOf)(ProxyOop method);
  // 28-34: sizes and indexed access; indexable indices are 1-based.
  int32_t (*elementCountAtPointer)(const void *firstField);
  int32_t (*slotCountOf)(ProxyOop object);
  ProxyOop (*indexedAt)(ProxyOop object, int32_t index);
  ProxyOop (*indexedAtPut)(ProxyOop object, int32_t index, ProxyOop value);
  int32_t (*indexedSizeOf)(ProxyOop object);
  int32_t (*storeSmallIntField)(int32_t index, ProxyOop object, int32_t value);
  ProxyOop (*storeField)(int32_t index, ProxyOop object, ProxyOop value);
  // 35-45: tests answering 1 or 0; they never fail.
  int32_t (*isKindOfClassNamed)(ProxyOop value, const char *className);
  int32_t (*isMemberOfClassNamed)(ProxyOop value, const char *className);
  int32_t (*isByteFormat)(ProxyOop value);
  int32_t (*isFloat)(ProxyOop value);
  int32_t (*isIndexable)(ProxyOop value);
  int32_t (*isSmallInt)(ProxyOop value);
  int32_t (*fitsSmallInt)(int32_t value);
  int32_t (*isPointerFormat)(ProxyOop value);
  int32_t (*isWeakFormat)(ProxyOop value);
  int32_t (*isWordFormat)(ProxyOop value);
  int32_t (*isWordOrByteFormat)(ProxyOop value);
  // 46-53: conversions.
  int32_t (*booleanOf)(ProxyOop value);
  int32_t (*checkedSmallIntOf)(ProxyOop value);
  ProxyOop (*newFloat)(double value);
  double (*floatOf)(ProxyOop value);
  ProxyOop (*smallIntFor)(int32_t value);
  int32_t (*smallIntValueOf)(ProxyOop value);
  ProxyOop (*unsigned32ObjectFor)(uint32_t value);
  uint32_t (*unsigned32ValueOf)(ProxyOop value);
  // 54-68: well-known objects and classes.
  ProxyOop (*characterTableValue)();
  ProxyOop (*displayFormValue)();
  ProxyOop (*falseValue)();
  ProxyOop (*nilValue)();
  ProxyOop (*trueValue)();
  ProxyOop (*arrayClass)();
  ProxyOop (*bitmapClass)();
  ProxyOop (*byteArrayClass)();
  ProxyOop (*characterClass)();
  ProxyOop (*floatClass)();
  ProxyOop (*largePositiveIntegerClass)();
  ProxyOop (*pointClass)();
  ProxyOop (*semaphoreClass)();
  ProxyOop (*smallIntegerClass)();
  ProxyOop (*stringClass)();
  // 69-74: allocation and moving objects. Any allocation may move objects:
  // hold oops across one with remapPush / remapPop.
  ProxyOop (*cloneObject)(ProxyOop object);
  ProxyOop (*instantiateClassSized)(ProxyOop classOop, int32_t size);
  ProxyOop (*newPoint)(int32_t x, int32_t y);
  ProxyOop (*remapPop)();
  int32_t (*remapPush)(ProxyOop value);
  int32_t (*becomeBoth)(ProxyOop array1, ProxyOop array2);
  // 75-86: words, the primitive flag, collections, display, signals, hooks.
  uint32_t (*byteSwap32)(uint32_t word);
  int32_t (*primFailed)();
  void (*displayFullUpdate)();
  void (*collectAll)();
  void (*collectYoung)();
  void (*primFail)();
  int32_t (*displayShowRect)(ProxyOop form, int32_t left, int32_t top, int32_t right, int32_t bottom);
  int32_t (*semaphoreSignalLater)(int32_t externalSemaphoreIndex);
  int32_t (*primSucceed)(int32_t flag);
  ProxyOop (*superclassField)(ProxyOop classOop);
  void *(*compilerHookTable)();
  int32_t (*setCompilerActive)(int32_t flag);
  // 87-89: the BitBlt module's entry points, found by name at each call.
  int32_t (*bitBltLoad)(ProxyOop bitBlt);
  int32_t (*bitBltCopy)();
  int32_t (*bitBltCopyRun)(int32_t startX, int32_t stopX, int32_t y);
  // 90-99: signed conversions, classes, the running method.
  ProxyOop (*largeNegativeIntegerClass)();
  ProxyOop (*signed32ObjectFor)(int32_t value);
  int32_t (*signed32ValueOf)(ProxyOop value);
  int32_t (*includesBehavior)(ProxyOop classOop, ProxyOop other);
  ProxyOop (*currentPrimitiveMethod)();
  ProxyOop (*specialObject43)();
  ProxyOop (*specialObject45)();
  ProxyOop (*specialObject46)();
  ProxyOop (*specialObject47)();
  ProxyOop (*specialObject44)();
  // 100-104: modules, the heap range, the clock.
  uintptr_t (*moduleLoadPlain)(const char *name, int32_t length);
  void *(*moduleSymbol)(const char *name, int32_t length, uintptr_t handle);
  int32_t (*isInHeap)(const void *address);
  void *(*namedFunction)(const char *functionName, const char *moduleName);
  uint32_t (*millisecondClock)();
};

static_assert(sizeof(InterpreterProxy) == ProxySlotCount * sizeof(void (*)()), "one pointer per slot");

// The entry points of a module, looked up by these names; only
// setInterpreter is required.
typedef const char *(*GetModuleNameEntry)();
typedef int32_t (*SetInterpreterEntry)(const InterpreterProxy *proxy);
typedef int32_t (*InitialiseModuleEntry)();
typedef int32_t (*ShutdownModuleEntry)();
typedef int32_t (*ModuleUnloadedEntry)(const char *moduleName);

// What every plugin's setInterpreter checks before keeping the table.
inline bool proxyIsCompatible(const InterpreterProxy *proxy) {
  return proxy && proxy->proxyVersionMajor() == ProxyVersionMajor && proxy->proxyVersionMinor() >= ProxyVersionMinor;
}

#endif
