// The operand stack as primitives see it: the registers are saved in vmSP
// while a primitive runs. The receiver is at depth sendArgCount, the last
// argument on top.
#ifndef PLOVEX_STACK_H
#define PLOVEX_STACK_H

#include "interpreter/interpreter.h"

inline oop stackValue(uint32_t depth) { return longAt(vmSP - 4 * depth); }
inline oop stackTop() { return longAt(vmSP); }
inline void stackPut(uint32_t depth, oop value) { longAtPut(vmSP - 4 * depth, value); }
inline void push(oop value) {
  vmSP += 4;
  longAtPut(vmSP, value);
}
inline oop popStack() {
  oop value = longAt(vmSP);
  vmSP -= 4;
  return value;
}
inline void pop(uint32_t count) { vmSP -= 4 * count; }
// Replaces the top count slots by value.
inline void popThenPush(uint32_t count, oop value) {
  vmSP -= 4 * (count - 1);
  longAtPut(vmSP, value);
}
inline oop stackReceiver() { return stackValue(static_cast<uint32_t>(sendArgCount)); }

inline void primFail() { primOk = 0; }

#endif
