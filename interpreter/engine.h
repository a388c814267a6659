#ifndef PLOVEX_ENGINE_H
#define PLOVEX_ENGINE_H

#include <cstdint>

// Runs the active process from vmIP and vmSP; never returns.
[[noreturn]] void runInterpreter();
// Runs at most that many bytecodes, for tests and tools; answers how many ran.
uint64_t runInterpreterSteps(uint64_t bytecodes);

#endif
