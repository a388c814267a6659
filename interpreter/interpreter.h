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

// Steps of loading an image that the interpreter owns, in the order the
// loader calls them.
void resetCompilerHooks();          // every hook to the fatal default, compilerActive off
void flushMethodCache();
void clearIndexCache();
void flushExternalPrimitives();     // the named-primitive tables
void resetSendRegisters();          // send registers, vmProcess, vmStack, free chunks to nil
void resumeSavedProcess();          // load the registers from the scheduler's active process
void resetInterruptRegisters();

// Prints the active call stack for a fatal error, at most once per run.
void printCallStackForFatalError();

#endif
