// Compiles one method's source for a class of a kernel heap under
// construction. The environment answers the names the method may use
// beyond its own variables.
#ifndef PLOVEX_TOOLS_COMPILER_COMPILER_H
#define PLOVEX_TOOLS_COMPILER_COMPILER_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/compiler/source.h"
#include "tools/heapwriter/heapwriter.h"

struct CompileEnvironment {
  KernelBuilder *kernel = nullptr;
  oop methodClass = 0;                          // the class or metaclass the method goes into
  std::string methodClassName;                  // as errors name it, "Point" or "Point class"
  std::vector<std::string> instanceVariables;   // field names, field 0 first
  // The Association that holds a class variable or global, or 0 when the
  // name is unknown. Called only for names that are not variables.
  std::function<oop(const std::string &name)> binding;
};

// Where a compiled method (or a block's) came from: the line of each send,
// by the offset of its first bytecode.
struct MethodLines {
  oop method = 0;
  oop home = 0;  // the method a block is part of; the method itself otherwise
  std::vector<std::pair<uint32_t, uint32_t>> sendLines;  // (bytecode offset, line), in bytecode order
};

struct CompiledMethodResult {
  std::string selector;
  oop method = 0;
  uint32_t line = 1;               // of the method's first character
  std::vector<MethodLines> lines;  // the method's and each block's
};

bool compileMethod(const SourceText &source, const CompileEnvironment &environment, CompiledMethodResult &result,
                   CompileError &error);

#endif
