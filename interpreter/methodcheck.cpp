// The verifier decodes the bytecodes from byte 0 into instructions, then
// follows every path from the entry with the operand stack height it has
// there. Heights count slots above fp: the receiver is at -args, the
// method, info and context words at 1..3, the temporaries at 4..3 + temps,
// and the operand stack runs from above them up to the header's reserve.
#include "interpreter/methodcheck.h"

#include <vector>

#include "interpreter/bytecodes.h"
#include "interpreter/frames.h"
#include "interpreter/scheduler.h"

namespace B = Bytecode;

oop verifiedMethods[VerifiedMethodEntries];

void forgetVerifiedMethods() {
  for (uint32_t i = 0; i < VerifiedMethodEntries; i++) verifiedMethods[i] = ((i + 1) % VerifiedMethodEntries) << 2;
}

void forgetVerifiedMethodsIn(uint32_t start, uint32_t end) {
  for (uint32_t i = 0; i < VerifiedMethodEntries; i++)
    if (verifiedMethods[i] >= start && verifiedMethods[i] < end) verifiedMethods[i] = ((i + 1) % VerifiedMethodEntries) << 2;
}

static const bool verifiedMethodsEmptied = (forgetVerifiedMethods(), true);

namespace {

constexpr int32_t MethodWordPosition = 1, InfoWordPosition = 2, ContextWordPosition = 3;

// What one instruction does to the stack and where it may go on.
struct Effect {
  int32_t pops = 0, pushes = 0;
  int32_t readDepth = -1;   // a slot read at this depth below the top, or -1
  int32_t writeDepth = -1;  // a slot written at this depth, or -1
  int32_t literal = -1;     // a literal read, or -1
  int32_t jump = 0;         // the offset of a jump, relative to the next instruction
  bool jumps = false, continues = true, superSend = false;
};

int32_t shortJumpOffset(const uint8_t *at) { return int32_t(at[1]) - B::JumpBias; }
int32_t longJumpOffset(const uint8_t *at) { return (int32_t(at[1]) - B::JumpBias) * 256 + at[2]; }

Effect send(int32_t args, int32_t selectorOnStack) {
  Effect e;
  e.pops = args + 1 + selectorOnStack;
  e.pushes = 1;
  return e;
}

Effect effectOf(const uint8_t *at) {
  uint8_t b = *at;
  int32_t operand = at[1];  // the operand byte, for the families that have one
  Effect e;
  auto pushing = [&](int32_t n) { e.pushes = n; };
  if (B::PushSlot.holds(b)) {
    e.readDepth = B::PushSlot.operand(b);
    pushing(1);
  } else if (B::StoreSlot.holds(b) || B::PopIntoSlot.holds(b)) {
    const B::Family &f = B::StoreSlot.holds(b) ? B::StoreSlot : B::PopIntoSlot;
    e.writeDepth = f.operand(b);
    e.pops = 1;
    e.pushes = B::StoreSlot.holds(b) ? 1 : 0;
  } else if (B::PushField.holds(b)) {
    e.pops = e.pushes = 1;
  } else if (B::PopIntoField.holds(b)) {
    e.pops = 2;
  } else if (B::StoreIntoField.holds(b)) {
    e.pops = 2;
    e.pushes = 1;
  } else if (B::SendLiteral0.holds(b) || B::SendLiteral1.holds(b) || B::SendLiteral2.holds(b)) {
    int32_t args = B::SendLiteral0.holds(b) ? 0 : B::SendLiteral1.holds(b) ? 1 : 2;
    const B::Family &f = args == 0 ? B::SendLiteral0 : args == 1 ? B::SendLiteral1 : B::SendLiteral2;
    e = send(args, 0);
    e.literal = f.operand(b);
  } else if (B::SendPoppedSelector.holds(b)) {
    e = send(B::SendPoppedSelector.operand(b), 1);
  } else if (B::PushLiteral.holds(b)) {
    e.literal = B::PushLiteral.operand(b);
    pushing(1);
  } else if (b == B::PushInteger.first) {
    pushing(1);
  } else if (b == B::PushSlotAt.first) {
    e.readDepth = operand - int32_t(B::LongOperandBias);
    if (e.readDepth < 0) e.readDepth = 1 << 20;  // above the top: refused
    pushing(1);
  } else if (b == B::StoreSlotAt.first || b == B::PopIntoSlotAt.first || b == B::StoreHolder.first ||
             b == B::PopIntoHolder.first) {
    e.writeDepth = operand;
    e.pops = 1;
    e.pushes = b == B::StoreSlotAt.first || b == B::StoreHolder.first ? 1 : 0;
  } else if (b == B::PushFieldAt.first) {
    e.pops = e.pushes = 1;
  } else if (b == B::StoreIntoFieldAt.first || b == B::PopIntoFieldAt.first) {
    e.pops = 2;
    e.pushes = b == B::StoreIntoFieldAt.first ? 1 : 0;
  } else if (b == B::SendPoppedSelectorWith.first) {
    e = send(operand, 1);
  } else if (b == B::SuperSend.first) {
    e = send(operand, 1);
    e.superSend = true;
  } else if (b == B::MakeClosure.first || b == B::MakeClosureWithContext.first) {
    // The method, the outer context when there is one, and the copied values.
    e.pops = operand + (b == B::MakeClosureWithContext.first ? 2 : 1);
    e.pushes = 1;
  } else if (b == B::Jump.first || b == B::LongJump.first) {
    e.jumps = true;
    e.continues = false;
    e.jump = b == B::Jump.first ? shortJumpOffset(at) : longJumpOffset(at);
  } else if (b == B::JumpIfTrue.first || b == B::JumpIfFalse.first || b == B::LongJumpIfTrue.first ||
             b == B::LongJumpIfFalse.first) {
    e.jumps = true;
    e.pops = 1;
    e.jump = B::lengthOf(b) == 2 ? shortJumpOffset(at) : longJumpOffset(at);
  } else if (b == B::PopTop.first) {
    e.pops = 1;
  } else if (b == B::PushThisContext.first || b == B::PushTrue.first || b == B::PushFalse.first ||
             b == B::PushNil.first || B::PushSmallConstant.holds(b)) {
    pushing(1);
  } else if (b == B::ReturnReceiver.first || B::ReturnConstant.holds(b)) {
    e.continues = false;
  } else if (b == B::ReturnTop.first) {
    e.pops = 1;
    e.continues = false;
  } else if (b == B::BlockReturn.first) {
    // A block that cannot return sends its context the value: two slots
    // for a moment, then the answer in the value's place, and on it goes.
    e.pops = 1;
    e.pushes = 2;
  } else {
    e = send(B::SpecialArgCounts[B::SpecialSend.operand(b)], 0);
  }
  return e;
}

// The method's fixed parts; false when they are not those of a method.
struct MethodShape {
  const uint8_t *code;
  uint32_t length, literals;
  int32_t args, firstOperand, lastOperand;  // heights
};

bool shapeOf(oop method, MethodShape &shape) {
  if (!isPointerObjectWith(method, MethodBytecodes + 1)) return false;
  oop header = methodHeaderOf(method), bytecodes = methodBytecodes(method);
  if (!isSmallInt(header) || isSmallInt(bytecodes) || (bytecodes & 3) != 0 || bytecodes < heapBase ||
      bytecodes >= freeChunk || !isBytes(bytecodes) || objectByteSize(bytecodes) > freeChunk - bytecodes)
    return false;
  shape.code = firstByteOf(bytecodes);
  shape.length = byteCountOf(bytecodes);
  if (shape.length == 0 || shape.length > MaxMethodBytecodes) return false;
  uint32_t fields = fieldCountOf(method);
  shape.literals = fields > MethodFirstLiteral + 1 ? fields - MethodFirstLiteral - 1 : 0;
  shape.args = int32_t(headerArgCount(header));
  shape.firstOperand = ContextWordPosition + int32_t(headerTempCount(header));
  shape.lastOperand = shape.firstOperand + 4 * int32_t(headerStackReserve(header));
  return true;
}

// Marks where each instruction starts; false when the last one runs past
// the end.
bool decode(const MethodShape &m, std::vector<bool> &starts) {
  starts.assign(m.length, false);
  uint32_t at = 0;
  while (at < m.length) {
    starts[at] = true;
    at += B::lengthOf(m.code[at]);
  }
  return at == m.length;
}

bool superclassKnown(oop method) {
  return fieldCountOf(method) > MethodFirstLiteral && isPointerObjectWith(methodClassOf(method), ClassSuperclass + 1);
}

// An instruction entered with height h stays inside the frame.
bool keepsToTheFrame(oop method, const MethodShape &m, const Effect &e, int32_t h) {
  if (h - e.pops < m.firstOperand || h - e.pops + e.pushes > m.lastOperand) return false;
  if (e.readDepth >= 0 && h - e.readDepth < -m.args) return false;
  if (e.writeDepth >= 0) {
    int32_t target = h - e.writeDepth;
    if (target < -m.args || target == MethodWordPosition || target == InfoWordPosition ||
        target == ContextWordPosition)
      return false;
  }
  if (e.literal >= 0 && uint32_t(e.literal) >= m.literals) return false;
  return !e.superSend || superclassKnown(method);
}

bool flowsThrough(oop method, const MethodShape &m, const std::vector<bool> &starts) {
  std::vector<int32_t> heightAt(m.length, -1);
  std::vector<uint32_t> pending{0};
  heightAt[0] = m.firstOperand;
  auto reach = [&](int64_t at, int32_t h) {
    if (at < 0 || at >= int64_t(m.length) || !starts[size_t(at)]) return false;
    if (heightAt[size_t(at)] < 0) {
      heightAt[size_t(at)] = h;
      pending.push_back(uint32_t(at));
      return true;
    }
    return heightAt[size_t(at)] == h;
  };
  while (!pending.empty()) {
    uint32_t at = pending.back();
    pending.pop_back();
    int32_t h = heightAt[at];
    Effect e = effectOf(m.code + at);
    if (!keepsToTheFrame(method, m, e, h)) return false;
    int32_t after = h - e.pops + e.pushes - (m.code[at] == B::BlockReturn.first ? 1 : 0);
    int64_t next = int64_t(at) + B::lengthOf(m.code[at]);
    if (e.continues && !reach(next, after)) return false;
    if (e.jumps && !reach(next + e.jump, after)) return false;
  }
  return true;
}

}  // namespace

bool isRunnableMethod(oop method) {
  MethodShape shape;
  std::vector<bool> starts;
  return shapeOf(method, shape) && decode(shape, starts) && flowsThrough(method, shape, starts);
}
