// The bytecode engine: a threaded dispatch loop over the 256 bytecodes with
// the instruction and stack pointers in locals. Around every call out the
// locals go back to vmIP and vmSP and are reloaded afterwards, since the
// callee may move the heap, switch processes or change the frame.
#include <cstdint>

#include "interpreter/engine.h"
#include "interpreter/assertions.h"
#include "interpreter/bytecodes.h"
#include "interpreter/floatchain.h"
#include "interpreter/frames.h"
#include "interpreter/indexelements.h"
#include "interpreter/methodcheck.h"
#include "interpreter/scheduler.h"
#include "interpreter/send.h"
#include "interpreter/stack.h"
#include "objectmemory/collector.h"
#include "objectmemory/floatobjects.h"
#include "primitives/primitives.h"

#if defined(__GNUC__)
#define PLOVEX_COMPUTED_GOTO 1
#endif

namespace {

using FloatChain::floatArithmetic;
using FloatChain::isFloatArithmeticSend;
using FloatChain::isFloatChainSend;
using FloatChain::pushedValue;
using IndexElements::indexedWrite;
using IndexElements::isWordAccess;
using IndexElements::plainElement;
using IndexElements::wordElement;

// One handler per family of bytecodes; the table maps each bytecode to one.
#define HANDLERS(X)                                                                                             \
  X(pushSlot) X(storeSlot) X(popIntoSlot) X(pushField) X(popIntoField) X(storeIntoField) X(sendLiteral0)      \
  X(sendLiteral1) X(sendLiteral2) X(sendPoppedSelector) X(pushLiteral) X(pushInteger) X(pushSlotAt)           \
  X(storeSlotAt) X(popIntoSlotAt) X(storeHolder) X(popIntoHolder) X(pushFieldAt) X(storeIntoFieldAt)           \
  X(popIntoFieldAt) X(sendPoppedSelectorWith) X(superSend) X(makeClosure) X(makeClosureWithContext) X(jump)    \
  X(jumpIfTrue) X(jumpIfFalse) X(longJump) X(longJumpIfTrue) X(longJumpIfFalse) X(popTop) X(pushThisContext)  \
  X(pushTrue) X(pushFalse) X(pushNil) X(pushSmallConstant) X(returnReceiver) X(returnConstant) X(returnTop) X(blockReturn) X(sendAdd) X(sendSubtract)   \
  X(sendLess) X(sendGreater) X(sendLessOrEqual) X(sendGreaterOrEqual) X(sendEqual) X(sendNotEqual) X(sendMultiply) X(sendDivide) X(sendModulo) X(sendMakePoint) X(sendBitShift)                 \
  X(sendIntegerDivide) X(sendBitAnd) X(sendBitOr) X(sendAt) X(sendAtPut) X(sendSpecial) X(sendIdentical)      \
  X(sendClass) X(sendValue) X(sendPointX) X(sendPointY)

#define HANDLER_ENUM(name) H_##name,
enum Handler : uint8_t { HANDLERS(HANDLER_ENUM) HandlerCount };

struct BytecodeRange {
  Bytecode::Family family;
  Handler handler;
};

namespace B = Bytecode;

const BytecodeRange bytecodeRanges[] = {
    {B::PushSlot, H_pushSlot},
    {B::StoreSlot, H_storeSlot},
    {B::PopIntoSlot, H_popIntoSlot},
    {B::PushField, H_pushField},
    {B::PopIntoField, H_popIntoField},
    {B::StoreIntoField, H_storeIntoField},
    {B::SendLiteral0, H_sendLiteral0},
    {B::SendLiteral1, H_sendLiteral1},
    {B::SendLiteral2, H_sendLiteral2},
    {B::SendPoppedSelector, H_sendPoppedSelector},
    {B::PushLiteral, H_pushLiteral},
    {B::PushInteger, H_pushInteger},
    {B::PushSlotAt, H_pushSlotAt},
    {B::StoreSlotAt, H_storeSlotAt},
    {B::PopIntoSlotAt, H_popIntoSlotAt},
    {B::StoreHolder, H_storeHolder},
    {B::PopIntoHolder, H_popIntoHolder},
    {B::PushFieldAt, H_pushFieldAt},
    {B::StoreIntoFieldAt, H_storeIntoFieldAt},
    {B::PopIntoFieldAt, H_popIntoFieldAt},
    {B::SendPoppedSelectorWith, H_sendPoppedSelectorWith},
    {B::SuperSend, H_superSend},
    {B::MakeClosure, H_makeClosure},
    {B::MakeClosureWithContext, H_makeClosureWithContext},
    {B::Jump, H_jump},
    {B::JumpIfTrue, H_jumpIfTrue},
    {B::JumpIfFalse, H_jumpIfFalse},
    {B::LongJump, H_longJump},
    {B::LongJumpIfTrue, H_longJumpIfTrue},
    {B::LongJumpIfFalse, H_longJumpIfFalse},
    {B::PopTop, H_popTop},
    {B::PushThisContext, H_pushThisContext},
    {B::PushTrue, H_pushTrue},
    {B::PushFalse, H_pushFalse},
    {B::PushNil, H_pushNil},
    {B::PushSmallConstant, H_pushSmallConstant},
    {B::ReturnReceiver, H_returnReceiver},
    {B::ReturnConstant, H_returnConstant},
    {B::ReturnTop, H_returnTop},
    {B::BlockReturn, H_blockReturn},
    // The special sends: those with a fast path, over the rest.
    {B::SpecialSend, H_sendSpecial},
    {B::single(B::SendAdd, 1), H_sendAdd},
    {B::single(B::SendSubtract, 1), H_sendSubtract},
    {B::single(B::SendLess, 1), H_sendLess},
    {B::single(B::SendGreater, 1), H_sendGreater},
    {B::single(B::SendLessOrEqual, 1), H_sendLessOrEqual},
    {B::single(B::SendGreaterOrEqual, 1), H_sendGreaterOrEqual},
    {B::single(B::SendEqual, 1), H_sendEqual},
    {B::single(B::SendNotEqual, 1), H_sendNotEqual},
    {B::single(B::SendMultiply, 1), H_sendMultiply},
    {B::single(B::SendDivide, 1), H_sendDivide},
    {B::single(B::SendModulo, 1), H_sendModulo},
    {B::single(B::SendMakePoint, 1), H_sendMakePoint},
    {B::single(B::SendBitShift, 1), H_sendBitShift},
    {B::single(B::SendIntegerDivide, 1), H_sendIntegerDivide},
    {B::single(B::SendBitAnd, 1), H_sendBitAnd},
    {B::single(B::SendBitOr, 1), H_sendBitOr},
    {B::single(B::SendAt, 1), H_sendAt},
    {B::single(B::SendAtPut, 1), H_sendAtPut},
    {B::single(B::SendIdentical, 1), H_sendIdentical},
    {B::single(B::SendClass, 1), H_sendClass},
    {B::single(B::SendValue, 1), H_sendValue},
    {B::single(B::SendValueWith, 1), H_sendValue},
    {B::single(B::SendPointX, 1), H_sendPointX},
    {B::single(B::SendPointY, 1), H_sendPointY},
};

uint8_t handlerOf[256];

// What a return bytecode hands to the common return; kept out of the loop's
// locals so that they take no register from the hot handlers.
oop returned;
bool keepResultSlot;

void buildHandlerMap() {
  for (const BytecodeRange &range : bytecodeRanges)
    for (unsigned b = range.family.first; b <= range.family.last; b++) handlerOf[b] = range.handler;
}

inline bool fitsSmallInt(int64_t value) { return value >= SmallIntegerMin && value <= SmallIntegerMax; }

// How a compares with b: 0 less, 1 equal, 2 greater, 3 unordered (a NaN).
inline uint32_t relationOf(int32_t a, int32_t b) { return uint32_t(a >= b) + uint32_t(a > b); }
inline uint32_t relationOf(double a, double b) { return a < b ? 0 : a == b ? 1 : a > b ? 2 : 3; }

// Whether a comparison bytecode, SendLess..SendNotEqual (<, >, <=, >=, =, ~=), accepts a
// relation, without a branch per selector: each has four bits, one per
// relation, of which those set are the ones it accepts. <=, >= and ~= are the
// negations of >, < and =, so they accept unordered operands.
inline bool comparisonAccepts(uint8_t bytecode, uint32_t relation) {
  constexpr uint32_t Accepted = 0b0001 | 0b0100 << 4 | 0b1011 << 8 | 0b1110 << 12 | 0b0010 << 16 | 0b1101 << 20;
  return (Accepted >> (4 * uint32_t(bytecode - B::SendLess) + relation)) & 1;
}
inline bool comparisonHolds(uint8_t bytecode, int32_t a, int32_t b) {
  return comparisonAccepts(bytecode, relationOf(a, b));
}

// The operands of a Float special send: Floats of the current shape or
// SmallIntegers (not both SmallIntegers: those were answered before).
PLOVEX_INLINE bool floatPair(oop a, oop b, double *x, double *y) {
  return floatShapeCurrent() && floatOperandValue(a, x) && floatOperandValue(b, y);
}

// Floor division and modulo of SmallInteger values (divisor non-zero).
inline int32_t floorQuotient(int32_t a, int32_t b) {
  int32_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline int32_t floorModulo(int32_t a, int32_t b) {
  int32_t m = a % b;
  return (m != 0 && ((m < 0) != (b < 0))) ? m + b : m;
}

// Whether a field index names a field of obj; a bytecode that reaches past
// an object is a fault of the image's code.
PLOVEX_INLINE void checkField(oop obj, uint32_t index) {
  if (isSmallInt(obj)) fatalError("a bytecode accessed a field outside its object");
  // Most objects are small: the size in the base header bounds them at once.
  uint32_t header = baseHeader(obj);
  if ((header & HeaderTypeMask) != HeaderFree && isPointerFormat((header >> FormatShift) & FormatMask) &&
      4 * index + 8 <= (header & SizeFieldMask))
    return;
  if (!isPointers(obj) || index >= fieldCountOf(obj)) fatalError("a bytecode accessed a field outside its object");
}

// Where an engine pointer lies in the heap's 32-bit address space.
template <typename T>
inline uint32_t addressOf(T *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A frame for method over the receiver and argc arguments on top of the
// stack, built in the running chunk and left running; false, changing
// nothing, when the chunk lacks the room or the caller link would not fit
// (the full activation then moves to a fresh chunk).
PLOVEX_INLINE bool activateInChunk(oop method, uint32_t argc, uint32_t *&sp, const uint8_t *&ip) {
  oop header = methodHeaderOf(method);
  uint32_t temps = headerTempCount(header);
  uint32_t *fp = wordPointer(vmFP);
  uint32_t link = static_cast<uint32_t>(sp - fp);
  if (addressOf(sp) + 4 * (temps + 4 * headerStackReserve(header) + 3) >= vmStackLimit || link > 0x7F) return false;
  foundMethod = method;
  uint32_t *receiverSlot = sp - argc;
  uint32_t instructionOffset = addressOf(ip) - methodBytecodes(vmMethod) - 2;
  uint32_t stackOffset = static_cast<uint32_t>(receiverSlot - fp);
  fp[2] = infoWithOffsets(fp[2], instructionOffset, stackOffset);
  PLOVEX_ASSERT(infoInstructionOffset(fp[2]) == instructionOffset && infoStackOffset(fp[2]) == stackOffset);
  vmFP = addressOf(sp);
  vmMethod = method;
  *++sp = method;
  *++sp = infoForActivation(link);
  *++sp = nilOop;
  for (uint32_t i = 0; i < temps; i++) *++sp = nilOop;
  ip = bytePointer(methodBytecodes(method) + 3);
  return true;
}

}  // namespace

// CountSteps stops after limit dispatches; Fuse lets a constant or a result
// run on into the bytecode after it (which a step count cannot see).
template <bool CountSteps, bool Fuse>
static uint64_t interpret(uint64_t limit) {
  if (handlerOf[255] == 0) buildHandlerMap();
  uint64_t steps = 0;
  double floatResult;  // a Float result not yet made, for the slot sp points at
  const uint8_t *ip = bytePointer(vmIP);
  uint32_t *sp = wordPointer(vmSP);

#define SAVE_REGISTERS() (vmIP = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ip)), \
                          vmSP = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sp)))
#define LOAD_REGISTERS() (ip = bytePointer(vmIP), sp = wordPointer(vmSP))
#define ADDRESS_OF(p) static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))
#define LITERAL(n) fetchPointer(vmMethod, MethodFirstLiteral + (n))
#define BOOL_OOP(b) ((b) ? trueOop : falseOop)

#if PLOVEX_COMPUTED_GOTO
#define HANDLER_ADDRESS(name) &&name,
  static void *const handlerAddresses[HandlerCount] = {HANDLERS(HANDLER_ADDRESS)};
  void *table[256];
  for (int b = 0; b < 256; b++) table[b] = handlerAddresses[handlerOf[b]];
#define DISPATCH() goto *table[*++ip]
#else
#define HANDLER_CASE(name) \
  case H_##name:           \
    goto name;
#define DISPATCH() goto dispatch
#endif

#define NEXT()                                        \
  do {                                                \
    if (CountSteps && ++steps >= limit) goto stop;    \
    DISPATCH();                                       \
  } while (0)

  // The top slot lies in the running chunk, above its process slot.
#define ASSERT_STACK_IN_CHUNK() \
  PLOVEX_ASSERT(ADDRESS_OF(sp) >= slotAddress(vmStack, 1) && ADDRESS_OF(sp) <= vmStackLimit)

  // The send: sendSelector and sendArgCount set.
#define SEND() goto send
static_assert(B::SpecialSend.count() == SpecialSelectorCount, "the load check covers every special send");
#define SEND_SPECIAL(bytecode)                                                            \
  do {                                                                                    \
    sendSelector = fetchPointer(splObj(SpecialSelectors), 2 * B::SpecialSend.operand(bytecode)); \
    sendArgCount = B::SpecialArgCounts[B::SpecialSend.operand(bytecode)];                  \
    SEND();                                                                               \
  } while (0)

  // A jump lands on ip + offset + 1. A backward one counts towards the
  // interrupt check as an activation does, so that a loop without sends
  // still lets timers, signals and higher priorities in. Only the count:
  // a request of another thread waits at most one period there.
#define JUMP_BY(offset)                                          \
  do {                                                           \
    ip += (offset);                                              \
    if ((offset) < 0 && --checkCountdown <= 0) {                 \
      SAVE_REGISTERS();                                          \
      interruptCheck();                                          \
      LOAD_REGISTERS();                                          \
    }                                                            \
  } while (0)
#define LONG_JUMP_OFFSET(opcode) ((int32_t((opcode)[1]) - B::JumpBias) * 256 + (opcode)[2])

  // A conditional jump met something other than a Boolean: the value is sent
  // the must-be-Boolean selector and the jump runs again on the answer.
#define MUST_BE_BOOLEAN(jumpStart)               \
  do {                                           \
    ip = (jumpStart) - 1;                        \
    sendSelector = splObj(SelectorMustBeBoolean); \
    sendArgCount = 0;                            \
    SEND();                                      \
  } while (0)

#define CONDITIONAL_JUMP(whenTrue, offset, jumpStart) \
  do {                                                \
    oop condition = *sp;                              \
    if (condition == trueOop || condition == falseOop) { \
      sp--;                                           \
      if ((condition == trueOop) == (whenTrue)) JUMP_BY(offset); \
      NEXT();                                         \
    }                                                 \
    MUST_BE_BOOLEAN(jumpStart);                       \
  } while (0)

  // A comparison's outcome, standing in one slot, feeds a following short
  // conditional jump at once; otherwise it is answered as a Boolean.
#define BRANCH_OR_ANSWER(outcome)                                  \
  do {                                                             \
    bool result_ = (outcome);                                      \
    uint8_t next_ = ip[1];                                         \
    if (next_ == B::JumpIfTrue.first || next_ == B::JumpIfFalse.first) { \
      sp--;                                                        \
      int32_t offset_ = int32_t(ip[2]) - B::JumpBias;              \
      ip += 2;                                                     \
      if (result_ == (next_ == B::JumpIfTrue.first)) JUMP_BY(offset_); \
    } else {                                                       \
      *sp = BOOL_OOP(result_);                                     \
    }                                                              \
    NEXT();                                                        \
  } while (0)
#define COMPARISON_RESULT(outcome) \
  do {                             \
    bool outcome_ = (outcome);     \
    sp--;                          \
    BRANCH_OR_ANSWER(outcome_);    \
  } while (0)

  // A result for the slot sp points at; when a pop into a slot follows, it
  // goes there at once (i := i + k takes one dispatch fewer).
#define KEEP_RESULT(result)                          \
  do {                                               \
    oop result_ = (result);                          \
    uint8_t next_ = ip[1];                           \
    if (Fuse && B::PopIntoSlot.holds(next_)) {       \
      sp[-B::PopIntoSlot.operand(next_)] = result_;  \
      sp--;                                          \
      ip++;                                          \
    } else {                                         \
      *sp = result_;                                 \
    }                                                \
    NEXT();                                          \
  } while (0)
#define KEEP_SMALL_RESULT(value) KEEP_RESULT(smallIntFor(value))
#define ANSWER_SMALL_RESULT(value) \
  do {                             \
    sp--;                          \
    KEEP_SMALL_RESULT(value);      \
  } while (0)

  // Float operands: the result goes on to floatChain, which makes it and
  // answers it; when the operands are not such, the send goes on.
#define FLOAT_ARITHMETIC(op, divides)                                      \
  do {                                                                     \
    double x_, y_;                                                         \
    if (floatPair(sp[-1], sp[0], &x_, &y_) && (!(divides) || y_ != 0.0)) { \
      floatResult = x_ op y_;                                              \
      sp--;                                                                \
      goto floatChain;                                                     \
    }                                                                      \
  } while (0)

  // Pushes a SmallInteger constant from a push bytecode of that length;
  // when the next bytecode adds, subtracts or compares it with a SmallInteger
  // on top, both run here: n + 1 and n < 2 take one dispatch.
#define PUSH_CONSTANT_OR_FUSE(constant, length)                                   \
  do {                                                                            \
    oop top_ = *sp;                                                               \
    uint8_t next_ = ip[length];                                                   \
    if (Fuse && isSmallInt(top_)) {                                               \
      int32_t value_ = smallIntValue(top_);                                       \
      if (next_ == B::SendAdd || next_ == B::SendSubtract) {                      \
        /* 31-bit value and 8-bit constant: no 32-bit overflow */                 \
        int32_t outcome_ = next_ == B::SendAdd ? value_ + (constant) : value_ - (constant); \
        if (fitsSmallInt(outcome_)) {                                             \
          ip += length;                                                           \
          KEEP_SMALL_RESULT(outcome_);                                            \
        }                                                                         \
      } else if (next_ >= B::SendLess && next_ <= B::SendNotEqual) {              \
        ip += length;                                                             \
        BRANCH_OR_ANSWER(comparisonHolds(next_, value_, (constant)));             \
      }                                                                           \
    }                                                                             \
    ip += (length) - 1;                                                           \
    *++sp = smallIntFor(constant);                                                \
    NEXT();                                                                       \
  } while (0)

  // Calls a primitive routine on the receiver and argument on the stack;
  // answers whether it succeeded.
#define CALL_ROUTINE(routine, argc) \
  (SAVE_REGISTERS(), sendArgCount = (argc), primOk = 1, routine(), LOAD_REGISTERS(), primOk)

  goto start;

#if !PLOVEX_COMPUTED_GOTO
dispatch:
  switch (handlerOf[*++ip]) { HANDLERS(HANDLER_CASE) default: break; }
#endif

start:
  if (CountSteps && limit == 0) return 0;
  DISPATCH();  // vmIP points at the byte before the next bytecode

pushSlot : {
  oop value = sp[-B::PushSlot.operand(*ip)];
  *++sp = value;
  NEXT();
}
storeSlot:
  sp[-B::StoreSlot.operand(*ip)] = *sp;
  NEXT();
popIntoSlot:
  sp[-B::PopIntoSlot.operand(*ip)] = *sp;
  sp--;
  NEXT();
pushField : {
  uint32_t index = B::PushField.operand(*ip);
  checkField(*sp, index);
  *sp = fetchPointer(*sp, index);
  NEXT();
}
popIntoField : {
  uint32_t index = B::PopIntoField.operand(*ip);
  oop obj = *sp--;
  checkField(obj, index);
  storePointer(obj, index, *sp);
  sp--;
  NEXT();
}
storeIntoField : {
  uint32_t index = B::StoreIntoField.operand(*ip);
  oop obj = *sp--;
  checkField(obj, index);
  storePointer(obj, index, *sp);
  NEXT();
}
sendLiteral0:
  sendSelector = LITERAL(B::SendLiteral0.operand(*ip));
  sendArgCount = 0;
  SEND();
sendLiteral1:
  sendSelector = LITERAL(B::SendLiteral1.operand(*ip));
  sendArgCount = 1;
  SEND();
sendLiteral2:
  sendSelector = LITERAL(B::SendLiteral2.operand(*ip));
  sendArgCount = 2;
  SEND();
sendPoppedSelector:
  sendArgCount = B::SendPoppedSelector.operand(*ip);
  sendSelector = *sp--;
  SEND();
pushLiteral : {
  oop value = LITERAL(B::PushLiteral.operand(*ip));
  *++sp = value;
  NEXT();
}
pushInteger : {
  int32_t constant = ip[1];
  PUSH_CONSTANT_OR_FUSE(constant, 2);
}
pushSlotAt : {
  int32_t depth = int32_t(*++ip) - int32_t(B::LongOperandBias);
  oop value = sp[-depth];
  *++sp = value;
  NEXT();
}
storeSlotAt:
  sp[-int32_t(*++ip)] = *sp;
  NEXT();
popIntoSlotAt:
  sp[-int32_t(*++ip)] = *sp;
  sp--;
  NEXT();
storeHolder:
popIntoHolder : {
  bool popAfter = *ip == B::PopIntoHolder.first;
  uint32_t depth = *++ip;
  SAVE_REGISTERS();
  oop holder = allocate(splObj(ClassHolder), 0);
  LOAD_REGISTERS();
  storePointer(holder, 0, *sp);
  sp[-int32_t(depth)] = holder;
  if (popAfter) sp--;
  NEXT();
}
pushFieldAt : {
  uint32_t index = *++ip - B::LongOperandBias;
  checkField(*sp, index);
  *sp = fetchPointer(*sp, index);
  NEXT();
}
storeIntoFieldAt:
popIntoFieldAt : {
  bool popAfter = *ip == B::PopIntoFieldAt.first;
  uint32_t index = *++ip - B::LongOperandBias;
  oop obj = *sp--;
  checkField(obj, index);
  storePointer(obj, index, *sp);
  if (popAfter) sp--;
  NEXT();
}
sendPoppedSelectorWith:
  sendArgCount = *++ip;
  sendSelector = *sp--;
  SEND();
superSend : {
  sendArgCount = *++ip;
  sendSelector = *sp--;
  oop receiver = sp[-sendArgCount];
  lookupClass = fetchPointer(methodClassOf(vmMethod), ClassSuperclass);
  sendReceiverClass = classOf(receiver);
  SAVE_REGISTERS();
  sendFromLookupClass();
  LOAD_REGISTERS();
  NEXT();
}
makeClosure:
makeClosureWithContext : {
  bool withContext = *ip == B::MakeClosureWithContext.first;
  uint32_t copied = *++ip;
  SAVE_REGISTERS();
  oop closure = allocate(splObj(ClassClosure), copied);
  LOAD_REGISTERS();
  uint32_t taken = copied + (withContext ? 2 : 1);
  uint32_t *base = sp - taken + 1;  // the deepest slot taken
  if (withContext) {
    storePointer(closure, ClosureOuterContext, base[0]);
    base++;
  }
  storePointer(closure, ClosureMethod, base[0]);
  for (uint32_t i = 0; i < copied; i++) storePointer(closure, ClosureFirstCopied + i, base[1 + i]);
  sp -= taken - 1;
  *sp = closure;
  NEXT();
}
jump : {
  int32_t offset = int32_t(*++ip) - B::JumpBias;
  JUMP_BY(offset);
  NEXT();
}
jumpIfTrue : {
  const uint8_t *start = ip;
  int32_t offset = int32_t(*++ip) - B::JumpBias;
  CONDITIONAL_JUMP(true, offset, start);
}
jumpIfFalse : {
  const uint8_t *start = ip;
  int32_t offset = int32_t(*++ip) - B::JumpBias;
  CONDITIONAL_JUMP(false, offset, start);
}
longJump : {
  int32_t offset = LONG_JUMP_OFFSET(ip);
  ip += 2;
  JUMP_BY(offset);
  NEXT();
}
longJumpIfTrue : {
  const uint8_t *start = ip;
  int32_t offset = LONG_JUMP_OFFSET(ip);
  ip += 2;
  CONDITIONAL_JUMP(true, offset, start);
}
longJumpIfFalse : {
  const uint8_t *start = ip;
  int32_t offset = LONG_JUMP_OFFSET(ip);
  ip += 2;
  CONDITIONAL_JUMP(false, offset, start);
}
popTop:
  sp--;
  NEXT();
pushThisContext : {
  SAVE_REGISTERS();
  oop context = contextOfCurrentFrame();
  LOAD_REGISTERS();
  *++sp = context;
  NEXT();
}
pushTrue:
  *++sp = trueOop;
  NEXT();
pushFalse:
  *++sp = falseOop;
  NEXT();
pushNil:
  *++sp = nilOop;
  NEXT();
pushSmallConstant : {
  // -1, 0, 1, 2.
  int32_t constant = B::PushSmallConstant.operand(*ip);
  PUSH_CONSTANT_OR_FUSE(constant, 1);
}
returnReceiver:
  keepResultSlot = true;
  goto returnValue;
returnConstant : {
  const oop constants[3] = {trueOop, falseOop, nilOop};
  returned = constants[B::ReturnConstant.operand(*ip)];
  keepResultSlot = false;
  goto returnValue;
}
returnTop:
  returned = *sp;
  keepResultSlot = false;
  goto returnValue;
blockReturn:
  SAVE_REGISTERS();
  nonLocalReturn(*sp);
  LOAD_REGISTERS();
  NEXT();

sendAdd : {
  oop a = sp[-1], b = sp[0];
  if (isSmallInt(a) && isSmallInt(b)) {
    int64_t sum = int64_t(smallIntValue(a)) + smallIntValue(b);
    if (fitsSmallInt(sum)) ANSWER_SMALL_RESULT(int32_t(sum));
  } else {
    FLOAT_ARITHMETIC(+, false);
    if (CALL_ROUTINE(primitiveFloatAdd, 1)) NEXT();
  }
  SEND_SPECIAL(B::SendAdd);
}
sendSubtract : {
  oop a = sp[-1], b = sp[0];
  if (isSmallInt(a) && isSmallInt(b)) {
    int64_t difference = int64_t(smallIntValue(a)) - smallIntValue(b);
    if (fitsSmallInt(difference)) ANSWER_SMALL_RESULT(int32_t(difference));
  } else {
    FLOAT_ARITHMETIC(-, false);
    if (CALL_ROUTINE(primitiveFloatSubtract, 1)) NEXT();
  }
  SEND_SPECIAL(B::SendSubtract);
}
  // SmallIntegers compare at once; anything else goes to compareOther.
#define SMALL_INTEGER_COMPARISON(op)                                  \
  do {                                                                \
    oop a = sp[-1], b = sp[0];                                        \
    if (isSmallInt(a) && isSmallInt(b))                               \
      COMPARISON_RESULT(smallIntValue(a) op smallIntValue(b));        \
    goto compareOther;                                                \
  } while (0)
sendLess:
  SMALL_INTEGER_COMPARISON(<);
sendGreater:
  SMALL_INTEGER_COMPARISON(>);
sendLessOrEqual:
  SMALL_INTEGER_COMPARISON(<=);
sendGreaterOrEqual:
  SMALL_INTEGER_COMPARISON(>=);
sendEqual:
  SMALL_INTEGER_COMPARISON(==);
sendNotEqual:
  SMALL_INTEGER_COMPARISON(!=);
compareOther : {
  // Floats: <= is not >, >= is not <, ~= is not =.
  uint8_t bytecode = *ip;
  double x, y;
  if (floatPair(sp[-1], sp[0], &x, &y)) COMPARISON_RESULT(comparisonAccepts(bytecode, relationOf(x, y)));
  static void (*const routines[6])() = {primitiveFloatLessThan,    primitiveFloatGreaterThan,
                                        primitiveFloatGreaterThan, primitiveFloatLessThan,
                                        primitiveFloatEqual,       primitiveFloatEqual};
  static const bool negated[6] = {false, false, true, true, false, true};
  if (CALL_ROUTINE(routines[bytecode - B::SendLess], 1)) {
    BRANCH_OR_ANSWER((*sp == trueOop) != negated[bytecode - B::SendLess]);
  }
  SEND_SPECIAL(bytecode);
}
sendMultiply : {
  oop a = sp[-1], b = sp[0];
  if (isSmallInt(a) && isSmallInt(b)) {
    int64_t product = int64_t(smallIntValue(a)) * smallIntValue(b);
    if (fitsSmallInt(product)) {
      *--sp = smallIntFor(int32_t(product));
      NEXT();
    }
  } else {
    FLOAT_ARITHMETIC(*, false);
    if (CALL_ROUTINE(primitiveFloatMultiply, 1)) NEXT();
  }
  SEND_SPECIAL(B::SendMultiply);
}
sendDivide : {
  oop a = sp[-1], b = sp[0];
  if (isSmallInt(a) && isSmallInt(b)) {
    int32_t x = smallIntValue(a), y = smallIntValue(b);
    if (y != 0 && x % y == 0 && fitsSmallInt(int64_t(x) / y)) {
      *--sp = smallIntFor(x / y);
      NEXT();
    }
  } else {
    FLOAT_ARITHMETIC(/, true);
    if (CALL_ROUTINE(primitiveFloatDivide, 1)) NEXT();
  }
  SEND_SPECIAL(B::SendDivide);
}
sendModulo : {
  oop a = sp[-1], b = sp[0];
  if (isSmallInt(a) && isSmallInt(b) && smallIntValue(b) != 0) {
    *--sp = smallIntFor(floorModulo(smallIntValue(a), smallIntValue(b)));
    NEXT();
  }
  SEND_SPECIAL(B::SendModulo);
}
sendMakePoint:
  if (CALL_ROUTINE(primitiveMakePoint, 1)) NEXT();
  SEND_SPECIAL(B::SendMakePoint);
sendBitShift : {
  oop a = sp[-1], b = sp[0];
  if (isSmallInt(a) && isSmallInt(b) && smallIntValue(a) >= 0) {
    uint32_t shifted;
    if (shiftedBits(uint32_t(smallIntValue(a)), smallIntValue(b), &shifted) && shifted <= uint32_t(SmallIntegerMax))
      ANSWER_SMALL_RESULT(int32_t(shifted));
  }
  if (CALL_ROUTINE(primitiveBitShift, 1)) NEXT();
  SEND_SPECIAL(B::SendBitShift);
}
sendIntegerDivide : {
  oop a = sp[-1], b = sp[0];
  if (isSmallInt(a) && isSmallInt(b) && smallIntValue(b) != 0) {
    int64_t quotient = floorQuotient(smallIntValue(a), smallIntValue(b));
    if (fitsSmallInt(quotient)) {
      *--sp = smallIntFor(int32_t(quotient));
      NEXT();
    }
  }
  SEND_SPECIAL(B::SendIntegerDivide);
}
  // Non-negative SmallIntegers, as the routine takes them, answer at once.
#define SMALL_INTEGER_BITS(op)                                              \
  do {                                                                      \
    oop a = sp[-1], b = sp[0];                                              \
    if (isSmallInt(a) && isSmallInt(b) && smallIntValue(a) >= 0 && smallIntValue(b) >= 0) \
      ANSWER_SMALL_RESULT(smallIntValue(a) op smallIntValue(b));            \
  } while (0)
sendBitAnd:
  SMALL_INTEGER_BITS(&);
  if (CALL_ROUTINE(primitiveBitAnd, 1)) NEXT();
  SEND_SPECIAL(B::SendBitAnd);
sendBitOr:
  SMALL_INTEGER_BITS(|);
  if (CALL_ROUTINE(primitiveBitOr, 1)) NEXT();
  SEND_SPECIAL(B::SendBitOr);
sendAt : {
  oop receiver = sp[-1], index = sp[0];
  const uint32_t *entry = indexCache[(receiver & 0x1C) / 4];
  if (!isSmallInt(receiver) && isSmallInt(index) && entry[0] == receiver) {
    uint32_t i = static_cast<uint32_t>(smallIntValue(index)) - 1;
    if (i < entry[1]) {
      if (!isWordAccess(entry[2])) {
        *--sp = plainElement(receiver, i, entry);
        NEXT();
      }
      SAVE_REGISTERS();
      oop value = wordElement(receiver, i);
      LOAD_REGISTERS();
      *--sp = value;
      NEXT();
    }
  }
  SEND_SPECIAL(B::SendAt);
}
sendAtPut : {
  oop receiver = sp[-2], index = sp[-1], value = sp[0];
  const uint32_t *entry = indexCache[8 + (receiver & 0x1C) / 4];
  if (!isSmallInt(receiver) && isSmallInt(index) && entry[0] == receiver) {
    uint32_t i = static_cast<uint32_t>(smallIntValue(index)) - 1;
    if (i < entry[1] && indexedWrite(receiver, i, value, entry)) {
      sp -= 2;
      *sp = value;
      NEXT();
    }
  }
  SEND_SPECIAL(B::SendAtPut);
}
sendSpecial:
  SEND_SPECIAL(*ip);
sendIdentical : {
  bool same = sp[-1] == sp[0];
  COMPARISON_RESULT(same);
}
sendClass:
  *sp = classOf(*sp);
  NEXT();
sendValue : {
  uint32_t argc = *ip - B::SendValue;
  oop method = closureMethodFor(sp[-int32_t(argc)], argc);
  if (method) {
    sendArgCount = static_cast<int32_t>(argc);
    if (activateInChunk(method, argc, sp, ip)) {
      ASSERT_STACK_IN_CHUNK();
      NEXT();
    }
    foundMethod = method;
    SAVE_REGISTERS();
    activateMethod();
    LOAD_REGISTERS();
    ASSERT_STACK_IN_CHUNK();
    NEXT();
  }
  SEND_SPECIAL(*ip);
}
sendPointX:
sendPointY : {
  oop point = *sp;
  if (!isSmallInt(point) && classOf(point) == splObj(ClassPoint) && fieldCountOf(point) >= 2) {
    *sp = fetchPointer(point, *ip - B::SendPointX);
    NEXT();
  }
  SEND_SPECIAL(*ip);
}

  // The common send. A cache hit for a method without a primitive
  // activates here, in the locals; one for a quick return or a setter
  // answers here; anything else takes the full send path.
send : {
  oop receiver = sp[-sendArgCount];
  oop cls = classOf(receiver);
  uint32_t entry = cachedEntryFor(sendSelector, cls);
  if (entry != MethodCacheWords) {
    uint32_t tag = sendCache[entry + CacheActivation];
    if (tag == uint32_t(sendArgCount) + 1) {
      if (activateInChunk(sendCache[entry + CacheMethod], uint32_t(sendArgCount), sp, ip)) {
        lookupClass = sendReceiverClass = cls;
        primIndex = 0;
        ASSERT_STACK_IN_CHUNK();
        if (--checkCountdown <= 0 || interruptCheckRequested()) {
          SAVE_REGISTERS();
          interruptCheck();
          LOAD_REGISTERS();
        }
        NEXT();
      }
    } else if (tag >= SetterTag) {
      if (sendArgCount == 1 && holdsLiveField(receiver, tag - SetterTag)) {
        storePointer(receiver, tag - SetterTag, *sp);
        sp--;
        NEXT();
      }
    } else {
      uint32_t primitive = sendCache[entry + CachePrimitive];
      oop quick;
      if (QuickReturn::holds(primitive) && quickReturnValue(receiver, primitive, quick)) {
        sp -= sendArgCount;
        *sp = quick;
        NEXT();
      }
      // value:value: and the other closure evaluations without a special send.
      if (primitive == ClosureValuePrimitive) {
        oop block = closureMethodFor(receiver, uint32_t(sendArgCount));
        if (block && activateInChunk(block, uint32_t(sendArgCount), sp, ip)) {
          lookupClass = sendReceiverClass = cls;
          primIndex = int32_t(primitive);
          ASSERT_STACK_IN_CHUNK();
          NEXT();
        }
      }
    }
    SAVE_REGISTERS();
    sendThroughCacheEntry(entry, cls);
    LOAD_REGISTERS();
    ASSERT_STACK_IN_CHUNK();
    NEXT();
  }
  SAVE_REGISTERS();
  commonSend();
  LOAD_REGISTERS();
  ASSERT_STACK_IN_CHUNK();
  NEXT();
}

  // A return to a caller in the same chunk resumes it here; a return that
  // leaves the chunk or ends the process takes the full path.
returnValue : {
  uint32_t *fp = wordPointer(vmFP);
  uint32_t link = infoCallerLink(fp[2]);
  if (link != 0) {
    fp -= link;
    vmFP = ADDRESS_OF(fp);
    oop method = fp[1];
    vmMethod = method;
    oop info = fp[2];
    ip = bytePointer(methodBytecodes(method) + 2 + infoInstructionOffset(info));
    sp = fp + infoStackOffset(info);
    ASSERT_STACK_IN_CHUNK();
    if (!keepResultSlot) *sp = returned;
    NEXT();
  }
  SAVE_REGISTERS();
  returnFromFrame(keepResultSlot ? frameReceiver(vmFP) : returned, keepResultSlot);
  LOAD_REGISTERS();
  ASSERT_STACK_IN_CHUNK();
  NEXT();
}

  // A Float result that the next arithmetic or comparison send takes as its
  // argument, or as its receiver after one push of a temporary or literal
  // or after two such pushes and the arithmetic send that combines them,
  // goes straight into that send when its other operand is a Float or a
  // SmallInteger, as the send's own fast path would; no Float is made for
  // it, since nothing else can see it. The last result is made here.
floatChain : {
  while (Fuse) {
    uint8_t next = ip[1];
    oop other;
    double y;
    bool resultFirst = true;  // the result is the receiver
    uint32_t length = 2;      // of the pushes and the sends
    if (isFloatChainSend(next)) {
      other = sp[-1];
      resultFirst = false;
      length = 1;
    } else if (!pushedValue(next, sp, 0, vmMethod, 0, &other)) {
      break;
    } else if (!isFloatChainSend(ip[2])) {
      // result op (p op q), p and q pushed: the result waits while the
      // operand is worked out, unless both are SmallIntegers.
      oop second;
      double p;
      if (!pushedValue(ip[2], sp, 1, vmMethod, other, &second) || !isFloatArithmeticSend(ip[3]) ||
          !isFloatChainSend(ip[4]) || (isSmallInt(other) && isSmallInt(second)) || !floatOperandValue(other, &p) ||
          !floatOperandValue(second, &y) || (ip[3] == B::SendDivide && y == 0.0))
        break;
      y = floatArithmetic(ip[3], p, y);
      length = 4;
    }
    if (length < 4 && !floatOperandValue(other, &y)) break;
    double a = resultFirst ? floatResult : y, b = resultFirst ? y : floatResult;
    uint8_t send = ip[length];
    if (send == B::SendDivide && b == 0.0) break;
    if (!resultFirst) sp--;
    ip += length;
    if (send >= B::SendLess && send <= B::SendNotEqual) BRANCH_OR_ANSWER(comparisonAccepts(send, relationOf(a, b)));
    floatResult = floatArithmetic(send, a, b);
  }
  oop made = newFloatInline(floatResult);
  if (made == 0) {
    SAVE_REGISTERS();
    made = floatObjectOf(floatResult);
    LOAD_REGISTERS();
  }
  KEEP_RESULT(made);
}

stop:
  SAVE_REGISTERS();
  return steps;
}

void runInterpreter() {
  for (;;) interpret<false, true>(0);
}

uint64_t runInterpreterSteps(uint64_t bytecodes) { return interpret<true, false>(bytecodes); }
uint64_t runInterpreterStepsFused(uint64_t bytecodes) { return interpret<true, true>(bytecodes); }
