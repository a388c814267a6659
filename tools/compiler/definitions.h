// What the image keeps of its own source, for the compiler that runs inside
// it: each method's text, and each class's variable names.
#ifndef PLOVEX_TOOLS_COMPILER_DEFINITIONS_H
#define PLOVEX_TOOLS_COMPILER_DEFINITIONS_H

#include "tools/compiler/program.h"

// The method's source text, in its spare field (after the bytecodes).
void keepMethodSource(ImageProgram &program, oop method, const SourceText &source);

// ClassDefinitions, when the kernel declares it: an Array of {class. Array
// of instance variable names (empty for unnamed kernel fields). Array of
// class variable associations}, one per class.
void keepClassDefinitions(ImageProgram &program);

#endif
