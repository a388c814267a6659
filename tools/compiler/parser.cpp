// Recursive descent over the token list. A syntax error unwinds to
// parseMethod through ParseFailure; nothing escapes this file.
#include "tools/compiler/parser.h"

namespace {

// Builds the syntax tree of one method from its tokens. parseMethod reads the message pattern, the
// temporaries, an optional primitive and then the statements, all through one Parser whose
// position moves forward as tokens are taken. Expressions descend from keyword to binary to unary
// to primary, and the continue methods wrap what has been parsed so far as the receiver of the
// next send. Nodes own their children, and adopt keeps their depth up to date.
struct ParseFailure {
  uint32_t offset;
  std::string message;
};

struct Parser {
  const std::vector<Token> &tokens;
  size_t at = 0;

  // Looking past the end gives the last token, so callers can test any distance ahead without
  // checking bounds.
  const Token &peek(size_t ahead = 0) const {
    size_t i = at + ahead;
    return i < tokens.size() ? tokens[i] : tokens.back();
  }
  // End is never passed, which lets loops test for it repeatedly. The reference points into the
  // token list, so it stays valid while later tokens are taken.
  const Token &take() {
    const Token &t = peek();
    if (t.kind != TokenKind::End) at++;
    return t;
  }
  bool is(TokenKind kind, const char *text = nullptr) const {
    return peek().kind == kind && (text == nullptr || peek().text == text);
  }
  // Reports at the next token. Code that has already taken the offending token throws ParseFailure
  // itself with the saved offset.
  [[noreturn]] void fail(const std::string &message) const { throw ParseFailure{peek().offset, message}; }
  const Token &expect(TokenKind kind, const char *what) {
    if (!is(kind)) fail(std::string(what) + " expected");
    return take();
  }
  bool isBar() const { return is(TokenKind::Binary, "|"); }

  // The three forms are unary, binary and keyword. For at: i put: v the selector becomes at:put:
  // and the arguments are i and v, with offsets kept in step so that arguments[n] was found at
  // argumentOffsets[n].
  void pattern(MethodNode &m) {
    if (is(TokenKind::Identifier)) {
      m.selector = take().text;
    } else if (is(TokenKind::Binary)) {
      m.selector = take().text;
      m.argumentOffsets.push_back(peek().offset);
      m.arguments.push_back(expect(TokenKind::Identifier, "argument name").text);
    } else if (is(TokenKind::Keyword)) {
      while (is(TokenKind::Keyword)) {
        m.selector += take().text;
        m.argumentOffsets.push_back(peek().offset);
        m.arguments.push_back(expect(TokenKind::Identifier, "argument name").text);
      }
    } else {
      fail("message pattern expected");
    }
  }

  // The list is optional: without an opening bar nothing is taken and the names stay as they were.
  // An empty pair of bars is accepted.
  void temporaries(std::vector<std::string> &names, std::vector<uint32_t> &offsets) {
    if (!isBar()) return;
    take();
    while (is(TokenKind::Identifier)) {
      offsets.push_back(peek().offset);
      names.push_back(take().text);
    }
    if (!isBar()) fail("'|' expected after temporaries");
    take();
  }

  // <primitive: 60>  <primitive: 'name' module: 'Module'>  <primitive: 'name'>
  bool primitive(MethodNode &m) {
    // Both tokens are checked before either is taken, so a false answer leaves the position
    // untouched for the statements that follow.
    if (!is(TokenKind::Binary, "<") || peek(1).kind != TokenKind::Keyword || peek(1).text != "primitive:")
      return false;
    take();
    take();
    if (is(TokenKind::Number)) {
      const Token &n = take();
      LiteralValue v;
      // Two bytes at most, so the sum below cannot exceed 65535 before the range check sees it.
      if (!numberLiteral(n.text, false, v) || v.kind != LiteralValue::Integer || v.magnitude.size() > 2)
        throw ParseFailure{n.offset, "primitive number expected"};
      // Most significant byte first: 300 is stored as {44, 1} and comes back as 1 * 256 + 44. The
      // loop adds to what m.primitive already holds, so it has to start at zero.
      for (size_t i = v.magnitude.size(); i-- > 0;) m.primitive = m.primitive * 256 + v.magnitude[i];
      if (m.primitive == 0 || m.primitive > 2047) throw ParseFailure{n.offset, "primitive number out of range"};
    } else if (is(TokenKind::String)) {
      m.externalCall = true;
      // Named primitives share this one number; the name and module go into a record that
      // compileMethod adds to the literals.
      m.primitive = 117;
      m.externalFunction = take().text;
      if (is(TokenKind::Keyword, "module:")) {
        take();
        m.hasModule = true;
        m.externalModule = expect(TokenKind::String, "module name string").text;
      }
    } else {
      fail("primitive number or name expected");
    }
    if (!is(TokenKind::Binary, ">")) fail("'>' expected to close the primitive");
    take();
    return true;
  }

  // Stops in front of the closer and leaves it for the caller to take. Stray periods are skipped,
  // so empty statements are allowed. Inside a block a missing bracket cannot loop forever, because
  // expression fails on End.
  void statements(std::vector<NodePtr> &out, TokenKind closer) {
    while (!is(closer)) {
      if (is(TokenKind::Period)) {
        take();
        continue;
      }
      if (is(TokenKind::Caret)) {
        uint32_t start = take().offset;
        auto ret = std::make_unique<Node>(Node::Return, start);
        addArgument(*ret, expression());
        out.push_back(std::move(ret));
        while (is(TokenKind::Period)) take();
        // A return must be last: after ^x, periods may follow but no further statement.
        if (!is(closer)) fail("nothing may follow a return in the same sequence");
        return;
      }
      out.push_back(expression());
      if (out.back()->depth > MaxDepth) fail("expression nested too deeply");
      if (!is(TokenKind::Period) && !is(closer)) fail("'.' or end of statements expected");
    }
  }

  // Assignment associates to the right by recursion, so a := b := 3 stores into b first. A cascade
  // after := is read by the inner call and belongs to the assigned value.
  NodePtr expression() {
    Nested guard(*this);
    if (is(TokenKind::Identifier) && peek(1).kind == TokenKind::Assign) {
      const Token &name = take();
      take();
      auto assign = std::make_unique<Node>(Node::Assign, name.offset);
      assign->name = name.text;
      addArgument(*assign, expression());
      return assign;
    }
    NodePtr first = keywordExpression();
    if (!is(TokenKind::Semicolon)) return first;
    if (first->kind != Node::Send) fail("a cascade needs a message before ';'");
    auto cascade = std::make_unique<Node>(Node::Cascade, first->offset);
    // In a foo; bar both messages go to a, so the receiver moves out of the first send into the
    // cascade. adopt has to see it before the move empties the pointer.
    adopt(*cascade, first->receiver);
    cascade->receiver = std::move(first->receiver);
    // The super mark goes with the receiver: the cascade holds it and the first message, now
    // without a receiver, drops it.
    cascade->superSend = first->superSend;
    first->superSend = false;
    cascade->messages.push_back(std::move(first));
    while (is(TokenKind::Semicolon)) {
      take();
      cascade->messages.push_back(cascadeMessage());
    }
    // Done once the list is complete, so the cascade's depth covers its deepest message.
    for (NodePtr &m : cascade->messages) adopt(*cascade, m);
    return cascade;
  }

  // Starts with a send that has no receiver, since the cascade supplies it. For ; foo bar the
  // result is bar sent to a receiverless foo; for ; at: 1 put: 2 it is a single send with two
  // arguments.
  NodePtr cascadeMessage() {
    auto send = std::make_unique<Node>(Node::Send, peek().offset);
    if (is(TokenKind::Identifier)) {
      send->selector = take().text;
      NodePtr result = continueUnary(std::move(send));
      return continueKeyword(continueBinary(std::move(result)));
    }
    if (is(TokenKind::Binary)) {
      send->selector = take().text;
      addArgument(*send, unaryExpression());
      return continueKeyword(continueBinary(std::move(send)));
    }
    if (is(TokenKind::Keyword)) {
      while (is(TokenKind::Keyword)) {
        send->selector += take().text;
        addArgument(*send, binaryExpression());
      }
      return send;
    }
    fail("message expected after ';'");
  }

  // The cascade part's own chain keeps its first message as the innermost
  // receiverless send; following messages go to its result.
  NodePtr continueUnary(NodePtr node) {
    while (is(TokenKind::Identifier)) node = send(std::move(node), take());
    return node;
  }
  NodePtr continueBinary(NodePtr node) {
    // Binary operators have no precedence among themselves and group to the left: 3 + 4 * 2 is (3
    // + 4) * 2, which is 14.
    while (is(TokenKind::Binary)) {
      const Token &op = take();
      NodePtr s = send(std::move(node), op);
      addArgument(*s, unaryExpression());
      node = std::move(s);
    }
    return node;
  }
  NodePtr continueKeyword(NodePtr node) {
    if (!is(TokenKind::Keyword)) return node;
    // The offset is that of the receiver expression, unlike send, which uses the selector's own.
    auto s = std::make_unique<Node>(Node::Send, node->offset);
    s->superSend = node && node->kind == Node::VariableRef && node->name == "super";
    adopt(*s, node);
    s->receiver = std::move(node);
    while (is(TokenKind::Keyword)) {
      // All keywords in a row form one selector, so a nested keyword message needs parentheses.
      // Arguments are read at the binary level for the same reason.
      s->selector += take().text;
      addArgument(*s, binaryExpression());
    }
    return s;
  }

  NodePtr send(NodePtr receiver, const Token &selector) {
    auto s = std::make_unique<Node>(Node::Send, selector.offset);
    // The mark covers the send made directly to super: in super foo bar, foo carries it, while bar
    // has a send as its receiver and does not.
    s->superSend = receiver && receiver->kind == Node::VariableRef && receiver->name == "super";
    if (receiver) adopt(*s, receiver);
    s->receiver = std::move(receiver);
    s->selector = selector.text;
    return s;
  }

  NodePtr keywordExpression() { return continueKeyword(binaryExpression()); }
  NodePtr binaryExpression() { return continueBinary(unaryExpression()); }
  NodePtr unaryExpression() { return continueUnary(primary()); }

  // Parentheses, blocks and braces nest by recursion here and in every
  // later pass; a bound keeps hostile input from exhausting the stack.
  static constexpr int MaxNesting = 256;
  int nesting = 0;
  // Counts a level for as long as it is in scope. expression and primary both hold one, so a pair
  // of parentheses costs two levels and 127 pairs around a name still fit in 256. When the
  // constructor fails its destructor does not run and the count stays one high, which does not
  // matter because the failure ends the parse.
  struct Nested {
    Parser &p;
    explicit Nested(Parser &parser) : p(parser) {
      if (++p.nesting > MaxNesting) p.fail("expression nested too deeply");
    }
    ~Nested() { p.nesting--; }
  };

  // Every later pass recurses over the tree, so its depth is bounded too.
  static constexpr uint32_t MaxDepth = 400;
  // Call this before moving the child into its parent, as it reads through the pointer. A long
  // chain such as x a b c grows the tree by one level per message without nesting the parser, so
  // the nesting count alone would miss it.
  NodePtr &adopt(Node &parent, NodePtr &child) {
    if (child->depth + 1 > parent.depth) parent.depth = child->depth + 1;
    if (parent.depth > MaxDepth) throw ParseFailure{child->offset, "expression nested too deeply"};
    return child;
  }
  void addArgument(Node &parent, NodePtr child) {
    adopt(parent, child);
    parent.arguments.push_back(std::move(child));
  }

  NodePtr primary() {
    Nested guard(*this);
    const Token &t = peek();
    switch (t.kind) {
      case TokenKind::Identifier: {
        take();
        auto ref = std::make_unique<Node>(Node::VariableRef, t.offset);
        ref->name = t.text;
        return ref;
      }
      case TokenKind::LeftParen: {
        take();
        // Parentheses leave no node of their own; the inner expression is returned as it is.
        NodePtr inner = expression();
        expect(TokenKind::RightParen, "')'");
        return inner;
      }
      case TokenKind::LeftBracket: return block();
      case TokenKind::Binary:
        // A minus starts a literal when the number touches it: -5 is a number here, while - 5
        // fails. After an operand continueBinary takes the minus first, so 3 -4 is a subtraction.
        if (t.text == "-" && peek(1).kind == TokenKind::Number && peek(1).offset == t.offset + 1) break;
        fail("expression expected");
      case TokenKind::LeftBrace: {
        // Elements are whole expressions separated by periods. An empty {} and a period after the
        // last element are both accepted.
        auto brace = std::make_unique<Node>(Node::Brace, take().offset);
        while (!is(TokenKind::RightBrace)) {
          NodePtr element = expression();
          adopt(*brace, element);
          brace->statements.push_back(std::move(element));
          if (is(TokenKind::Period)) {
            take();
          } else if (!is(TokenKind::RightBrace)) {
            fail("'.' or '}' expected in the brace array");
          }
        }
        take();
        return brace;
      }
      case TokenKind::Number:
      case TokenKind::Character:
      case TokenKind::String:
      case TokenKind::Symbol:
      case TokenKind::LiteralArray:
      case TokenKind::ByteArray: break;
      default: fail("expression expected");
    }
    auto lit = std::make_unique<Node>(Node::Literal, t.offset);
    lit->literal = literal(false);
    return lit;
  }

  LiteralValue number(bool negative) {
    const Token &n = take();
    LiteralValue v;
    if (!numberLiteral(n.text, negative, v)) throw ParseFailure{n.offset, "malformed number"};
    return v;
  }

  // A literal; inside a literal array bare words are symbols and nested
  // parentheses are arrays.
  LiteralValue literal(bool inArray) {
    const Token &t = peek();
    LiteralValue v;
    switch (t.kind) {
      case TokenKind::Number: return number(false);
      case TokenKind::Binary:
        if (t.text == "-" && peek(1).kind == TokenKind::Number && peek(1).offset == t.offset + 1) {
          take();
          return number(true);
        }
        if (!inArray) fail("literal expected");
        // Inside an array an operator stands for its own symbol, as in #(+ *).
        v.kind = LiteralValue::Symbol;
        v.text = take().text;
        return v;
      case TokenKind::Character:
        v.kind = LiteralValue::Character;
        v.text = take().text;
        return v;
      case TokenKind::String:
        v.kind = LiteralValue::String;
        v.text = take().text;
        return v;
      case TokenKind::Symbol:
        v.kind = LiteralValue::Symbol;
        v.text = take().text;
        return v;
      case TokenKind::LiteralArray: take(); return arrayLiteral();
      case TokenKind::ByteArray: take(); return byteArrayLiteral();
      case TokenKind::LeftParen:
        if (!inArray) break;
        take();
        return arrayLiteral();
      case TokenKind::LeftBracket:
        if (!inArray) break;
        take();
        return byteArrayLiteral();
      case TokenKind::Identifier: {
        if (!inArray) break;
        take();
        static const struct {
          const char *name;
          LiteralValue::Kind kind;
        } constants[] = {{"nil", LiteralValue::Nil}, {"true", LiteralValue::True}, {"false", LiteralValue::False}};
        // These three words are constants inside an array. Outside one they reach primary as plain
        // names and become variable references.
        for (const auto &c : constants)
          if (t.text == c.name) {
            v.kind = c.kind;
            return v;
          }
        v.kind = LiteralValue::Symbol;
        v.text = t.text;
        return v;
      }
      case TokenKind::Keyword: {
        if (!inArray) break;
        // foo:bar: written without spaces is one symbol.
        v.kind = LiteralValue::Symbol;
        uint32_t end = t.offset;
        // Keywords join when the next starts exactly where the last ended. With at: at offset 2
        // and length 3, a put: at offset 5 joins to at:put:, while one at offset 6 starts a new
        // symbol.
        while (is(TokenKind::Keyword) && peek().offset == end) {
          end = peek().offset + peek().length;
          v.text += take().text;
        }
        return v;
      }
      default: break;
    }
    fail("literal expected");
  }

  // The caller has taken the opening token. The guard bounds nested arrays, which recurse through
  // literal without passing expression.
  LiteralValue arrayLiteral() {
    Nested guard(*this);
    LiteralValue v;
    v.kind = LiteralValue::Array;
    while (!is(TokenKind::RightParen)) {
      if (is(TokenKind::End)) fail("')' expected to close the literal array");
      v.elements.push_back(literal(true));
    }
    take();
    return v;
  }

  LiteralValue byteArrayLiteral() {
    LiteralValue v;
    v.kind = LiteralValue::ByteArray;
    while (!is(TokenKind::RightBracket)) {
      if (!is(TokenKind::Number)) fail("byte value or ']' expected");
      uint32_t offset = peek().offset;
      LiteralValue n = number(false);
      if (n.kind != LiteralValue::Integer || n.magnitude.size() > 1)
        throw ParseFailure{offset, "byte array elements must be 0..255"};
      // Zero has an empty magnitude, so its byte has to be supplied here.
      v.bytes.push_back(n.magnitude.empty() ? 0 : n.magnitude[0]);
    }
    take();
    return v;
  }

  // The bar after the arguments may be missing only when the block ends there, as in [:x].
  // Temporaries have their own pair of bars after it.
  NodePtr block() {
    auto b = std::make_unique<Node>(Node::Block, take().offset);
    while (is(TokenKind::Colon)) {
      take();
      b->argumentOffsets.push_back(peek().offset);
      b->blockArguments.push_back(expect(TokenKind::Identifier, "block argument name").text);
    }
    if (!b->blockArguments.empty()) {
      if (isBar()) {
        take();
      } else if (!is(TokenKind::RightBracket)) {
        fail("'|' expected after block arguments");
      }
    }
    temporaries(b->blockTemporaries, b->temporaryOffsets);
    statements(b->statements, TokenKind::RightBracket);
    for (NodePtr &st : b->statements) adopt(*b, st);
    take();
    return b;
  }
};

}  // namespace

// Fills method in place, so after a false answer it may be partly filled and should not be used.
bool parseMethod(const SourceText &source, MethodNode &method, CompileError &error) {
  std::vector<Token> tokens;
  if (!tokenize(source, tokens, error)) return false;
  Parser p{tokens};
  try {
    p.pattern(method);
    p.temporaries(method.temporaries, method.temporaryOffsets);
    // Temporaries may stand before or after the primitive. The second place is tried only when the
    // first gave no names.
    if (p.primitive(method) && method.temporaries.empty())
      p.temporaries(method.temporaries, method.temporaryOffsets);
    // The body is a Block node like any other, closed by End instead of a bracket.
    method.body = std::make_unique<Node>(Node::Block, p.peek().offset);
    p.statements(method.body->statements, TokenKind::End);
  } catch (const ParseFailure &failure) {
    error = {source.fileName, positionAt(source, failure.offset), failure.message};
    return false;
  }
  return true;
}
