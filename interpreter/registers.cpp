/*
 * Storage for the registers that the engine and the send path share; they start at zero except
 * primOk, whose 1 means no failure.
 */
#include "interpreter/interpreter.h"

uint32_t vmIP, vmSP, vmFP, vmStackLimit;
oop vmMethod, vmStack, vmProcess, freeStackChunks;

oop sendSelector, lookupClass, sendReceiverClass, foundMethod, foundClass;
int32_t sendArgCount, primIndex;
int32_t primOk = 1;

const char *const InterpreterVersion = "Plovex3.2alpha of 17 December 2001 [latest update: #4614]";

int32_t checkCountdown;

CompilerHook nativeCompilerHooks[CompilerHookCount + 1];
bool compilerActive;
