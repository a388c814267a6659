// Literal values as heap objects, and the compileMethod entry point.

#include "tools/compiler/codegen.h"
#include "tools/compiler/parser.h"

// Turns parsed literal values into heap objects and takes one method from source text to a
// compiled method. compileMethod parses, analyzes and generates code in that order and stops at
// the first stage that fails, with error filled in. Integers travel as a sign and a little-endian
// byte magnitude; literalObject tries the small form first and builds a large integer instance
// when the value does not fit. The result also carries the source line of the sends in each
// compiled frame.
bool smallIntegerLiteral(const LiteralValue &v, int32_t &value) {
  if (v.kind != LiteralValue::Integer || v.magnitude.size() > 4) return false;
  uint64_t magnitude = 0;
  for (size_t i = v.magnitude.size(); i-- > 0;) magnitude = magnitude * 256 + v.magnitude[i];
  if (v.negative ? magnitude > (1u << 30) : magnitude > (1u << 30) - 1) return false;
  value = v.negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
  return true;
}

// Zero gives an empty magnitude and 300 gives {44, 1}, the same shape smallIntegerLiteral reads
// back.
LiteralValue integerLiteral(int32_t value) {
  LiteralValue v;
  v.kind = LiteralValue::Integer;
  v.negative = value < 0;
  // Subtracting in unsigned arithmetic keeps the lowest int32_t value defined; negating it as a
  // signed number would overflow.
  uint32_t magnitude = v.negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  for (; magnitude != 0; magnitude >>= 8) v.magnitude.push_back(static_cast<uint8_t>(magnitude & 0xFF));
  return v;
}

oop literalObject(KernelBuilder &k, const LiteralValue &v) {
  int32_t small;
  switch (v.kind) {
    case LiteralValue::Nil: return k.nil;
    case LiteralValue::True: return k.trueObject;
    case LiteralValue::False: return k.falseObject;
    case LiteralValue::Integer: {
      if (smallIntegerLiteral(v, small)) return smallIntFor(small);
      oop cls = v.negative ? k.classes.largeNegativeInteger : k.classes.largePositiveInteger;
      oop large = k.instance(cls, static_cast<uint32_t>(v.magnitude.size()));
      k.heap.setBytes(large, v.magnitude.data(), static_cast<uint32_t>(v.magnitude.size()));
      return large;
    }
    case LiteralValue::Float: return k.floatObject(v.floatValue);
    case LiteralValue::Character: return k.character(static_cast<uint8_t>(v.text[0]));
    case LiteralValue::String: return k.string(v.text);
    case LiteralValue::Symbol: return k.symbol(v.text);
    case LiteralValue::ByteArray: return k.byteArray(v.bytes);
    case LiteralValue::Array: {
      std::vector<oop> elements;
      // Nested arrays recurse, so the inner objects exist before the array that holds them is
      // made.
      for (const LiteralValue &e : v.elements) elements.push_back(literalObject(k, e));
      return k.array(elements);
    }
  }
  return k.nil;
}

namespace {

// {module name or nil, function name, 0, 0}: the external call record.
oop externalCallRecord(KernelBuilder &k, const MethodNode &m) {
  oop module = m.hasModule ? k.string(m.externalModule) : k.nil;
  return k.array({module, k.string(m.externalFunction), smallIntFor(0), smallIntFor(0)});
}

}  // namespace

bool compileMethod(const SourceText &source, const CompileEnvironment &environment, CompiledMethodResult &result,
                   CompileError &error) {
  MethodNode method;
  if (!parseMethod(source, method, error)) return false;
  Analysis analysis;
  if (!analyzeMethod(method, environment.instanceVariables, analysis, source, error)) return false;
  FrameCompiler compiler(environment, analysis, analysis.method);
  std::vector<std::pair<oop, std::vector<std::pair<uint32_t, uint32_t>>>> frameSends;
  compiler.frameSends = &frameSends;
  try {
    // Entered before the body is compiled, so the record comes ahead of the literals the body asks
    // for.
    if (method.externalCall) compiler.literalIndex(externalCallRecord(*environment.kernel, method));
    result.method = compiler.compileMethodBody(method);
  } catch (const CodeFailure &failure) {
    std::string where = environment.methodClassName + ">>" + method.selector + ": ";
    error = {source.fileName, positionAt(source, failure.offset), where + failure.message};
    return false;
  }
  result.selector = method.selector;
  // A chunk may start with blank lines, so the method's line is that of its first non-blank
  // character; an all-blank text falls back to offset 0.
  size_t first = source.text.find_first_not_of(" \t\r\n");
  result.line = positionAt(source, first == std::string::npos ? 0 : static_cast<uint32_t>(first)).line;
  result.lines.clear();
  for (const auto &frame : frameSends) {
    // Every frame's entry also names the whole method, so a position in a nested frame can be
    // traced home.
    MethodLines lines{frame.first, result.method, {}};
    for (const auto &send : frame.second) lines.sendLines.push_back({send.first, positionAt(source, send.second).line});
    result.lines.push_back(lines);
  }
  return true;
}
