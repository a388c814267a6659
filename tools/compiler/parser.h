// Standard method syntax to a syntax tree.
#ifndef PLOVEX_TOOLS_COMPILER_PARSER_H
#define PLOVEX_TOOLS_COMPILER_PARSER_H

#include "tools/compiler/ast.h"
#include "tools/compiler/lexer.h"

bool parseMethod(const SourceText &source, MethodNode &method, CompileError &error);

// A number token's text (12, 16rFF, 1.5e3) as a literal; false when malformed.
bool numberLiteral(const std::string &text, bool negative, LiteralValue &value);

#endif
