// Expressions, sends, variables, closures and returns. Every emitted
// instruction adjusts the static height so depths stay right.
#include "tools/compiler/codegen.h"

#include <algorithm>

#include "interpreter/bytecodes.h"
#include "interpreter/frames.h"

namespace {

struct SpecialRow {
  const char *selector;
  SpecialSend send;
};

const SpecialRow SpecialRows[] = {
    {"+", SpecialSend::Add},          {"-", SpecialSend::Subtract},       {"<", SpecialSend::LessThan},
    {">", SpecialSend::GreaterThan},  {"<=", SpecialSend::LessOrEqual},   {">=", SpecialSend::GreaterOrEqual},
    {"=", SpecialSend::Equal},        {"~=", SpecialSend::NotEqual},      {"*", SpecialSend::Multiply},
    {"/", SpecialSend::Divide},       {"\\\\", SpecialSend::Modulo},      {"@", SpecialSend::MakePoint},
    {"bitShift:", SpecialSend::BitShift}, {"//", SpecialSend::IntegerDivide}, {"bitAnd:", SpecialSend::BitAnd},
    {"bitOr:", SpecialSend::BitOr},   {"at:", SpecialSend::At},           {"at:put:", SpecialSend::AtPut},
    {"size", SpecialSend::Size},      {"next", SpecialSend::Next},        {"nextPut:", SpecialSend::NextPut},
    {"atEnd", SpecialSend::AtEnd},    {"==", SpecialSend::Identical},     {"class", SpecialSend::Class},
    {"value", SpecialSend::Value},    {"value:", SpecialSend::ValueWith}, {"do:", SpecialSend::Do},
    {"new", SpecialSend::New},        {"new:", SpecialSend::NewWith},     {"x", SpecialSend::PointX},
    {"y", SpecialSend::PointY},
};

// Compares the whole selector with one row after another; null tells sendSelector to send through
// a literal instead.
const SpecialRow *specialRowFor(const std::string &selector) {
  for (const SpecialRow &row : SpecialRows)
    if (selector == row.selector) return &row;
  return nullptr;
}

// Operand slots beyond the deepest expression: a non-local return that
// cannot return pushes its context and value again for the send it makes.
constexpr int32_t StackSlack = 2;
constexpr uint32_t DirectLiterals = Bytecode::PushLiteral.count() - 1;  // the last one holds an Array of the rest
constexpr uint32_t MaxTemporaries = 63, MaxArguments = 15, MaxStackReserve = 15;

}  // namespace

// The height is the position of the top stack slot. maxHeight keeps its peak, from which partsFor
// sizes the stack, so a push that is not counted here makes later slot depths wrong.
void FrameCompiler::grow(int32_t n) {
  height += n;
  maxHeight = std::max(maxHeight, height);
}

// The error is placed at currentOffset, which is why methods such as compileSend set it again
// after compiling their operands.
void FrameCompiler::fail(const std::string &message) const { throw CodeFailure{currentOffset, message}; }

void FrameCompiler::check() {
  if (!a.ok) fail("the method is too large for this instruction set (an operand is out of range)");
}

// Positions are fixed for the whole frame, unlike depths. With two arguments the receiver is at -2
// and the arguments, whose indexes start at 1, are at -1 and 0; temporaries lie above position 3.
int32_t FrameCompiler::positionOf(const Variable *v) const {
  int32_t args = static_cast<int32_t>(frame->arguments);
  switch (v->kind) {
    case Variable::Receiver: return -args;
    case Variable::Argument: return -args + static_cast<int32_t>(v->index);
    case Variable::Temporary: break;
  }
  return 3 + static_cast<int32_t>(v->index);
}

// Turns a fixed position into a distance from the top of the stack, 0 being the top itself. At
// height 6 a receiver at -2 is 8 deep; after one more push it is 9 deep, so the result holds only
// until the height changes.
uint32_t FrameCompiler::depthOf(int32_t position) const { return static_cast<uint32_t>(height - position); }

// Literals are shared by identity: the same object gets its old index back, while an equal but
// distinct object takes a new one. Indexes are already in emitted code, so entries must keep their
// order.
uint32_t FrameCompiler::literalIndex(oop value) {
  auto found = std::find(literals.begin(), literals.end(), value);
  if (found != literals.end()) return static_cast<uint32_t>(found - literals.begin());
  literals.push_back(value);
  return static_cast<uint32_t>(literals.size() - 1);
}

void FrameCompiler::pushLiteral(uint32_t index) {
  if (index < DirectLiterals) {
    a.pushLiteral(index);
  } else {
    // Later literals take two steps: push the overflow Array, then replace it with its element.
    // The first index past the direct ones reads field 0, matching the split made in partsFor.
    a.pushLiteral(DirectLiterals);
    a.pushField(index - DirectLiterals);
  }
  grow();
  check();
}

void FrameCompiler::sendSelector(const std::string &selector, uint32_t args, bool toSuper) {
  const SpecialRow *special = toSuper ? nullptr : specialRowFor(selector);
  // The offset is taken before anything is emitted, so it marks the start of the sequence,
  // including the push of a selector that does not fit the short form.
  if (frameSends) sendOffsets.push_back({static_cast<uint32_t>(a.position()), currentOffset});
  if (special) {
    a.sendSpecial(special->send);
  } else {
    uint32_t index = literalIndex(env.kernel->symbol(selector));
    // The short form names the selector by literal index and exists for zero to two arguments.
    // Other sends, and those to super, push the selector on top of the arguments, and the send
    // consumes it.
    if (!toSuper && args < 3 && index < Bytecode::SendLiteral0.count()) {
      a.sendLiteral(index, args);
    } else {
      pushLiteral(index);
      shrink();
      if (toSuper)
        a.superSend(args);
      else
        a.sendStack(args);
    }
  }
  // The answer replaces the receiver, so only the arguments count as removed: at:put: with two
  // arguments turns three slots into one.
  shrink(static_cast<int32_t>(args));
  check();
}

// Pushes what the slot holds: the value itself, or the holder when the variable is boxed. The
// depth is worked out before grow because the instruction counts from the stack as it is before
// the push.
void FrameCompiler::pushVariableRaw(const Variable *v) {
  if (v->home == frame) {
    a.pushSlot(depthOf(positionOf(v)));
    grow();
  } else {
    auto found = std::find(frame->copies.begin(), frame->copies.end(), v);
    if (found == frame->copies.end()) fail("internal: '" + v->name + "' is not copied into this block");
    // In a block's frame the receiver's slot holds the closure, and copied variables are its
    // fields in the order of frame->copies. pushField replaces the closure with the field, so the
    // height grows by one in total.
    a.pushSlot(depthOf(-static_cast<int32_t>(frame->arguments)));
    grow();
    a.pushField(ClosureFirstCopied + static_cast<uint32_t>(found - frame->copies.begin()));
  }
  check();
}

void FrameCompiler::pushVariable(const Variable *v) {
  pushVariableRaw(v);
  if (v->boxed) a.pushField(0);
}

// Leaves the assigned value on the stack as the value of the expression. For a boxed variable the
// holder is pushed above the value, and the store removes only the holder.
void FrameCompiler::storeVariable(const Variable *v) {
  if (v->boxed) {
    pushVariableRaw(v);
    a.storeField(0);
    shrink();
  } else {
    // A copied variable without a holder has a separate value in the closure, so a store from here
    // could not reach the frame that declares it.
    if (v->home != frame) fail("internal: store into a copied variable");
    a.storeSlot(depthOf(positionOf(v)));
  }
  check();
}

void FrameCompiler::popIntoVariable(const Variable *v) {
  if (v->boxed) {
    pushVariableRaw(v);
    a.popIntoField(0);
    // Both the holder and the value below it are gone.
    shrink(2);
  } else {
    a.popIntoSlot(depthOf(positionOf(v)));
    shrink();
  }
  check();
}

void FrameCompiler::compileLiteral(const LiteralValue &v) {
  int32_t small;
  switch (v.kind) {
    case LiteralValue::Nil: a.pushNil(); grow(); return;
    case LiteralValue::True: a.pushTrue(); grow(); return;
    case LiteralValue::False: a.pushFalse(); grow(); return;
    case LiteralValue::Integer:
      // Integers from -1 to 255 are encoded in the instruction and use no literal slot; 256
      // becomes a literal object. The range is tested only after the conversion has succeeded.
      if (smallIntegerLiteral(v, small) && small >= -1 && small <= 255) {
        a.pushInteger(small);
        grow();
        return;
      }
      break;
    default: break;
  }
  pushLiteralObject(literalObject(*env.kernel, v));
}

// The order of the tests sets precedence: reserved names, then resolved variables, then instance
// variables, then global bindings. A missing binding function counts as an undeclared name.
void FrameCompiler::compileName(const Node &n) {
  static const struct {
    const char *name;
    void (MethodAssembler::*emit)();
  } constants[] = {{"true", &MethodAssembler::pushTrue},
                   {"false", &MethodAssembler::pushFalse},
                   {"nil", &MethodAssembler::pushNil},
                   {"thisContext", &MethodAssembler::pushContext}};
  for (const auto &c : constants)
    if (n.name == c.name) {
      (a.*c.emit)();
      grow();
      return;
    }
  if (n.name == "self" || n.name == "super") return pushReceiver();
  if (n.variable) return pushVariable(n.variable);
  const auto &ivars = env.instanceVariables;
  auto field = std::find(ivars.begin(), ivars.end(), n.name);
  if (field != ivars.end()) {
    pushReceiver();
    a.pushField(static_cast<uint32_t>(field - ivars.begin()));
    return check();
  }
  oop association = env.binding ? env.binding(n.name) : 0;
  if (association == 0) fail("undeclared variable '" + n.name + "'");
  pushLiteralObject(association);
  // Field 1 of the association holds the value, the same field compileAssign writes.
  a.pushField(1);
  check();
}

// An assignment whose value is not used pops into its variable: one
// instruction instead of a store and a pop.
void FrameCompiler::compileAssign(const Node &n, bool forEffect) {
  compile(*n.value());
  // Compiling the value moved currentOffset to its own nodes, so it is set back for errors about
  // the target.
  currentOffset = n.offset;
  if (n.variable) return forEffect ? popIntoVariable(n.variable) : storeVariable(n.variable);
  const auto &ivars = env.instanceVariables;
  auto field = std::find(ivars.begin(), ivars.end(), n.name);
  if (field != ivars.end()) {
    pushReceiver();
    uint32_t index = static_cast<uint32_t>(field - ivars.begin());
    forEffect ? a.popIntoField(index) : a.storeField(index);
    // The receiver lies above the value here. A store removes just the receiver, while a pop
    // removes both and leaves nothing for the caller to drop.
    shrink(forEffect ? 2 : 1);
    return check();
  }
  oop association = env.binding ? env.binding(n.name) : 0;
  if (association == 0) fail("undeclared variable '" + n.name + "'");
  pushLiteralObject(association);
  forEffect ? a.popIntoField(1) : a.storeField(1);
  shrink(forEffect ? 2 : 1);
  check();
}

// Leaves the height as it found it, unlike compile, which adds one value.
void FrameCompiler::compileForEffect(const Node &n) {
  if (n.kind == Node::Assign) return compileAssign(n, true);
  compile(n);
  a.pop();
  shrink();
}

void FrameCompiler::compileSend(const Node &n, bool superCascade) {
  // A receiverless send is a cascade part: its receiver is on the stack.
  if (isInlinedSend(n)) return compileInlined(n);
  // Cascade parts carry no receiver of their own, so the cascade's super flag is handed down to
  // them.
  bool toSuper = n.superSend || (n.receiver == nullptr && superCascade);
  if (n.receiver) compile(*n.receiver);
  for (const auto &arg : n.arguments) compile(*arg);
  currentOffset = n.offset;
  sendSelector(n.selector, static_cast<uint32_t>(n.arguments.size()), toSuper);
}

void FrameCompiler::compileCascade(const Node &n) {
  compile(*n.receiver);
  for (size_t i = 0; i < n.messages.size(); i++) {
    bool last = i + 1 == n.messages.size();
    // Each message consumes a receiver, so all but the last work on a copy and have their answer
    // dropped. The last uses up the original, and its answer becomes the value of the cascade.
    if (!last) {
      a.pushSlot(0);
      grow();
    }
    compileSend(*n.messages[i], n.superSend);
    if (!last) {
      a.pop();
      shrink();
    }
  }
}

void FrameCompiler::compileClosure(const Node &block) {
  Scope *inner = block.scope;
  if (inner->needsHome) {
    // A method pushes its own context as the home. A block passes on the one in field 1 of its own
    // closure, so a block around one that needs a home must have been given a home too.
    if (frame->isMethod) {
      a.pushContext();
      grow();
    } else {
      a.pushSlot(depthOf(-static_cast<int32_t>(frame->arguments)));
      grow();
      a.pushField(1);
    }
  }
  FrameCompiler nested(env, analysis, inner);
  // Nested frames add to the same list and finish first, so a block's entry comes before that of
  // the frame around it.
  nested.frameSends = frameSends;
  oop method = nested.compileBlockBody(block);
  pushLiteralObject(method);
  // Raw pushes copy the holder of a boxed variable, not its value, so both frames see later
  // assignments. The order must match inner->copies, which the block's code uses to find its
  // fields.
  for (const Variable *v : inner->copies) pushVariableRaw(v);
  currentOffset = block.offset;
  a.makeClosure(static_cast<uint32_t>(inner->copies.size()), inner->needsHome);
  // The closure takes the place of the method literal. With a home and three copies, five slots
  // were pushed, four are removed and one remains.
  shrink(static_cast<int32_t>(inner->copies.size()) + (inner->needsHome ? 1 : 0));
  check();
}

// The height still counts the returned value although control has left, which satisfies the check
// in compile.
void FrameCompiler::compileReturn(const Node &n) {
  compile(*n.value());
  if (frame->isMethod) {
    a.returnTop();
  } else {
    // A block whose home is gone hears the cannot-return answer: it returns that.
    a.blockReturn();
    a.returnTop();
  }
}

void FrameCompiler::compile(const Node &n) {
  int32_t before = height;
  compileNode(n);
  // Every expression leaves exactly one value; depths depend on it.
  if (height != before + 1) {
    currentOffset = n.offset;
    fail("internal: stack height off by " + std::to_string(height - before - 1));
  }
}

void FrameCompiler::compileNode(const Node &n) {
  currentOffset = n.offset;
  switch (n.kind) {
    case Node::Literal: return compileLiteral(n.literal);
    case Node::VariableRef: return compileName(n);
    case Node::Assign: return compileAssign(n);
    case Node::Send: return compileSend(n, false);
    case Node::Cascade: return compileCascade(n);
    case Node::Block:
      if (n.inlined) return compileInlinedBody(n);
      return compileClosure(n);
    case Node::Return: return compileReturn(n);
    case Node::Brace: return compileBrace(n);
  }
}

// {a. b}: (Array new: 2) at: 1 put: a; at: 2 put: b; the Array.
void FrameCompiler::compileBrace(const Node &n) {
  pushLiteralObject(env.kernel->classes.array);
  compileLiteral(integerLiteral(static_cast<int32_t>(n.statements.size())));
  a.sendSpecial(SpecialSend::NewWith);
  shrink();
  // The array stays at the bottom throughout. Each round pushes a copy, a one-based index and the
  // element; the send turns these three into one answer, which is dropped.
  for (size_t i = 0; i < n.statements.size(); i++) {
    a.pushSlot(0);
    grow();
    compileLiteral(integerLiteral(static_cast<int32_t>(i + 1)));
    compile(*n.statements[i]);
    currentOffset = n.offset;
    a.sendSpecial(SpecialSend::AtPut);
    shrink(2);
    a.pop();
    shrink();
  }
}

// Temporaries of an inlined block start out nil, in a fresh holder when
// boxed, each time the block's code is entered (each loop iteration).
void FrameCompiler::resetInlinedTemporaries(const Node &block) {
  for (const Variable *v : block.scope->declared) {
    if (!v->assignable) continue;
    a.pushNil();
    grow();
    // The nil is already counted in the height when the depth is taken. A new holder on each entry
    // keeps closures made in an earlier iteration from sharing this iteration's variable.
    if (v->boxed)
      a.popIntoHolder(depthOf(positionOf(v)));
    else
      a.popIntoSlot(depthOf(positionOf(v)));
    shrink();
    check();
  }
}

void FrameCompiler::compileInlinedBody(const Node &block) {
  resetInlinedTemporaries(block);
  // An empty body still has to leave one value, so it answers nil.
  if (block.statements.empty()) {
    a.pushNil();
    grow();
    return;
  }
  for (size_t i = 0; i + 1 < block.statements.size(); i++) compileForEffect(*block.statements[i]);
  compile(*block.statements.back());
}

// Leaves no value behind, so an empty body without temporaries to reset emits nothing.
void FrameCompiler::compileInlinedBodyForEffect(const Node &block) {
  resetInlinedTemporaries(block);
  for (const auto &st : block.statements) compileForEffect(*st);
}

void FrameCompiler::initializeHolders() {
  for (const Variable *v : frame->temps) {
    // Temporaries of inlined blocks also live in this frame, but resetInlinedTemporaries makes
    // their holders when the block is entered.
    if (!v->boxed || v->declaredIn != frame) continue;
    a.pushNil();
    grow();
    a.popIntoHolder(depthOf(positionOf(v)));
    shrink();
    check();
  }
}

namespace {

MethodParts partsFor(FrameCompiler &c) {
  if (c.frame->temporaries > MaxTemporaries) c.fail("too many temporaries (at most 63)");
  if (c.frame->arguments > MaxArguments) c.fail("too many arguments (at most 15)");
  // The starting height is taken off the peak to leave the operand depth, which is rounded up to
  // units of four slots. A depth of 5 plus the slack of 2 gives 7, so 2 units are reserved; a
  // depth of 59 needs 16 and fails.
  int32_t base = 3 + static_cast<int32_t>(c.frame->temporaries);
  int32_t operand = std::max(0, c.maxHeight - base) + StackSlack;
  uint32_t reserve = static_cast<uint32_t>((operand + 3) / 4);
  if (reserve > MaxStackReserve) c.fail("expression too deep: needs more than 60 stack slots");
  if (c.a.code.size() > MaxMethodBytecodes)
    c.fail("too long: " + std::to_string(c.a.code.size()) + " bytes of bytecodes, at most " +
           std::to_string(MaxMethodBytecodes));
  MethodParts parts;
  parts.args = c.frame->arguments;
  parts.temps = c.frame->temporaries;
  parts.stackReserve = reserve;
  parts.bytecodes = c.a.code;
  // Up to DirectLiterals entries go in unchanged. Beyond that, the last slot holds an Array of the
  // remainder, as pushLiteral assumed when it emitted its code.
  if (c.literals.size() <= DirectLiterals) {
    parts.literals = c.literals;
  } else {
    parts.literals.assign(c.literals.begin(), c.literals.begin() + DirectLiterals);
    parts.literals.push_back(
        c.env.kernel->array(std::vector<oop>(c.literals.begin() + DirectLiterals, c.literals.end())));
  }
  parts.methodClass = c.env.methodClass;
  return parts;
}

}  // namespace

oop FrameCompiler::compileBlockBody(const Node &block) {
  // Must come before any code is emitted, because it puts the top of the stack at the last
  // temporary.
  height = maxHeight = 3 + static_cast<int32_t>(frame->temporaries);
  initializeHolders();
  if (block.statements.empty()) {
    a.pushNil();
    grow();
    a.returnTop();
  }
  for (size_t i = 0; i < block.statements.size(); i++) {
    const Node &st = *block.statements[i];
    bool last = i + 1 == block.statements.size();
    // The last statement's value is the block's answer. A return ends the loop early, and
    // statements after it are not compiled at all.
    if (last || st.kind == Node::Return) {
      compile(st);
      if (st.kind != Node::Return) a.returnTop();
      break;
    }
    compileForEffect(st);
  }
  return finishFrame(partsFor(*this));
}

oop FrameCompiler::finishFrame(const MethodParts &parts) {
  oop method = env.kernel->compiledMethod(parts);
  // Blocks and methods both end here; without a list to fill, the send offsets are not reported.
  if (frameSends) frameSends->push_back({method, sendOffsets});
  return method;
}

oop FrameCompiler::compileMethodBody(const MethodNode &method) {
  height = maxHeight = 3 + static_cast<int32_t>(frame->temporaries);
  initializeHolders();
  bool returned = false;
  for (const auto &st : method.body->statements) {
    // Returning self has its own instruction, so nothing is pushed. A method that runs off its end
    // returns the receiver the same way.
    if (st->kind == Node::Return && st->value()->kind == Node::VariableRef && st->value()->name == "self") {
      a.returnReceiver();
      returned = true;
      break;
    }
    if (st->kind == Node::Return) {
      compile(*st);
      returned = true;
      break;
    }
    compileForEffect(*st);
  }
  if (!returned) a.returnReceiver();
  MethodParts parts = partsFor(*this);
  // A primitive declared in the source takes precedence; only a method with number 0 is tried as a
  // quick one.
  parts.primitive = method.primitive != 0 ? method.primitive : quickPrimitiveFor(method, env.instanceVariables);
  return finishFrame(parts);
}
