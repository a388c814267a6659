// Encodings: a one-byte form where the operand fits the opcode range, else
// the two- or three-byte form with operand bytes.
#include "tools/heapwriter/assembler.h"

#include "interpreter/bytecodes.h"

namespace B = Bytecode;

// sendSpecial encodes the enum value itself as the operand, so the enum and the opcode family must
// have the same length. PointY has to stay the last name for this check to mean anything.
static_assert(static_cast<uint8_t>(SpecialSend::PointY) + 1 == B::SpecialSend.count(), "one name per special send");

namespace {

// A family of one-byte opcodes and its long form.
struct Family {
  B::Family shortForm;
  uint8_t longOpcode;
  uint32_t longBias;  // operand byte = index + bias
};

// The bias is added to the index before it becomes the operand byte. StoreSlot and PopSlot have
// bias 0 and write the depth unchanged, so the two groups must not share one constant.
const Family PushSlot = {B::PushSlot, B::PushSlotAt.first, B::LongOperandBias};
const Family StoreSlot = {B::StoreSlot, B::StoreSlotAt.first, 0};
const Family PopSlot = {B::PopIntoSlot, B::PopIntoSlotAt.first, 0};
const Family PushField = {B::PushField, B::PushFieldAt.first, B::LongOperandBias};
const Family PopField = {B::PopIntoField, B::PopIntoFieldAt.first, B::LongOperandBias};
const Family StoreField = {B::StoreIntoField, B::StoreIntoFieldAt.first, B::LongOperandBias};

}  // namespace

// Takes the bounds of the one-byte form from the opcode family itself, then falls back to an
// opcode with an operand byte.
static void emitFamily(MethodAssembler &a, const Family &f, uint32_t index) {
  int32_t first = f.shortForm.operand(f.shortForm.first), last = f.shortForm.operand(f.shortForm.last);
  if (int32_t(index) >= first && int32_t(index) <= last) {
    a.emit(f.shortForm.encode(int32_t(index)));
    return;
  }
  uint32_t operand = index + f.longBias;
  // The limit applies after the bias, so a family with bias b reaches index 255 - b. The test
  // stands before the first emit so that a refused operand leaves no lone opcode in code.
  if (operand > 255) {
    a.ok = false;
    return;
  }
  a.emit(f.longOpcode);
  a.emit(static_cast<uint8_t>(operand));
}

void MethodAssembler::pushSlot(uint32_t depth) { emitFamily(*this, PushSlot, depth); }
void MethodAssembler::storeSlot(uint32_t depth) { emitFamily(*this, StoreSlot, depth); }
void MethodAssembler::popIntoSlot(uint32_t depth) { emitFamily(*this, PopSlot, depth); }
void MethodAssembler::pushField(uint32_t index) { emitFamily(*this, PushField, index); }
void MethodAssembler::popIntoField(uint32_t index) { emitFamily(*this, PopField, index); }
void MethodAssembler::storeField(uint32_t index) { emitFamily(*this, StoreField, index); }

static void emitWithOperand(MethodAssembler &a, uint8_t opcode, uint32_t operand) {
  if (operand > 255) {
    a.ok = false;
    return;
  }
  a.emit(opcode);
  a.emit(static_cast<uint8_t>(operand));
}

void MethodAssembler::storeHolder(uint32_t depth) { emitWithOperand(*this, B::StoreHolder.first, depth); }
void MethodAssembler::popIntoHolder(uint32_t depth) { emitWithOperand(*this, B::PopIntoHolder.first, depth); }

// Literals have one form here, so an index past the end of the opcode range is refused instead of
// being lengthened.
void MethodAssembler::pushLiteral(uint32_t index) {
  if (index >= B::PushLiteral.count()) {
    ok = false;
    return;
  }
  emit(B::PushLiteral.encode(int32_t(index)));
}

// The operand byte of the longer form is unsigned, so a negative value can be encoded just where
// the one-byte range includes it.
void MethodAssembler::pushInteger(int32_t value) {
  const B::Family &small = B::PushSmallConstant;
  if (value >= small.operand(small.first) && value <= small.operand(small.last)) {
    emit(small.encode(value));
  } else if (value >= 0 && value <= 255) {
    emitWithOperand(*this, B::PushInteger.first, static_cast<uint32_t>(value));
  } else {
    ok = false;
  }
}

void MethodAssembler::pushTrue() { emit(B::PushTrue.first); }
void MethodAssembler::pushFalse() { emit(B::PushFalse.first); }
void MethodAssembler::pushNil() { emit(B::PushNil.first); }
void MethodAssembler::pushContext() { emit(B::PushThisContext.first); }
void MethodAssembler::pop() { emit(B::PopTop.first); }

void MethodAssembler::sendLiteral(uint32_t literal, uint32_t args) {
  static const B::Family byArgs[] = {B::SendLiteral0, B::SendLiteral1, B::SendLiteral2};
  // One-byte sends exist for 0 to 2 arguments, each with its own number of reachable literals. Any
  // other combination pushes the selector above the arguments and sends from the stack.
  if (args < 3 && literal < byArgs[args].count()) {
    emit(byArgs[args].encode(int32_t(literal)));
    return;
  }
  pushLiteral(literal);
  // Without the pushed selector the send would pop an argument in its place. No method here sets
  // ok back to true, so an earlier failure suppresses this send as well.
  if (ok) sendStack(args);
}

void MethodAssembler::sendStack(uint32_t args) {
  if (args < B::SendPoppedSelector.count())
    emit(B::SendPoppedSelector.encode(int32_t(args)));
  else
    emitWithOperand(*this, B::SendPoppedSelectorWith.first, args);
}

void MethodAssembler::superSend(uint32_t args) { emitWithOperand(*this, B::SuperSend.first, args); }

void MethodAssembler::sendSpecial(SpecialSend which) { emit(B::SpecialSend.encode(static_cast<uint8_t>(which))); }

void MethodAssembler::makeClosure(uint32_t copied, bool withOuterContext) {
  emitWithOperand(*this, (withOuterContext ? B::MakeClosureWithContext : B::MakeClosure).first, copied);
}

namespace {
// The two-byte and three-byte opcodes that share one jump condition.
struct JumpOpcodes {
  uint8_t shortForm, longForm;
};
JumpOpcodes opcodesFor(JumpKind kind) {
  switch (kind) {
    case JumpKind::IfTrue: return {B::JumpIfTrue.first, B::LongJumpIfTrue.first};
    case JumpKind::IfFalse: return {B::JumpIfFalse.first, B::LongJumpIfFalse.first};
    case JumpKind::Always: break;
  }
  return {B::Jump.first, B::LongJump.first};
}

// High is offset / 256 rounded down, which keeps the low byte in 0..255. C++ division rounds
// toward zero, so negative offsets need the second formula: 300 gives high 1 and low 44, -1 gives
// -1 and 255, -256 gives -1 and 0.
void emitLongJump(MethodAssembler &a, uint8_t opcode, int32_t offset) {
  // offset = (b1 - 128) * 256 + b2 with b2 in 0..255
  int32_t high = offset >= 0 ? offset / 256 : -((-offset + 255) / 256);
  a.emit(opcode);
  a.emit(static_cast<uint8_t>(high + B::JumpBias));
  a.emit(static_cast<uint8_t>(offset - high * 256));
}
}  // namespace

void MethodAssembler::jump(JumpKind kind, int32_t offset) {
  JumpOpcodes op = opcodesFor(kind);
  if (offset >= -128 && offset <= 127) {
    emit(op.shortForm);
    emit(static_cast<uint8_t>(offset + B::JumpBias));
  } else if (offset >= -32768 && offset <= 32767) {
    emitLongJump(*this, op.longForm, offset);
  } else {
    ok = false;
  }
}

size_t MethodAssembler::jumpForward(JumpKind kind) {
  size_t at = position();
  // The distance is still unknown, so the long form is reserved even if the jump turns out short;
  // shrinking it later would move the code behind it. The placeholder offset 0 stays until land is
  // called with the returned position.
  emitLongJump(*this, opcodesFor(kind).longForm, 0);
  return at;
}

void MethodAssembler::land(size_t jumpPosition) {
  // Offsets count from the instruction after the jump. A three-byte jump at 10 that lands at 313
  // gets 313 - 13 = 300, stored as 1 plus the bias and 44. The offset is not negative when landing
  // after the jump, so plain division and remainder are enough.
  int32_t offset = static_cast<int32_t>(position()) - static_cast<int32_t>(jumpPosition + B::LongJump.length);
  if (offset > 32767) {
    ok = false;
    return;
  }
  code[jumpPosition + 1] = static_cast<uint8_t>(offset / 256 + B::JumpBias);
  code[jumpPosition + 2] = static_cast<uint8_t>(offset % 256);
}

void MethodAssembler::jumpBack(JumpKind kind, size_t target) {
  int32_t here = static_cast<int32_t>(position());
  // The jump's own length is part of the distance, so each form needs its own offset. From
  // position 130 back to 0 the two-byte form would need -132, which does not fit, and the
  // three-byte form then uses -133. The target must not lie after the current position, since just
  // the lower bounds are tested.
  int32_t shortOffset = static_cast<int32_t>(target) - (here + B::Jump.length);
  if (shortOffset >= -128) {
    jump(kind, shortOffset);
    return;
  }
  int32_t longOffset = static_cast<int32_t>(target) - (here + B::LongJump.length);
  if (longOffset < -32768) {
    ok = false;
    return;
  }
  emitLongJump(*this, opcodesFor(kind).longForm, longOffset);
}

void MethodAssembler::returnReceiver() { emit(B::ReturnReceiver.first); }
// The operand of the constant return selects the value: 0 is true, 1 is false and 2 is nil.
void MethodAssembler::returnTrue() { emit(B::ReturnConstant.encode(0)); }
void MethodAssembler::returnFalse() { emit(B::ReturnConstant.encode(1)); }
void MethodAssembler::returnNil() { emit(B::ReturnConstant.encode(2)); }
void MethodAssembler::returnTop() { emit(B::ReturnTop.first); }
void MethodAssembler::blockReturn() { emit(B::BlockReturn.first); }
