#ifndef PLOVEX_ENGINE_H
#define PLOVEX_ENGINE_H

#include <cstdint>

// Runs the active process from vmIP and vmSP; never returns.
[[noreturn]] void runInterpreter();
// Runs at most that many bytecodes, for tests and tools; answers how many ran.
// The fused pairs stay off, so that each bytecode is one step.
uint64_t runInterpreterSteps(uint64_t bytecodes);
// The same with the fused pairs on, as runInterpreter runs them.
uint64_t runInterpreterStepsFused(uint64_t bytecodes);

#endif
