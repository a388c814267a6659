// Control structures whose arguments are literal blocks become jumps in the
// enclosing frame. Each form leaves one value, as the send would.
#include "tools/compiler/codegen.h"

namespace {

using Form = void (*)(FrameCompiler &c, const Node &send);

// Arms are compiled aside first so the jumps over them can take the short
// form when they fit (the engine fuses a comparison with a short
// conditional jump). Jumps inside an arm are relative, so the bytes move
// freely; its sends' offsets move with them.
struct Arm {
  std::vector<uint8_t> code;
  std::vector<std::pair<uint32_t, uint32_t>> sends;  // (offset in the arm, source offset)
  size_t size() const { return code.size(); }
};

template <typename F>
Arm aside(FrameCompiler &c, F compileArm) {
  std::vector<uint8_t> saved;
  std::vector<std::pair<uint32_t, uint32_t>> savedSends;
  saved.swap(c.a.code);
  savedSends.swap(c.sendOffsets);
  compileArm();
  Arm arm;
  arm.code.swap(c.a.code);
  arm.sends.swap(c.sendOffsets);
  c.a.code.swap(saved);
  c.sendOffsets.swap(savedSends);
  return arm;
}

void append(FrameCompiler &c, const Arm &arm) {
  uint32_t start = static_cast<uint32_t>(c.a.position());
  for (const auto &send : arm.sends) c.sendOffsets.push_back({start + send.first, send.second});
  c.a.code.insert(c.a.code.end(), arm.code.begin(), arm.code.end());
}

uint32_t jumpSize(size_t distance) { return distance <= 127 ? 2 : 3; }

void receiver(FrameCompiler &c, const Node &send) {
  if (send.receiver) c.compile(*send.receiver);
}

void pushConstant(FrameCompiler &c, void (MethodAssembler::*emit)()) {
  (c.a.*emit)();
  c.grow();
}

// first, jumping over it when the condition says so, then second reached
// by a jump over it from the end of first.
void branches(FrameCompiler &c, JumpKind skipFirst, const Arm &first,
              const Arm &second) {
  c.a.jump(skipFirst, static_cast<int32_t>(first.size() + jumpSize(second.size())));
  append(c, first);
  c.a.jump(JumpKind::Always, static_cast<int32_t>(second.size()));
  append(c, second);
  c.check();
}

// top: test; exit when the test says so; body; back to top.
void loop(FrameCompiler &c, const Arm &test, JumpKind exitOn, const Arm &body) {
  size_t top = c.a.position();
  append(c, test);
  auto backSize = [&](size_t exitJump) { return test.size() + exitJump + body.size() + 2 <= 128 ? 2u : 3u; };
  size_t exitDistance = body.size() + backSize(2);
  if (exitDistance > 127) exitDistance = body.size() + backSize(3);
  c.a.jump(exitOn, static_cast<int32_t>(exitDistance));
  append(c, body);
  c.a.jumpBack(JumpKind::Always, top);
  pushConstant(c, &MethodAssembler::pushNil);
  c.check();
}

// cond ifTrue: [a] / ifFalse: [a] / and: [a] / or: [a]: the arm's value, or
// the constant when the arm is skipped.
void oneArm(FrameCompiler &c, const Node &send, JumpKind skipArm, void (MethodAssembler::*otherwise)()) {
  receiver(c, send);
  c.shrink();  // the condition, taken by the jump
  Arm arm = aside(c, [&] { c.compileInlinedBody(*send.arguments[0]); });
  c.shrink();
  Arm constant = aside(c, [&] { pushConstant(c, otherwise); });
  branches(c, skipArm, arm, constant);
}

void twoArms(FrameCompiler &c, const Node &send, JumpKind skipFirst) {
  receiver(c, send);
  c.shrink();
  Arm first = aside(c, [&] { c.compileInlinedBody(*send.arguments[0]); });
  c.shrink();
  Arm second = aside(c, [&] { c.compileInlinedBody(*send.arguments[1]); });
  branches(c, skipFirst, first, second);
}

void whileLoop(FrameCompiler &c, const Node &send, JumpKind exitOn) {
  if (send.arguments.empty()) {
    size_t top = c.a.position();
    c.compileInlinedBody(*send.receiver);
    c.a.jumpBack(exitOn == JumpKind::IfFalse ? JumpKind::IfTrue : JumpKind::IfFalse, top);
    c.shrink();
    pushConstant(c, &MethodAssembler::pushNil);
    return c.check();
  }
  Arm test = aside(c, [&] { c.compileInlinedBody(*send.receiver); });
  c.shrink();
  Arm body = aside(c, [&] {
    c.compileInlinedBodyForEffect(*send.arguments[0]);
  });
  loop(c, test, exitOn, body);
}

// Tests the receiver against nil, leaving it on the stack; the following
// conditional jump takes the test.
void nilTest(FrameCompiler &c, const Node &send) {
  receiver(c, send);
  c.a.pushSlot(0);
  c.grow();
  pushConstant(c, &MethodAssembler::pushNil);
  c.a.sendSpecial(SpecialSend::Identical);
  c.shrink();
  c.shrink();  // taken by the jump
}

// The non-nil value on top goes into the arm's argument, or is dropped.
void notNilArm(FrameCompiler &c, const Node &arm) {
  if (arm.blockArguments.empty()) {
    c.a.pop();
    c.shrink();
  } else {
    c.popIntoVariable(arm.scope->declared[0]);
  }
  c.compileInlinedBody(arm);
}

void nilArm(FrameCompiler &c, const Node &arm) {
  c.a.pop();
  c.shrink();
  c.compileInlinedBody(arm);
}

void ifNil(FrameCompiler &c, const Node &send) {
  nilTest(c, send);
  Arm arm = aside(c, [&] { nilArm(c, *send.arguments[0]); });
  c.a.jump(JumpKind::IfFalse, static_cast<int32_t>(arm.size()));
  append(c, arm);
}

void ifNotNil(FrameCompiler &c, const Node &send) {
  nilTest(c, send);
  Arm arm = aside(c, [&] { notNilArm(c, *send.arguments[0]); });
  c.a.jump(JumpKind::IfTrue, static_cast<int32_t>(arm.size()));
  append(c, arm);
}

void nilBranches(FrameCompiler &c, const Node &send, const Node &whenNil, const Node &whenNotNil) {
  nilTest(c, send);
  // Both paths start with the receiver on the stack and end with one value.
  Arm nilPath, valuePath;
  // Arms are compiled in source order, so literals keep that order too.
  if (&whenNil == send.arguments[0].get()) {
    nilPath = aside(c, [&] { nilArm(c, whenNil); });
    valuePath = aside(c, [&] { notNilArm(c, whenNotNil); });
  } else {
    valuePath = aside(c, [&] { notNilArm(c, whenNotNil); });
    nilPath = aside(c, [&] { nilArm(c, whenNil); });
  }
  branches(c, JumpKind::IfFalse, nilPath, valuePath);
}

void timesRepeat(FrameCompiler &c, const Node &send) {
  receiver(c, send);
  c.popIntoVariable(send.hidden);
  Arm test = aside(c, [&] {
    c.pushVariable(send.hidden);
    c.a.pushInteger(1);
    c.grow();
    c.a.sendSpecial(SpecialSend::GreaterOrEqual);
    c.shrink();
  });
  c.shrink();
  Arm body = aside(c, [&] {
    c.compileInlinedBodyForEffect(*send.arguments[0]);
    c.pushVariable(send.hidden);
    c.a.pushInteger(1);
    c.grow();
    c.a.sendSpecial(SpecialSend::Subtract);
    c.shrink();
    c.popIntoVariable(send.hidden);
  });
  loop(c, test, JumpKind::IfFalse, body);
}

// start to: limit [by: step] do: [:i | ...]; the limit is evaluated once.
void toDo(FrameCompiler &c, const Node &send) {
  const Node &block = *send.arguments.back();
  const Variable *index = block.scope->declared[0];
  const Node *step = send.arguments.size() == 3 ? send.arguments[1].get() : nullptr;
  bool descending = step != nullptr && step->literal.negative;
  receiver(c, send);
  c.popIntoVariable(index);
  c.compile(*send.arguments[0]);
  c.popIntoVariable(send.hidden);
  Arm test = aside(c, [&] {
    c.pushVariable(index);
    c.pushVariable(send.hidden);
    c.a.sendSpecial(descending ? SpecialSend::GreaterOrEqual : SpecialSend::LessOrEqual);
    c.shrink();
  });
  c.shrink();
  Arm body = aside(c, [&] {
    c.compileInlinedBodyForEffect(block);
    c.pushVariable(index);
    if (step) {
      c.compileLiteral(step->literal);
    } else {
      c.a.pushInteger(1);
      c.grow();
    }
    c.a.sendSpecial(SpecialSend::Add);
    c.shrink();
    c.popIntoVariable(index);
  });
  loop(c, test, JumpKind::IfFalse, body);
}

struct FormRow {
  const char *selector;
  Form form;
};

const FormRow Forms[] = {
    {"ifTrue:", [](FrameCompiler &c, const Node &s) { oneArm(c, s, JumpKind::IfFalse, &MethodAssembler::pushNil); }},
    {"ifFalse:", [](FrameCompiler &c, const Node &s) { oneArm(c, s, JumpKind::IfTrue, &MethodAssembler::pushNil); }},
    {"and:", [](FrameCompiler &c, const Node &s) { oneArm(c, s, JumpKind::IfFalse, &MethodAssembler::pushFalse); }},
    {"or:", [](FrameCompiler &c, const Node &s) { oneArm(c, s, JumpKind::IfTrue, &MethodAssembler::pushTrue); }},
    {"ifTrue:ifFalse:", [](FrameCompiler &c, const Node &s) { twoArms(c, s, JumpKind::IfFalse); }},
    {"ifFalse:ifTrue:", [](FrameCompiler &c, const Node &s) { twoArms(c, s, JumpKind::IfTrue); }},
    {"whileTrue:", [](FrameCompiler &c, const Node &s) { whileLoop(c, s, JumpKind::IfFalse); }},
    {"whileFalse:", [](FrameCompiler &c, const Node &s) { whileLoop(c, s, JumpKind::IfTrue); }},
    {"whileTrue", [](FrameCompiler &c, const Node &s) { whileLoop(c, s, JumpKind::IfFalse); }},
    {"whileFalse", [](FrameCompiler &c, const Node &s) { whileLoop(c, s, JumpKind::IfTrue); }},
    {"ifNil:", ifNil},
    {"ifNotNil:", ifNotNil},
    {"ifNil:ifNotNil:", [](FrameCompiler &c, const Node &s) { nilBranches(c, s, *s.arguments[0], *s.arguments[1]); }},
    {"ifNotNil:ifNil:", [](FrameCompiler &c, const Node &s) { nilBranches(c, s, *s.arguments[1], *s.arguments[0]); }},
    {"timesRepeat:", timesRepeat},
    {"to:do:", toDo},
    {"to:by:do:", toDo},
};

}  // namespace

void FrameCompiler::compileInlined(const Node &send) {
  for (const FormRow &row : Forms)
    if (send.selector == row.selector) {
      row.form(*this, send);
      check();
      return;
    }
  fail("internal: no inlined form for " + send.selector);
}
