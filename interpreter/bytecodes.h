// The instruction set: every bytecode family with its numbers and length.
// The engine, the method verifier, the assembler and the compiler take the
// numbers from here and nowhere else.
#ifndef PLOVEX_BYTECODES_H
#define PLOVEX_BYTECODES_H

#include <cstdint>

namespace Bytecode {

// Bytecodes first..last, each length bytes long (the opcode and its
// operands); a one-byte family encodes its operand, base + (bytecode - first).
struct Family {
  uint8_t first, last, length;
  int8_t base;
  constexpr bool holds(uint32_t bytecode) const { return bytecode >= first && bytecode <= last; }
  constexpr int32_t operand(uint32_t bytecode) const { return int32_t(bytecode) - first + base; }
  constexpr uint32_t count() const { return uint32_t(last) - first + 1; }
  constexpr uint8_t encode(int32_t operand) const { return uint8_t(operand - base + first); }
};

constexpr Family single(uint8_t bytecode, uint8_t length) { return {bytecode, bytecode, length, 0}; }

// Slots by depth below the top; fields of the object on top; literals and
// sends by literal index; sends of a popped selector by argument count.
constexpr Family PushSlot{0, 22, 1, 0};
constexpr Family StoreSlot{23, 33, 1, 1};    // depths 1..11, the top stays
constexpr Family PopIntoSlot{34, 44, 1, 1};  // depths 1..11, then pop
constexpr Family PushField{45, 68, 1, 0};
constexpr Family PopIntoField{69, 84, 1, 0};
constexpr Family StoreIntoField{85, 86, 1, 0};
constexpr Family SendLiteral0{87, 108, 1, 0};
constexpr Family SendLiteral1{109, 130, 1, 0};
constexpr Family SendLiteral2{131, 152, 1, 0};
constexpr Family SendPoppedSelector{153, 158, 1, 0};
constexpr Family PushLiteral{159, 190, 1, 0};

// With an operand byte b. The "At" forms: depth or field b - 1 for pushes
// and field stores, depth b for slot stores and holders.
constexpr Family PushInteger = single(191, 2);
constexpr Family PushSlotAt = single(192, 2);
constexpr Family StoreSlotAt = single(193, 2);
constexpr Family PopIntoSlotAt = single(194, 2);
constexpr Family StoreHolder = single(195, 2);
constexpr Family PopIntoHolder = single(196, 2);
constexpr Family PushFieldAt = single(197, 2);
constexpr Family StoreIntoFieldAt = single(198, 2);
constexpr Family PopIntoFieldAt = single(199, 2);
constexpr Family SendPoppedSelectorWith = single(200, 2);
constexpr Family SuperSend = single(201, 2);
constexpr Family MakeClosure = single(202, 2);             // b copied values
constexpr Family MakeClosureWithContext = single(203, 2);  // the same with the outer context below
constexpr uint32_t LongOperandBias = 1;  // b - 1 in the push-slot and field forms

// Jumps relative to the next instruction: b - 128, or (b1 - 128) * 256 + b2.
constexpr Family Jump = single(204, 2);
constexpr Family JumpIfTrue = single(205, 2);
constexpr Family JumpIfFalse = single(206, 2);
constexpr Family LongJump = single(207, 3);
constexpr Family LongJumpIfTrue = single(208, 3);
constexpr Family LongJumpIfFalse = single(209, 3);
constexpr int32_t JumpBias = 128;

constexpr Family PopTop = single(210, 1);
constexpr Family PushThisContext = single(211, 1);
constexpr Family PushTrue = single(212, 1);
constexpr Family PushFalse = single(213, 1);
constexpr Family PushNil = single(214, 1);
constexpr Family PushSmallConstant{215, 218, 1, -1};  // -1, 0, 1, 2
constexpr Family ReturnReceiver = single(219, 1);
constexpr Family ReturnConstant{220, 222, 1, 0};      // true, false, nil
constexpr Family ReturnTop = single(223, 1);
constexpr Family BlockReturn = single(224, 1);
constexpr Family SpecialSend{225, 255, 1, 0};         // by special selector

// The special sends, in the order of the special selectors array (two
// entries, selector and argument count, per send).
enum Special : uint8_t {
  SendAdd = SpecialSend.first, SendSubtract, SendLess, SendGreater, SendLessOrEqual, SendGreaterOrEqual,
  SendEqual, SendNotEqual, SendMultiply, SendDivide, SendModulo, SendMakePoint, SendBitShift,
  SendIntegerDivide, SendBitAnd, SendBitOr, SendAt, SendAtPut, SendSize, SendNext, SendNextPut, SendAtEnd,
  SendIdentical, SendClass, SendValue, SendValueWith, SendDo, SendNew, SendNewWith, SendPointX, SendPointY,
};
static_assert(SendPointY == SpecialSend.last, "one name per special send");

// Argument counts of the special sends, by SpecialSend.operand(bytecode).
constexpr uint8_t SpecialArgCounts[SpecialSend.count()] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                           1, 2, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0};

// Every family, in bytecode order; together they cover 0..255.
constexpr Family Families[] = {
    PushSlot, StoreSlot, PopIntoSlot, PushField, PopIntoField, StoreIntoField, SendLiteral0, SendLiteral1,
    SendLiteral2, SendPoppedSelector, PushLiteral, PushInteger, PushSlotAt, StoreSlotAt, PopIntoSlotAt,
    StoreHolder, PopIntoHolder, PushFieldAt, StoreIntoFieldAt, PopIntoFieldAt, SendPoppedSelectorWith,
    SuperSend, MakeClosure, MakeClosureWithContext, Jump, JumpIfTrue, JumpIfFalse, LongJump, LongJumpIfTrue,
    LongJumpIfFalse, PopTop, PushThisContext, PushTrue, PushFalse, PushNil, PushSmallConstant, ReturnReceiver,
    ReturnConstant, ReturnTop, BlockReturn, SpecialSend,
};

constexpr const Family &familyOf(uint32_t bytecode) {
  for (const Family &f : Families)
    if (f.holds(bytecode)) return f;
  return Families[0];
}
constexpr uint32_t lengthOf(uint32_t bytecode) { return familyOf(bytecode).length; }

}  // namespace Bytecode

#endif
