// Tokens of method source. Numbers keep their text; the parser turns them
// into literal values.
#ifndef PLOVEX_TOOLS_COMPILER_LEXER_H
#define PLOVEX_TOOLS_COMPILER_LEXER_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/compiler/source.h"

enum class TokenKind {
  Identifier,    // foo
  Keyword,       // foo:
  Binary,        // + - <= ...; a lone | too
  Number,        // 12, 16rFF, 1.5e3
  Character,     // $a (text is the character)
  String,        // 'it''s' (text is the contents)
  Symbol,        // #foo #foo:bar: #+ #'a b' (text is the name)
  LiteralArray,  // #(
  ByteArray,     // #[
  Assign,        // :=
  Colon, Caret, Period, Semicolon,
  LeftParen, RightParen, LeftBracket, RightBracket, LeftBrace, RightBrace,
  End,
};

struct Token {
  TokenKind kind;
  std::string text;
  uint32_t offset = 0;  // into the source text
  uint32_t length = 0;
};

// Tokens up to and including End, or false with error set.
bool tokenize(const SourceText &source, std::vector<Token> &tokens, CompileError &error);

#endif
