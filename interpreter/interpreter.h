// Interpreter registers and the steps of start-up that belong to the
// interpreter. The collector treats every register holding an oop as a root.
#ifndef PLOVEX_INTERPRETER_H
#define PLOVEX_INTERPRETER_H

#include "objectmemory/objectmemory.h"

// Frame registers: addresses of slots inside stack chunks.
extern uint32_t vmIP;          // the bytecode being executed
extern uint32_t vmSP;          // the top slot of the operand stack
extern uint32_t vmFP;          // the current frame's fp slot
extern uint32_t vmStackLimit;  // the last slot of vmStack
extern oop vmMethod;
extern oop vmStack;
extern oop vmProcess;
extern oop freeStackChunks;

// Send registers.
extern oop sendSelector;
extern int32_t sendArgCount;
extern oop lookupClass;
extern oop sendReceiverClass;
extern oop foundMethod;
extern oop foundClass;
extern int32_t primIndex;
extern int32_t primOk;

extern const char *const InterpreterVersion;

// Sends left until the next interrupt check; 0 forces one at the next
// activation.
extern int32_t checkCountdown;

// Hooks a native-code compiler may install, numbered 1 to 14; each takes up
// to two words. While compilerActive is clear none is called.
typedef void (*CompilerHook)(uint32_t, uint32_t);
constexpr int CompilerHookCount = 14;
extern CompilerHook nativeCompilerHooks[CompilerHookCount + 1];
extern bool compilerActive;
// The hooks by number, with what each is given; 10 to 13 are never called.
enum CompilerHookNumber {
  HookCacheMiss = 1,         // before the cache entry of a missed lookup is filled
  HookCacheFlush = 2,        // 0, or the method or selector whose entries went
  HookBeforeCollection = 3,  // 1 for a full collection
  HookUpdatePointers = 4,    // start and end of the region
  HookAfterCollection = 5,
  HookProcessSwitch = 6,     // old process, new process
  HookBeforeSnapshot = 7,
  HookAfterSnapshot = 8,
  HookMarkRoots = 9,
  HookBuildMessage = 14,     // the Message, its arguments Array
};
inline void callCompilerHook(CompilerHookNumber number, uint32_t a = 0, uint32_t b = 0) { nativeCompilerHooks[number](a, b); }

// Frame registers to and from the active stack chunk, around anything that
// may move objects.
void saveRegisters();
void loadRegisters();

// Forgets the method-cache entries whose selector, class or method lies in
// [start, end): those objects are about to move.
void invalidateMethodCacheRegion(uint32_t start, uint32_t end);

// What the interpreter knew of the previous heap, forgotten when an image
// has been loaded: the steps below, in this order. No process is active
// until resumeSavedProcess.
void forgetInterpreterState();
void resetCompilerHooks();          // every hook to the fatal default, compilerActive off
void flushMethodCache();
void clearIndexCache();
void flushExternalPrimitives();     // the named-primitive tables
void resetSendRegisters();          // send registers, vmProcess, vmStack, free chunks to nil
void resetInterruptRegisters();
// Loads the registers from the scheduler's active process; false (and no
// process: vmStack nil) when the image holds none the engine could run.
bool resumeSavedProcess();

// Prints the active call stack for a fatal error, at most once per run.
void printCallStackForFatalError();

#endif
