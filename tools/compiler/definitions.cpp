/*
 * Writes source text and class shapes into the heap image: one function stores a method's text as
 * a string in a field of the method itself, the other collects a row for each class and binds the
 * finished array to a global.
 */
#include "tools/compiler/definitions.h"

#include "interpreter/frames.h"

// Field 2, between the bytecodes and the first literal, is unused by the engine.
constexpr uint32_t MethodSourceField = MethodFirstLiteral - 1;

void keepMethodSource(ImageProgram &program, oop method, const SourceText &source) {
  program.k.heap.setField(method, MethodSourceField, program.k.string(source.text));
}

void keepClassDefinitions(ImageProgram &program) {
  // Returns before allocating anything when the global is not declared.
  if (!program.globals.count("ClassDefinitions")) return;
  KernelBuilder &k = program.k;
  std::vector<oop> rows;
  for (const auto &entry : program.classes) {
    const ClassInfo &info = entry.second;
    std::vector<oop> names, variables;
    for (const std::string &name : info.instanceVariables) names.push_back(k.string(name));
    for (const auto &variable : info.classVariables) variables.push_back(variable.second);
    rows.push_back(k.array({info.cls, k.array(names), k.array(variables)}));
  }
  program.setGlobal("ClassDefinitions", k.array(rows));
}
