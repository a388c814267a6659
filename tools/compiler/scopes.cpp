// One walk over the tree: marks inlined blocks, declares variables into the
// frame that holds them, resolves uses, records captures and assignments,
// then decides which variables need holders.
#include "tools/compiler/scopes.h"

#include <algorithm>

namespace {

// Works out, for one parsed method, which frame holds each variable and which closures must carry
// a copy of it. analyzeMethod sets up the method scope and the receiver, then walk hands each node
// to a handler along with the scope it sits in. The handlers share the Analysis, which owns the
// scopes and variables that tree nodes point to, and a stack of the loops being walked. A block's
// names are declared before its statements are walked, and boxing waits until the walk has
// recorded the assignments and captures. A broken rule throws AnalysisFailure, which analyzeMethod
// turns into a CompileError.
struct AnalysisFailure {
  uint32_t offset;
  std::string message;
};

// Null counts as no block, because a send may come without a receiver.
bool isLiteralBlock(const Node *n, size_t args) {
  return n != nullptr && n->kind == Node::Block && n->blockArguments.size() == args;
}
bool isLiteralBlockOf(const Node *n, size_t minArgs, size_t maxArgs) {
  return n != nullptr && n->kind == Node::Block && n->blockArguments.size() >= minArgs &&
         n->blockArguments.size() <= maxArgs;
}

// The length of the magnitude bounds the literal without converting it; an empty magnitude is
// refused, and the sign is not looked at.
bool isNonZeroSmallLiteral(const Node *n) {
  return n->kind == Node::Literal && n->literal.kind == LiteralValue::Integer && !n->literal.magnitude.empty() &&
         n->literal.magnitude.size() <= 3;
}

// Arguments (and receiver, for loops) each inlined selector needs as
// literal blocks: the allowed argument counts per position, -1 for "any
// expression".
struct InlineRow {
  const char *selector;
  bool receiverBlock;
  // A 0 asks for a block without arguments, so it is also what positions left out of a row's
  // braces hold. inlineRowFor indexes these by argument, so a selector with more than three would
  // need longer arrays.
  int minArgs[3], maxArgs[3];
  bool loop;
};

const InlineRow InlineRows[] = {
    {"ifTrue:", false, {0}, {0}, false},
    {"ifFalse:", false, {0}, {0}, false},
    {"ifTrue:ifFalse:", false, {0, 0}, {0, 0}, false},
    {"ifFalse:ifTrue:", false, {0, 0}, {0, 0}, false},
    {"and:", false, {0}, {0}, false},
    {"or:", false, {0}, {0}, false},
    {"ifNil:", false, {0}, {0}, false},
    {"ifNotNil:", false, {0}, {1}, false},
    {"ifNil:ifNotNil:", false, {0, 0}, {0, 1}, false},
    {"ifNotNil:ifNil:", false, {0, 0}, {1, 0}, false},
    {"whileTrue:", true, {0}, {0}, true},
    {"whileFalse:", true, {0}, {0}, true},
    {"whileTrue", true, {}, {}, true},
    {"whileFalse", true, {}, {}, true},
    {"timesRepeat:", false, {0}, {0}, true},
    {"to:do:", false, {-1, 1}, {-1, 1}, true},
    {"to:by:do:", false, {-1, -1, 1}, {-1, -1, 1}, true},
};

// Null means an ordinary send, whose literal blocks become real closures. One argument of the
// wrong shape is enough: in "x ifTrue: [1] ifFalse: y" the second is no block, so [1] is not
// inlined either.
const InlineRow *inlineRowFor(const Node &send) {
  for (const InlineRow &row : InlineRows) {
    if (send.selector != row.selector) continue;
    if (row.receiverBlock && !isLiteralBlock(send.receiver.get(), 0)) return nullptr;
    for (size_t i = 0; i < send.arguments.size(); i++) {
      if (row.minArgs[i] < 0) continue;
      if (!isLiteralBlockOf(send.arguments[i].get(), static_cast<size_t>(row.minArgs[i]),
                            static_cast<size_t>(row.maxArgs[i])))
        return nullptr;
    }
    if (send.selector == "to:by:do:" && !isNonZeroSmallLiteral(send.arguments[1].get())) return nullptr;
    return &row;
  }
  return nullptr;
}

bool isPseudoVariable(const std::string &name) {
  return name == "self" || name == "super" || name == "thisContext" || name == "true" || name == "false" ||
         name == "nil";
}

// The scope is the one around the loop, not its body: variables declared there or further out
// outlive an iteration.
struct Loop {
  uint32_t start;
  Scope *scope;
};

struct Analyzer {
  Analysis &a;
  const std::vector<std::string> &instanceVariables;
  std::vector<Loop> loops;

  // A scope that is not real shares its outer scope's frame, so it needs a non-null outer. Scopes
  // are held by unique_ptr, so these raw pointers survive growth of the vector.
  Scope *newScope(Scope *outer, Node *block, bool real) {
    a.scopes.push_back(std::make_unique<Scope>());
    Scope *s = a.scopes.back().get();
    s->outer = outer;
    s->block = block;
    s->real = real;
    s->frame = real ? s : outer->frame;
    if (block) block->scope = s;
    return s;
  }

  // Indexes start at 1, with arguments and temporaries counted separately per frame. A method with
  // arguments a and b, temporary t and an inlined block's temporary u numbers them 1, 2, 1, 2.
  // Only the same scope is searched for duplicates, so an inner block may shadow an outer name.
  Variable *declare(Scope *s, const std::string &name, uint32_t offset, Variable::Kind kind, bool assignable) {
    if (isPseudoVariable(name)) throw AnalysisFailure{offset, "'" + name + "' cannot be redefined"};
    for (Variable *v : s->declared)
      if (v->name == name) throw AnalysisFailure{offset, "'" + name + "' is already defined here"};
    a.variables.push_back(std::make_unique<Variable>());
    Variable *v = a.variables.back().get();
    v->name = name;
    v->kind = kind;
    v->home = s->frame;
    v->declaredIn = s;
    v->assignable = assignable;
    if (kind == Variable::Argument) {
      v->index = ++s->frame->arguments;
    } else {
      v->index = ++s->frame->temporaries;
      s->frame->temps.push_back(v);
    }
    // Hidden temporaries have an empty name and stay out of this list, so lookup cannot find them
    // and several can share a scope.
    if (!name.empty()) s->declared.push_back(v);
    return v;
  }

  Variable *hiddenTemp(Scope *s) { return declare(s, "", 0, Variable::Temporary, true); }

  Variable *lookup(Scope *s, const std::string &name) {
    for (; s != nullptr; s = s->outer)
      for (Variable *v : s->declared)
        if (v->name == name) return v;
    return nullptr;
  }

  static bool encloses(const Scope *outer, const Scope *inner) {
    for (; inner != nullptr; inner = inner->outer)
      if (inner == outer) return true;
    return false;
  }

  // A use of v from scope s at offset: closures between s's frame and v's
  // frame copy it.
  void use(Variable *v, Scope *s, uint32_t offset) {
    if (s->frame == v->home) return;
    // Frames in between need the copy too, since an inner closure is created from what the frame
    // around it holds. The home frame must enclose s, or this climb would run off the outermost
    // scope.
    for (Scope *f = s->frame; f != v->home; f = f->outer->frame)
      if (std::find(f->copies.begin(), f->copies.end(), v) == f->copies.end()) f->copies.push_back(v);
    // A capture inside a loop counts from the start of the outermost loop that the variable
    // outlives. With a loop starting at 10, an assignment at 20 and a capture at 30, firstCapture
    // becomes 10, so the assignment counts as later and the variable is boxed. A variable declared
    // in the loop's body keeps 30.
    uint32_t effective = offset;
    for (const Loop &loop : loops)
      if (encloses(v->declaredIn, loop.scope)) effective = std::min(effective, loop.start);
    v->firstCapture = std::min(v->firstCapture, effective);
  }

  bool isInstanceVariable(const std::string &name) const {
    return std::find(instanceVariables.begin(), instanceVariables.end(), name) != instanceVariables.end();
  }

  // A local hides an instance variable of the same name. Reading an instance variable captures the
  // receiver, not the field's value. Any other name leaves n.variable null.
  void reference(Node &n, Scope *s) {
    if (n.name == "self" || n.name == "super") {
      use(a.receiver, s, n.offset);
      return;
    }
    if (isPseudoVariable(n.name)) return;
    n.variable = lookup(s, n.name);
    if (n.variable) {
      use(n.variable, s, n.offset);
    } else if (isInstanceVariable(n.name)) {
      use(a.receiver, s, n.offset);
    }
  }

  void assign(Node &n, Scope *s) {
    if (isPseudoVariable(n.name)) throw AnalysisFailure{n.offset, "cannot assign to '" + n.name + "'"};
    walk(*n.value(), s);
    n.variable = lookup(s, n.name);
    if (!n.variable) {
      if (isInstanceVariable(n.name)) use(a.receiver, s, n.offset);
      return;
    }
    Variable *v = n.variable;
    if (!v->assignable) throw AnalysisFailure{n.offset, "cannot assign to argument '" + n.name + "'"};
    use(v, s, n.offset);
    // A closure works on its own copy, so without a holder the home frame would not see this
    // store.
    if (s->frame != v->home) v->assignedInOtherFrame = true;
    v->assignments.push_back(n.offset);
  }

  // The block's arguments become temporaries of the surrounding frame, as no call passes them;
  // they still cannot be assigned in the source.
  void inlinedBlock(Node &block, Scope *s) {
    Scope *inner = newScope(s, &block, false);
    for (size_t i = 0; i < block.blockArguments.size(); i++)
      declare(inner, block.blockArguments[i], block.argumentOffsets[i], Variable::Temporary, false);
    for (size_t i = 0; i < block.blockTemporaries.size(); i++)
      declare(inner, block.blockTemporaries[i], block.temporaryOffsets[i], Variable::Temporary, true);
    for (auto &st : block.statements) walk(*st, inner);
  }

  void closure(Node &block, Scope *s) {
    Scope *inner = newScope(s, &block, true);
    for (size_t i = 0; i < block.blockArguments.size(); i++)
      declare(inner, block.blockArguments[i], block.argumentOffsets[i], Variable::Argument, false);
    for (size_t i = 0; i < block.blockTemporaries.size(); i++)
      declare(inner, block.blockTemporaries[i], block.temporaryOffsets[i], Variable::Temporary, true);
    // Loops around the closure stay on the stack: they still repeat
    // assignments to the variables declared outside it.
    for (auto &st : block.statements) walk(*st, inner);
  }

  void send(Node &n, Scope *s) {
    const InlineRow *row = inlineRowFor(n);
    if (!row) {
      if (n.receiver) walk(*n.receiver, s);
      for (auto &arg : n.arguments) walk(*arg, s);
      return;
    }
    // The whole loop repeats, its receiver block too (whileTrue's offset
    // is its selector's).
    uint32_t start = n.receiver ? std::min(n.offset, n.receiver->offset) : n.offset;
    // Pushed before the receiver is walked, so that captures in a whileTrue: condition also count
    // from the loop's start.
    if (row->loop) loops.push_back({start, s});
    if (row->receiverBlock) {
      n.receiver->inlined = true;
      inlinedBlock(*n.receiver, s);
    } else if (n.receiver) {
      walk(*n.receiver, s);
    }
    // No source name reaches this temporary, so it is never captured and never boxed.
    if (n.selector == "timesRepeat:" || n.selector == "to:do:" || n.selector == "to:by:do:")
      n.hidden = hiddenTemp(s);
    for (size_t i = 0; i < n.arguments.size(); i++) {
      Node &arg = *n.arguments[i];
      if (row->minArgs[i] < 0) {
        walk(arg, s);
      } else {
        arg.inlined = true;
        inlinedBlock(arg, s);
      }
    }
    if (row->loop) loops.pop_back();
  }

  // Each closure frame between the return and the method is marked. A return in an inlined block
  // directly in the method marks nothing, since that block shares the method's frame.
  void markReturn(Scope *s) {
    for (Scope *f = s->frame; !f->isMethod; f = f->outer->frame) f->needsHome = true;
  }

  void walk(Node &n, Scope *s) {
    switch (n.kind) {
      case Node::Literal: return;
      case Node::VariableRef: reference(n, s); return;
      case Node::Assign: assign(n, s); return;
      case Node::Send: send(n, s); return;
      case Node::Cascade:
        walk(*n.receiver, s);
        for (auto &m : n.messages) walk(*m, s);
        return;
      case Node::Block: closure(n, s); return;
      case Node::Brace:
        for (auto &e : n.statements) walk(*e, s);
        return;
      case Node::Return:
        markReturn(s);
        walk(*n.value(), s);
        return;
    }
  }
};

// Variables that were never captured still have the maximum firstCapture and are skipped. With a
// capture at 20, assignments at 5 and 40 give a holder, while one at 5 alone leaves a plain copy.
// Arguments of inlined blocks pass the kind test but have no assignments, so they are not boxed.
void decideHolders(Analysis &a) {
  for (auto &v : a.variables) {
    if (v->kind != Variable::Temporary || v->firstCapture == std::numeric_limits<uint32_t>::max()) continue;
    bool laterAssignment = std::any_of(v->assignments.begin(), v->assignments.end(),
                                       [&](uint32_t at) { return at > v->firstCapture; });
    v->boxed = v->assignedInOtherFrame || laterAssignment;
  }
}

}  // namespace

// Asks the same table as the walk, so a caller gets the same answer that decided how the blocks
// were scoped.
bool isInlinedSend(const Node &send) { return inlineRowFor(send) != nullptr; }

// On false, error is filled in and analysis is only partly built. Nodes and scopes point at each
// other, so the tree and the analysis must be kept together while either's links are used.
bool analyzeMethod(MethodNode &method, const std::vector<std::string> &instanceVariables, Analysis &analysis,
                   const SourceText &source, CompileError &error) {
  Analyzer z{analysis, instanceVariables, {}};
  try {
    Scope *m = z.newScope(nullptr, method.body.get(), true);
    // Must be set before the walk: markReturn stops at this flag, and the method scope has no
    // outer to climb to.
    m->isMethod = true;
    analysis.method = m;
    // Built by hand because declare refuses the name self and would assign a slot index. It is not
    // in the scope's declared list; reference reaches it through analysis.receiver.
    analysis.variables.push_back(std::make_unique<Variable>());
    analysis.receiver = analysis.variables.back().get();
    analysis.receiver->kind = Variable::Receiver;
    analysis.receiver->name = "self";
    analysis.receiver->home = m;
    analysis.receiver->declaredIn = m;
    analysis.receiver->assignable = false;
    for (size_t i = 0; i < method.arguments.size(); i++)
      z.declare(m, method.arguments[i], method.argumentOffsets[i], Variable::Argument, false);
    for (size_t i = 0; i < method.temporaries.size(); i++)
      z.declare(m, method.temporaries[i], method.temporaryOffsets[i], Variable::Temporary, true);
    for (auto &st : method.body->statements) z.walk(*st, m);
  } catch (const AnalysisFailure &failure) {
    error = {source.fileName, positionAt(source, failure.offset), failure.message};
    return false;
  }
  decideHolders(analysis);
  return true;
}
