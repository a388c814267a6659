// The syntax tree of a method. Nodes own their children; the analysis and
// the code generator annotate blocks and variables in place.
#ifndef PLOVEX_TOOLS_COMPILER_AST_H
#define PLOVEX_TOOLS_COMPILER_AST_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A literal as written, before it becomes a heap object.
struct LiteralValue {
  enum Kind { Nil, True, False, Integer, Float, Character, String, Symbol, Array, ByteArray } kind = Nil;
  bool negative = false;            // Integer
  std::vector<uint8_t> magnitude;   // Integer: little-endian, no leading zero bytes (empty = 0)
  double floatValue = 0;
  std::string text;                 // Character (one byte), String, Symbol
  std::vector<LiteralValue> elements;  // Array
  std::vector<uint8_t> bytes;          // ByteArray
};

struct Scope;
struct Variable;

struct Node {
  enum Kind { Literal, VariableRef, Assign, Send, Cascade, Block, Return, Brace } kind;
  uint32_t offset = 0;  // where the node starts in the source
  uint32_t depth = 1;   // of the subtree; the parser bounds it

  LiteralValue literal;                         // Literal
  std::string name;                             // VariableRef, Assign (the target)
  Variable *variable = nullptr;                 // VariableRef, Assign: resolved, or null for a field/global
  std::unique_ptr<Node> receiver;               // Send, Cascade
  std::string selector;                         // Send
  std::vector<std::unique_ptr<Node>> arguments; // Send; Assign and Return keep their value at 0
  std::vector<std::unique_ptr<Node>> messages;  // Cascade: Sends whose receiver is empty
  bool superSend = false;                       // Send to super
  Variable *hidden = nullptr;                   // inlined loops: a counter or limit temporary

  // Block
  std::vector<std::string> blockArguments, blockTemporaries;
  std::vector<uint32_t> argumentOffsets, temporaryOffsets;
  std::vector<std::unique_ptr<Node>> statements;  // Block; Brace: the elements
  bool inlined = false;
  Scope *scope = nullptr;

  explicit Node(Kind k, uint32_t at) : kind(k), offset(at) {}
  Node *value() const { return arguments.empty() ? nullptr : arguments[0].get(); }
};

using NodePtr = std::unique_ptr<Node>;

struct MethodNode {
  std::string selector;
  std::vector<std::string> arguments;
  std::vector<uint32_t> argumentOffsets;
  std::vector<std::string> temporaries;
  std::vector<uint32_t> temporaryOffsets;
  uint32_t primitive = 0;
  bool externalCall = false;       // <primitive: 'name' module: 'Module'>
  std::string externalFunction, externalModule;
  bool hasModule = false;
  NodePtr body;                    // a Block holding the statements; never inlined
};

#endif
