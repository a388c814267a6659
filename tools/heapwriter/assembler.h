// A small bytecode assembler for hand-written methods. Each helper picks the
// shortest encoding for its operand; an operand no encoding can hold clears
// ok and emits nothing.
#ifndef PLOVEX_TOOLS_ASSEMBLER_H
#define PLOVEX_TOOLS_ASSEMBLER_H

#include <cstddef>
#include <cstdint>
#include <vector>

enum class JumpKind { Always, IfTrue, IfFalse };

// Special sends by their element in the special selectors array / 2.
enum class SpecialSend : uint8_t {
  Add, Subtract, LessThan, GreaterThan, LessOrEqual, GreaterOrEqual, Equal, NotEqual,
  Multiply, Divide, Modulo, MakePoint, BitShift, IntegerDivide, BitAnd, BitOr,
  At, AtPut, Size, Next, NextPut, AtEnd, Identical, Class, Value, ValueWith, Do,
  New, NewWith, PointX, PointY,
};

struct MethodAssembler {
  std::vector<uint8_t> code;
  bool ok = true;

  size_t position() const { return code.size(); }

  // Slots by depth below the top (0 = the top).
  void pushSlot(uint32_t depth);
  void storeSlot(uint32_t depth);     // keeps the top
  void popIntoSlot(uint32_t depth);
  void storeHolder(uint32_t depth);   // boxes the top into a new holder at depth
  void popIntoHolder(uint32_t depth);

  // Fields of the object on top.
  void pushField(uint32_t index);     // replaces the top
  void storeField(uint32_t index);    // pops the object, the value stays
  void popIntoField(uint32_t index);  // pops the object and the value

  void pushLiteral(uint32_t index);
  void pushInteger(int32_t value);    // -1..255
  void pushTrue();
  void pushFalse();
  void pushNil();
  void pushContext();
  void pop();

  void sendLiteral(uint32_t literal, uint32_t args);  // selector is literal n
  void sendStack(uint32_t args);                      // selector popped from the stack
  void superSend(uint32_t args);                      // selector popped from the stack
  void sendSpecial(SpecialSend which);
  void makeClosure(uint32_t copied, bool withOuterContext);

  // Offsets are relative to the next instruction.
  void jump(JumpKind kind, int32_t offset);
  // A long jump to be pointed at a later position with land().
  size_t jumpForward(JumpKind kind);
  void land(size_t jumpPosition);     // its target := the current position
  void jumpBack(JumpKind kind, size_t target);

  void returnReceiver();
  void returnTrue();
  void returnFalse();
  void returnNil();
  void returnTop();
  void blockReturn();                 // non-local return of the top

  void emit(uint8_t byte) { code.push_back(byte); }
};

#endif
