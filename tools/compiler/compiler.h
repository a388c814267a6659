// Compiles one method's source for a class of a kernel heap under
// construction. The environment answers the names the method may use
// beyond its own variables.
#ifndef PLOVEX_TOOLS_COMPILER_COMPILER_H
#define PLOVEX_TOOLS_COMPILER_COMPILER_H

#include <functional>
#include <string>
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

struct CompiledMethodResult {
  std::string selector;
  oop method = 0;
};

bool compileMethod(const SourceText &source, const CompileEnvironment &environment, CompiledMethodResult &result,
                   CompileError &error);

#endif
