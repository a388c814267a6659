// Encodings: a one-byte form where the operand fits the opcode range, else
// the two- or three-byte form with operand bytes.
#include "tools/heapwriter/assembler.h"

namespace {

// A family of one-byte opcodes first..first+count-1 and its long form.
struct Family {
  uint8_t first;
  uint32_t count;
  uint8_t longOpcode;
  uint32_t longBias;  // operand byte = index + bias
};

const Family PushSlot = {0, 23, 192, 1};
const Family StoreSlot = {22, 12, 193, 0};    // depths 1..11 only: 23..33
const Family PopSlot = {33, 12, 194, 0};      // depths 1..11 only: 34..44
const Family PushField = {45, 24, 197, 1};
const Family PopField = {69, 16, 199, 1};
const Family StoreField = {85, 2, 198, 1};

}  // namespace

static void emitFamily(MethodAssembler &a, const Family &f, uint32_t index, uint32_t shortFrom) {
  if (index >= shortFrom && index < f.count) {
    a.emit(static_cast<uint8_t>(f.first + index));
    return;
  }
  uint32_t operand = index + f.longBias;
  if (operand > 255) {
    a.ok = false;
    return;
  }
  a.emit(f.longOpcode);
  a.emit(static_cast<uint8_t>(operand));
}

void MethodAssembler::pushSlot(uint32_t depth) { emitFamily(*this, PushSlot, depth, 0); }
void MethodAssembler::storeSlot(uint32_t depth) { emitFamily(*this, StoreSlot, depth, 1); }
void MethodAssembler::popIntoSlot(uint32_t depth) { emitFamily(*this, PopSlot, depth, 1); }
void MethodAssembler::pushField(uint32_t index) { emitFamily(*this, PushField, index, 0); }
void MethodAssembler::popIntoField(uint32_t index) { emitFamily(*this, PopField, index, 0); }
void MethodAssembler::storeField(uint32_t index) { emitFamily(*this, StoreField, index, 0); }

static void emitWithOperand(MethodAssembler &a, uint8_t opcode, uint32_t operand) {
  if (operand > 255) {
    a.ok = false;
    return;
  }
  a.emit(opcode);
  a.emit(static_cast<uint8_t>(operand));
}

void MethodAssembler::storeHolder(uint32_t depth) { emitWithOperand(*this, 195, depth); }
void MethodAssembler::popIntoHolder(uint32_t depth) { emitWithOperand(*this, 196, depth); }

void MethodAssembler::pushLiteral(uint32_t index) {
  if (index > 31) {
    ok = false;
    return;
  }
  emit(static_cast<uint8_t>(159 + index));
}

void MethodAssembler::pushInteger(int32_t value) {
  if (value >= -1 && value <= 2) {
    emit(static_cast<uint8_t>(216 + value));
  } else if (value >= 0 && value <= 255) {
    emitWithOperand(*this, 191, static_cast<uint32_t>(value));
  } else {
    ok = false;
  }
}

void MethodAssembler::pushTrue() { emit(212); }
void MethodAssembler::pushFalse() { emit(213); }
void MethodAssembler::pushNil() { emit(214); }
void MethodAssembler::pushContext() { emit(211); }
void MethodAssembler::pop() { emit(210); }

void MethodAssembler::sendLiteral(uint32_t literal, uint32_t args) {
  static const uint8_t firstByArgs[] = {87, 109, 131};
  if (args < 3 && literal < 22) {
    emit(static_cast<uint8_t>(firstByArgs[args] + literal));
    return;
  }
  pushLiteral(literal);
  if (ok) sendStack(args);
}

void MethodAssembler::sendStack(uint32_t args) {
  if (args <= 5)
    emit(static_cast<uint8_t>(153 + args));
  else
    emitWithOperand(*this, 200, args);
}

void MethodAssembler::superSend(uint32_t args) { emitWithOperand(*this, 201, args); }

void MethodAssembler::sendSpecial(SpecialSend which) { emit(static_cast<uint8_t>(225 + static_cast<uint8_t>(which))); }

void MethodAssembler::makeClosure(uint32_t copied, bool withOuterContext) {
  emitWithOperand(*this, withOuterContext ? 203 : 202, copied);
}

namespace {
struct JumpOpcodes {
  uint8_t shortForm, longForm;
};
JumpOpcodes opcodesFor(JumpKind kind) {
  switch (kind) {
    case JumpKind::IfTrue: return {205, 208};
    case JumpKind::IfFalse: return {206, 209};
    case JumpKind::Always: break;
  }
  return {204, 207};
}

void emitLongJump(MethodAssembler &a, uint8_t opcode, int32_t offset) {
  // offset = (b1 - 128) * 256 + b2 with b2 in 0..255
  int32_t high = offset >= 0 ? offset / 256 : -((-offset + 255) / 256);
  a.emit(opcode);
  a.emit(static_cast<uint8_t>(high + 128));
  a.emit(static_cast<uint8_t>(offset - high * 256));
}
}  // namespace

void MethodAssembler::jump(JumpKind kind, int32_t offset) {
  JumpOpcodes op = opcodesFor(kind);
  if (offset >= -128 && offset <= 127) {
    emit(op.shortForm);
    emit(static_cast<uint8_t>(offset + 128));
  } else if (offset >= -32768 && offset <= 32767) {
    emitLongJump(*this, op.longForm, offset);
  } else {
    ok = false;
  }
}

size_t MethodAssembler::jumpForward(JumpKind kind) {
  size_t at = position();
  emitLongJump(*this, opcodesFor(kind).longForm, 0);
  return at;
}

void MethodAssembler::land(size_t jumpPosition) {
  int32_t offset = static_cast<int32_t>(position()) - static_cast<int32_t>(jumpPosition + 3);
  if (offset > 32767) {
    ok = false;
    return;
  }
  code[jumpPosition + 1] = static_cast<uint8_t>(offset / 256 + 128);
  code[jumpPosition + 2] = static_cast<uint8_t>(offset % 256);
}

void MethodAssembler::jumpBack(JumpKind kind, size_t target) {
  int32_t here = static_cast<int32_t>(position());
  int32_t shortOffset = static_cast<int32_t>(target) - (here + 2);
  if (shortOffset >= -128) {
    jump(kind, shortOffset);
    return;
  }
  int32_t longOffset = static_cast<int32_t>(target) - (here + 3);
  if (longOffset < -32768) {
    ok = false;
    return;
  }
  emitLongJump(*this, opcodesFor(kind).longForm, longOffset);
}

void MethodAssembler::returnReceiver() { emit(219); }
void MethodAssembler::returnTrue() { emit(220); }
void MethodAssembler::returnFalse() { emit(221); }
void MethodAssembler::returnNil() { emit(222); }
void MethodAssembler::returnTop() { emit(223); }
void MethodAssembler::blockReturn() { emit(224); }
