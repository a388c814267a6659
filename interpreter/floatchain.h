// The Float sends a Float result can run on into without being made, and
// the pushes it can run on past: the engine's Float chains.
#ifndef PLOVEX_FLOATCHAIN_H
#define PLOVEX_FLOATCHAIN_H

#include "interpreter/bytecodes.h"
#include "interpreter/frames.h"

namespace FloatChain {

namespace B = Bytecode;

// The sends a Float result runs on into: + - < > <= >= = ~= * /.
inline bool isFloatChainSend(uint8_t bytecode) { return bytecode >= B::SendAdd && bytecode <= B::SendDivide; }
static_assert(B::SendSubtract == B::SendAdd + 1 && B::SendLess == B::SendAdd + 2 && B::SendNotEqual == B::SendAdd + 7 &&
                  B::SendMultiply == B::SendAdd + 8 && B::SendDivide == B::SendAdd + 9,
              "the Float chain sends are contiguous");
inline bool isFloatArithmeticSend(uint8_t bytecode) {
  return bytecode == B::SendAdd || bytecode == B::SendSubtract || bytecode == B::SendMultiply ||
         bytecode == B::SendDivide;
}

// What a push of a slot or a literal, code, would push onto a stack whose
// top lies top slots above sp, sp holding a Float result not yet made and
// the slot above it (top 1) first: false for another bytecode and for a push
// of the result itself.
PLOVEX_INLINE bool pushedValue(uint8_t code, const uint32_t *sp, int32_t top, oop method, oop first, oop *value) {
  if (B::PushLiteral.holds(code)) {
    *value = fetchPointer(method, MethodFirstLiteral + uint32_t(B::PushLiteral.operand(code)));
    return true;
  }
  if (!B::PushSlot.holds(code)) return false;
  int32_t slot = top - B::PushSlot.operand(code);
  if (slot == 0) return false;
  *value = slot > 0 ? first : sp[slot];
  return true;
}

inline double floatArithmetic(uint8_t bytecode, double a, double b) {
  switch (bytecode) {
    case B::SendAdd: return a + b;
    case B::SendSubtract: return a - b;
    case B::SendMultiply: return a * b;
    default: return a / b;
  }
}

}  // namespace FloatChain

#endif
