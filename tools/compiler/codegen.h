// Code generation for one frame (a method or a closure's block): tracks the
// stack height statically, since every variable is reached by its depth
// below the top.
#ifndef PLOVEX_TOOLS_COMPILER_CODEGEN_H
#define PLOVEX_TOOLS_COMPILER_CODEGEN_H

#include <string>
#include <vector>

#include "tools/compiler/compiler.h"
#include "tools/compiler/scopes.h"

struct CodeFailure {
  uint32_t offset;
  std::string message;
};

struct FrameCompiler {
  const CompileEnvironment &env;
  Analysis &analysis;
  Scope *frame;
  MethodAssembler a;
  std::vector<oop> literals;
  int32_t height = 0, maxHeight = 0;
  uint32_t currentOffset = 0;
  std::vector<std::pair<uint32_t, uint32_t>> sendOffsets;  // (bytecode offset, source offset)
  std::vector<std::pair<oop, std::vector<std::pair<uint32_t, uint32_t>>>> *frameSends = nullptr;  // every frame's

  FrameCompiler(const CompileEnvironment &e, Analysis &an, Scope *f) : env(e), analysis(an), frame(f) {}

  // The whole frame as a compiled method; the first literals may be given.
  oop compileMethodBody(const MethodNode &method);
  oop compileBlockBody(const Node &block);
  oop finishFrame(const MethodParts &parts);  // the method, its sends recorded

  // Stack bookkeeping.
  void grow(int32_t n = 1);
  void shrink(int32_t n = 1) { height -= n; }
  int32_t positionOf(const Variable *v) const;
  uint32_t depthOf(int32_t position) const;
  void check();
  [[noreturn]] void fail(const std::string &message) const;

  uint32_t literalIndex(oop value);
  void pushLiteral(uint32_t index);
  void pushLiteralObject(oop value) { pushLiteral(literalIndex(value)); }
  void sendSelector(const std::string &selector, uint32_t args, bool toSuper);

  void pushVariableRaw(const Variable *v);  // the holder itself when boxed
  void pushVariable(const Variable *v);
  void storeVariable(const Variable *v);    // keeps the value
  void popIntoVariable(const Variable *v);
  void pushReceiver() { pushVariable(analysis.receiver); }

  void compile(const Node &n);  // leaves exactly one value
  void compileForEffect(const Node &n);  // leaves nothing
  void compileNode(const Node &n);
  void compileLiteral(const LiteralValue &v);
  void compileName(const Node &n);
  void compileAssign(const Node &n, bool forEffect = false);
  void compileSend(const Node &n, bool superCascade);
  void compileCascade(const Node &n);
  void compileClosure(const Node &block);
  void compileReturn(const Node &n);
  void compileBrace(const Node &n);
  void compileInlinedBody(const Node &block);  // leaves the value of its last statement
  void compileInlinedBodyForEffect(const Node &block);  // leaves nothing
  void resetInlinedTemporaries(const Node &block);
  void initializeHolders();

  // Inlined control structures (inlined.cpp).
  void compileInlined(const Node &send);
};

// Literal values as heap objects.
oop literalObject(KernelBuilder &k, const LiteralValue &v);
// Integer literals that fit a SmallInteger, through value.
bool smallIntegerLiteral(const LiteralValue &v, int32_t &value);
LiteralValue integerLiteral(int32_t value);
// The quick-return primitive a method without a primitive of its own can
// carry, or 0; fields are the receiver's field names.
uint32_t quickPrimitiveFor(const MethodNode &method, const std::vector<std::string> &fields);

#endif
