// A hand-written scanner: one function per token family.
#include "tools/compiler/lexer.h"

#include <cctype>
#include <cstring>

namespace {

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
// strchr also matches the terminating zero of its string, so the zero test is needed: without it,
// the end of input would count as an operator character and the loops in hash and punctuation
// would never stop.
bool isBinaryChar(char c) { return c != 0 && std::strchr("~!@%&*-+=\\?/<>,|", c) != nullptr; }

// The cursor, at, is the next unread character and only moves forward. Methods that can fail
// record the error and return false, which callers pass straight up.
struct Scanner {
  const SourceText &source;
  const std::string &s;
  uint32_t at = 0;
  std::vector<Token> &out;
  CompileError &error;

  // Reads as 0 past the end, so callers can look ahead without checking bounds.
  char peek(uint32_t ahead = 0) const { return at + ahead < s.size() ? s[at + ahead] : 0; }

  bool fail(uint32_t offset, const std::string &message) {
    error = {source.fileName, positionAt(source, offset), message};
    return false;
  }
  // The length runs from start to the cursor, so the whole token must be consumed first. It can
  // differ from the text's length: 'it''s' spans 7 characters but yields the 4 of it's.
  void add(TokenKind kind, uint32_t start, std::string text) {
    out.push_back({kind, std::move(text), start, at - start});
  }

  // Loops because spaces and comments can alternate; true means the cursor is at a token or at the
  // end.
  bool skipSpaceAndComments() {
    for (;;) {
      while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) at++;
      if (peek() != '"') return true;
      uint32_t start = at++;
      while (at < s.size() && s[at] != '"') at++;
      if (at >= s.size()) return fail(start, "unterminated comment");
      at++;
    }
  }

  void identifierOrKeyword(uint32_t start) {
    while (isLetter(peek()) || isDigit(peek())) at++;
    // The second test keeps x:=1 from being read as the keyword x: followed by =. Each keyword
    // part is its own token, so at:put: gives two.
    if (peek() == ':' && peek(1) != '=') {
      at++;
      add(TokenKind::Keyword, start, s.substr(start, at - start));
    } else {
      add(TokenKind::Identifier, start, s.substr(start, at - start));
    }
  }

  bool digitsIn(uint32_t radix) {
    uint32_t start = at;
    for (;;) {
      char c = peek();
      // Only capitals count as digits above 9; 99 exceeds every permitted radix and so ends the
      // run.
      int value = isDigit(c) ? c - '0' : (c >= 'A' && c <= 'Z') ? c - 'A' + 10 : 99;
      if (value >= static_cast<int>(radix)) break;
      at++;
    }
    return at > start;
  }

  // 12  16r1F  1.5  2e10  1.5e-3; radix numbers take no fraction here.
  bool number(uint32_t start) {
    digitsIn(10);
    if (peek() == 'r') {
      uint32_t radix = 0;
      // Stopping once the value passes 36 keeps a long digit run from overflowing: 4000r stops at
      // 40 and is rejected.
      for (uint32_t i = start; i < at && radix <= 36; i++) radix = radix * 10 + static_cast<uint32_t>(s[i] - '0');
      if (radix < 2 || radix > 36) return fail(start, "radix must be 2..36");
      at++;
      if (peek() == '-') at++;
      if (!digitsIn(radix)) return fail(at, "digit expected after radix");
    } else {
      // A period counts as a fraction only before a digit, so in "3." it remains a separate Period
      // token.
      if (peek() == '.' && isDigit(peek(1))) {
        at++;
        digitsIn(10);
      }
      // Without a digit after the e, or after its minus, the number ends here and the e starts an
      // identifier.
      if (peek() == 'e' && (isDigit(peek(1)) || (peek(1) == '-' && isDigit(peek(2))))) {
        at += peek(1) == '-' ? 2 : 1;
        digitsIn(10);
      }
    }
    add(TokenKind::Number, start, s.substr(start, at - start));
    return true;
  }

  // The cursor must be on the opening quote; start only places the error. The text is appended to,
  // without its outer quotes.
  bool quoted(uint32_t start, std::string &text) {
    at++;  // the opening quote
    for (;;) {
      if (at >= s.size()) return fail(start, "unterminated string");
      char c = s[at++];
      if (c == '\'') {
        // A quote followed by another stands for one quote in the text; a lone one closes the
        // string.
        if (peek() != '\'') return true;
        at++;
      }
      text += c;
    }
  }

  bool hash(uint32_t start) {
    at++;
    char c = peek();
    if (c == '(') {
      at++;
      add(TokenKind::LiteralArray, start, "#(");
    } else if (c == '[') {
      at++;
      add(TokenKind::ByteArray, start, "#[");
    } else if (c == '\'') {
      std::string text;
      if (!quoted(at, text)) return false;
      add(TokenKind::Symbol, start, text);
    } else if (isLetter(c)) {
      uint32_t nameStart = at;
      while (isLetter(peek()) || isDigit(peek()) || peek() == ':') at++;
      add(TokenKind::Symbol, start, s.substr(nameStart, at - nameStart));
    } else if (isBinaryChar(c)) {
      uint32_t nameStart = at;
      while (isBinaryChar(peek())) at++;
      add(TokenKind::Symbol, start, s.substr(nameStart, at - nameStart));
    } else {
      return fail(start, "symbol expected after #");
    }
    return true;
  }

  bool punctuation(uint32_t start) {
    struct Row {
      char c;
      TokenKind kind;
    };
    static const Row rows[] = {
        {'^', TokenKind::Caret},       {'.', TokenKind::Period},       {';', TokenKind::Semicolon},
        {'(', TokenKind::LeftParen},   {')', TokenKind::RightParen},   {'[', TokenKind::LeftBracket},
        {']', TokenKind::RightBracket}, {'{', TokenKind::LeftBrace},   {'}', TokenKind::RightBrace},
    };
    char c = peek();
    for (const Row &row : rows)
      if (row.c == c) {
        at++;
        add(row.kind, start, std::string(1, c));
        return true;
      }
    if (c == ':') {
      at++;
      if (peek() == '=') {
        at++;
        add(TokenKind::Assign, start, ":=");
      } else {
        add(TokenKind::Colon, start, ":");
      }
      return true;
    }
    // A bar is always a token by itself, so || gives two and a bar also ends a longer operator.
    if (c == '|') {
      at++;
      add(TokenKind::Binary, start, "|");
      return true;
    }
    if (isBinaryChar(c)) {
      // x>-1 is x > -1: a minus only starts an operator.
      at++;
      while (isBinaryChar(peek()) && peek() != '|' && peek() != '-') at++;
      add(TokenKind::Binary, start, s.substr(start, at - start));
      return true;
    }
    return fail(start, std::string("unexpected character '") + c + "'");
  }

  // Expects a cursor on a character that is neither space nor a comment's start, as tokenize
  // ensures.
  bool next() {
    uint32_t start = at;
    char c = peek();
    if (isLetter(c)) {
      identifierOrKeyword(start);
      return true;
    }
    if (isDigit(c)) return number(start);
    if (c == '$') {
      // Whatever follows the $ is taken as it is, even a space or a quote, so this must come
      // before the other quote handling.
      if (at + 1 >= s.size()) return fail(start, "character expected after $");
      at += 2;
      add(TokenKind::Character, start, s.substr(start + 1, 1));
      return true;
    }
    if (c == '\'') {
      std::string text;
      if (!quoted(start, text)) return false;
      add(TokenKind::String, start, text);
      return true;
    }
    if (c == '#') return hash(start);
    return punctuation(start);
  }
};

}  // namespace

bool tokenize(const SourceText &source, std::vector<Token> &tokens, CompileError &error) {
  tokens.clear();
  Scanner scanner{source, source.text, 0, tokens, error};
  for (;;) {
    if (!scanner.skipSpaceAndComments()) return false;
    if (scanner.at >= source.text.size()) break;
    if (!scanner.next()) return false;
  }
  // The closing End token has zero length and sits at the end of the source. After a failure there
  // is none, and the tokens scanned so far stay in the vector.
  tokens.push_back({TokenKind::End, "", scanner.at, 0});
  return true;
}
