// Variable analysis: which blocks are inlined, where each variable lives,
// which values each closure copies, which variables need holders, and
// which blocks need their home context for a ^.
#ifndef PLOVEX_TOOLS_COMPILER_SCOPES_H
#define PLOVEX_TOOLS_COMPILER_SCOPES_H

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tools/compiler/ast.h"
#include "tools/compiler/source.h"

struct Variable {
  enum Kind { Receiver, Argument, Temporary } kind = Temporary;
  std::string name;
  Scope *home = nullptr;   // the method or closure whose frame holds it
  Scope *declaredIn = nullptr;  // the lexical scope (maybe inlined)
  uint32_t index = 0;      // Argument: 1..args; Temporary: 1..temps of home
  bool assignable = true;
  bool boxed = false;      // lives in a holder
  // Analysis state.
  bool assignedInOtherFrame = false;
  uint32_t firstCapture = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> assignments;
};

struct Scope {
  Scope *outer = nullptr;   // the lexically enclosing scope
  Scope *frame = nullptr;   // itself when real, else the nearest real ancestor
  Node *block = nullptr;
  bool real = true;
  bool isMethod = false;
  std::vector<Variable *> declared;
  // Real scopes only.
  uint32_t arguments = 0, temporaries = 0;
  std::vector<Variable *> copies;  // in closure field order (field 2 + i)
  std::vector<Variable *> temps;   // temporaries in index order
  bool needsHome = false;          // has ^ directly or in a nested closure
};


struct Analysis {
  std::vector<std::unique_ptr<Scope>> scopes;
  std::vector<std::unique_ptr<Variable>> variables;
  Variable *receiver = nullptr;
  Scope *method = nullptr;
};

// Annotates the method's tree. instanceVariables resolve to the receiver;
// other free names are left unresolved for the code generator.
bool analyzeMethod(MethodNode &method, const std::vector<std::string> &instanceVariables, Analysis &analysis,
                   const SourceText &source, CompileError &error);

// Inlined control structures: the selector takes literal blocks whose
// argument counts fit.
bool isInlinedSend(const Node &send);

#endif
