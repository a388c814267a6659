// Reading chunk files into classes and pending methods, then compiling and
// installing the methods and laying the start frame.
#include "tools/compiler/program.h"

#include <algorithm>
#include <sstream>

#include "tools/compiler/chunks.h"
#include "tools/compiler/codegen.h"
#include "tools/compiler/definitions.h"
#include "tools/compiler/lexer.h"
#include "tools/compiler/parser.h"

namespace {

struct DefinitionKind {
  const char *keyword;
  enum { Plain, Pointers, Bytes, Words, Weak } kind;
};

const DefinitionKind DefinitionKinds[] = {
    {"subclass:", DefinitionKind::Plain},
    {"variableSubclass:", DefinitionKind::Pointers},
    {"variableByteSubclass:", DefinitionKind::Bytes},
    {"variableWordSubclass:", DefinitionKind::Words},
    {"weakSubclass:", DefinitionKind::Weak},
};

std::vector<std::string> words(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool isIndexablePointers(uint32_t format) {
  return format == FormatIndexable || format == FormatFixedAndIndexable || format == FormatWeak;
}

// The format of a new class: indexable kinds as asked, a plain subclass
// keeps its superclass's indexable part.
bool formatFor(int kind, uint32_t superFormat, uint32_t fixed, uint32_t &format, std::string &problem) {
  switch (kind) {
    case DefinitionKind::Pointers: format = fixed ? FormatFixedAndIndexable : FormatIndexable; return true;
    case DefinitionKind::Weak: format = FormatWeak; return true;
    case DefinitionKind::Bytes: format = FormatBytes; break;
    case DefinitionKind::Words: format = FormatWords; break;
    default:
      if (isIndexablePointers(superFormat)) {
        format = superFormat == FormatWeak ? FormatWeak : fixed ? FormatFixedAndIndexable : FormatIndexable;
      } else if (superFormat == FormatWords || isByteFormat(superFormat)) {
        format = superFormat == FormatWords ? FormatWords : FormatBytes;
      } else {
        format = fixed ? FormatFixed : FormatEmpty;
      }
      if (!isPointerFormat(format) && fixed) {
        problem = "a byte or word class cannot have instance variables";
        return false;
      }
      return true;
  }
  if (fixed) {
    problem = "a byte or word class cannot have instance variables";
    return false;
  }
  return true;
}

struct FileReader {
  ImageProgram &p;
  std::vector<Token> tokens;

  void error(const SourceText &chunk, uint32_t offset, const std::string &message) {
    p.errors.push_back({chunk.fileName, positionAt(chunk, offset), message});
  }

  bool isKeyword(size_t i, const char *text) const {
    return i < tokens.size() && tokens[i].kind == TokenKind::Keyword && tokens[i].text == text;
  }

  // Keyword: 'string' pairs after the class name.
  bool options(const SourceText &chunk, size_t from, std::map<std::string, std::string> &out) {
    for (size_t i = from; tokens[i].kind != TokenKind::End; i += 2) {
      if (tokens[i].kind != TokenKind::Keyword || tokens[i + 1].kind != TokenKind::String) {
        error(chunk, tokens[i].offset, "keyword and string expected in the class definition");
        return false;
      }
      out[tokens[i].text] = tokens[i + 1].text;
    }
    return true;
  }

  void defineClass(const SourceText &chunk, const DefinitionKind &kind) {
    const Token &superToken = tokens[0];
    const Token &nameToken = tokens[2];
    if (nameToken.kind != TokenKind::Symbol) return error(chunk, nameToken.offset, "class name symbol expected");
    std::map<std::string, std::string> opts;
    if (!options(chunk, 3, opts)) return;
    ClassInfo *superInfo = nullptr;
    if (superToken.text != "nil") {
      superInfo = p.classInfo(superToken.text);
      if (!superInfo) return error(chunk, superToken.offset, "unknown superclass '" + superToken.text + "'");
    }
    const std::string &name = nameToken.text;
    std::vector<std::string> ivars = words(opts["instanceVariableNames:"]);
    ClassInfo *existing = p.classInfo(name);
    if (existing && p.k.classNamed(name) == 0)
      return error(chunk, nameToken.offset, "class '" + name + "' is defined twice");
    if (existing) {
      // A kernel class keeps its layout; its fields may be given names.
      size_t inherited = existing->superclass ? existing->superclass->instanceVariables.size() : 0;
      size_t own = existing->instanceVariables.size() - inherited;
      if (!ivars.empty() && ivars.size() != own)
        return error(chunk, nameToken.offset,
                     "kernel class '" + name + "' has " + std::to_string(own) + " instance variables of its own");
      for (size_t i = 0; i < ivars.size(); i++) existing->instanceVariables[inherited + i] = ivars[i];
    } else {
      std::vector<std::string> all = superInfo ? superInfo->instanceVariables : std::vector<std::string>{};
      for (const std::string &v : ivars) {
        for (const std::string &old : all)
          if (old == v) return error(chunk, nameToken.offset, "instance variable '" + v + "' is already defined");
        all.push_back(v);
      }
      uint32_t superFormat = superInfo ? layoutFormat(p.k.heap.field(superInfo->cls, ClassLayout) & ~1u) : 0;
      uint32_t format;
      std::string problem;
      if (!formatFor(kind.kind, superFormat, static_cast<uint32_t>(all.size()), format, problem))
        return error(chunk, nameToken.offset, problem);
      if (all.size() > 254) return error(chunk, nameToken.offset, "too many instance variables");
      ClassInfo info;
      info.name = name;
      info.superclass = superInfo;
      info.instanceVariables = all;
      info.cls = p.k.makeClass(name, superInfo ? superInfo->cls : p.k.nil, format, static_cast<uint32_t>(all.size()));
      p.classes[name] = info;
      p.definitionOrder.push_back(name);
      existing = &p.classes[name];
    }
    for (const std::string &v : words(opts["classVariableNames:"]))
      if (!existing->classVariables.count(v))
        existing->classVariables[v] = p.k.association(p.k.symbol(v), p.k.nil);
  }

  // Smalltalk at: #Name put: nil (or a literal).
  void declareGlobal(const SourceText &chunk) {
    if (tokens.size() < 6 || tokens[2].kind != TokenKind::Symbol || !isKeyword(3, "put:") ||
        tokens[5].kind != TokenKind::End)
      return error(chunk, tokens[0].offset, "expected Smalltalk at: #Name put: literal");
    const Token &v = tokens[4];
    oop value = p.k.nil;
    LiteralValue lit;
    if (v.kind == TokenKind::Number && numberLiteral(v.text, false, lit))
      value = literalObject(p.k, lit);
    else if (v.kind == TokenKind::String)
      value = p.k.string(v.text);
    else if (v.kind == TokenKind::Symbol)
      value = p.k.symbol(v.text);
    else if (v.kind == TokenKind::Identifier && (v.text == "true" || v.text == "false"))
      value = v.text == "true" ? p.k.trueObject : p.k.falseObject;
    else if (!(v.kind == TokenKind::Identifier && v.text == "nil"))
      return error(chunk, v.offset, "the initial value of a global must be a literal");
    const std::string &name = tokens[2].text;
    auto found = p.globals.find(name);
    if (found != p.globals.end())
      p.k.heap.setField(found->second, 1, value);
    else
      p.globals[name] = p.k.association(p.k.symbol(name), value);
  }

  // Answers true when the chunk opens a method category.
  bool chunk(const SourceText &chunk, std::string &className, bool &classSide) {
    CompileError lexError;
    if (!tokenize(chunk, tokens, lexError)) {
      p.errors.push_back(lexError);
      return false;
    }
    if (tokens[0].kind == TokenKind::End) return false;  // only comments
    if (tokens[0].kind == TokenKind::Identifier) {
      size_t at = 1;
      classSide = tokens[1].kind == TokenKind::Identifier && tokens[1].text == "class";
      if (classSide) at = 2;
      if (classSide && isKeyword(2, "instanceVariableNames:") && tokens[3].kind == TokenKind::String) {
        // Classes have a fixed shape here: class-side variables would need
        // larger class objects. Class variables serve instead.
        if (!words(tokens[3].text).empty())
          error(chunk, tokens[3].offset, "class-side instance variables are not supported; use class variables");
        else if (!p.classInfo(tokens[0].text))
          error(chunk, tokens[0].offset, "unknown class '" + tokens[0].text + "'");
        return false;
      }
      if (isKeyword(at, "methodsFor:")) {
        className = tokens[0].text;
        if (!p.classInfo(className)) {
          error(chunk, tokens[0].offset, "unknown class '" + className + "'");
          className.clear();
        }
        return true;
      }
      if (tokens[0].text == "Smalltalk" && isKeyword(1, "at:")) {
        declareGlobal(chunk);
        return false;
      }
      for (const DefinitionKind &kind : DefinitionKinds)
        if (isKeyword(1, kind.keyword)) {
          defineClass(chunk, kind);
          return false;
        }
    }
    error(chunk, tokens[0].offset, "expected a class definition, a methodsFor: category or a global declaration");
    return false;
  }
};

}  // namespace

ImageProgram::ImageProgram() {
  // The kernel's classes, with unnamed fields.
  const char *kernelNames[] = {
      "ProtoObject", "Object", "Behavior", "Class", "Metaclass", "UndefinedObject", "Boolean", "True", "False",
      "Magnitude", "Character", "Number", "Integer", "SmallInteger", "LargePositiveInteger",
      "LargeNegativeInteger", "Float", "Collection", "ArrayedCollection", "Array", "String", "Symbol",
      "ByteArray", "Bitmap", "Point", "Message", "CompiledMethod", "MethodDictionary", "Association", "Link",
      "Process", "LinkedList", "Semaphore", "ProcessorScheduler", "BlockClosure", "ContextHandle", "StackChunk",
      "Holder"};
  for (const char *name : kernelNames) {
    ClassInfo info;
    info.name = name;
    info.cls = k.classNamed(name);
    oop superclass = k.heap.field(info.cls, ClassSuperclass);
    if (superclass != k.nil) info.superclass = &classes[symbolText(k.heap.field(superclass, ClassNameField))];
    uint32_t layout = k.heap.field(info.cls, ClassLayout) & ~1u;
    uint32_t fixed = isPointerFormat(layoutFormat(layout)) ? layoutFixedFields(layout) : 0;
    info.instanceVariables.assign(fixed, "");
    if (info.superclass)
      for (size_t i = 0; i < info.superclass->instanceVariables.size() && i < fixed; i++)
        info.instanceVariables[i] = info.superclass->instanceVariables[i];
    classes[name] = info;
  }
  globals["Processor"] = k.schedulerAssociation;
  globals["Smalltalk"] = k.association(k.symbol("Smalltalk"), k.nil);
}

std::string ImageProgram::symbolText(oop symbol) const {
  std::string text;
  for (uint32_t i = 0; i < k.heap.byteCount(symbol); i++) text += static_cast<char>(k.heap.byteAt(symbol, i));
  return text;
}

ClassInfo *ImageProgram::classInfo(const std::string &name) {
  auto found = classes.find(name);
  return found == classes.end() ? nullptr : &found->second;
}

oop ImageProgram::binding(const ClassInfo &info, const std::string &name) {
  for (const ClassInfo *c = &info; c; c = c->superclass) {
    auto found = c->classVariables.find(name);
    if (found != c->classVariables.end()) return found->second;
  }
  auto global = globals.find(name);
  if (global != globals.end()) return global->second;
  if (ClassInfo *cls = classInfo(name)) return globals[name] = k.association(k.symbol(name), cls->cls);
  return 0;
}

void ImageProgram::addFile(const std::string &fileName, const std::string &text) {
  FileReader reader{*this, {}};
  std::string className;
  bool classSide = false, inCategory = false;
  for (const SourceText &chunk : splitChunks(fileName, text)) {
    if (inCategory) {
      if (isBlankChunk(chunk)) {
        inCategory = false;
      } else if (!className.empty()) {
        pending.push_back({chunk, className, classSide});
      }
      continue;
    }
    if (isBlankChunk(chunk)) continue;
    inCategory = reader.chunk(chunk, className, classSide);
  }
}

oop ImageProgram::compilePending(const PendingMethod &m) {
  ClassInfo *info = classInfo(m.className);
  if (!info) {
    errors.push_back({m.source.fileName, {}, "unknown class '" + m.className + "'"});
    return 0;
  }
  CompileEnvironment env;
  env.kernel = &k;
  env.methodClass = m.classSide ? k.heap.classWordOf(info->cls) : info->cls;
  env.methodClassName = m.className + (m.classSide ? " class" : "");
  if (!m.classSide) env.instanceVariables = info->instanceVariables;
  env.binding = [this, info](const std::string &name) { return binding(*info, name); };
  CompiledMethodResult result;
  CompileError error;
  if (!compileMethod(m.source, env, result, error)) {
    errors.push_back(error);
    return 0;
  }
  (m.classSide ? info->classMethods : info->methods).push_back({k.symbol(result.selector), result.method});
  keepMethodSource(*this, result.method, m.source);
  for (const MethodLines &lines : result.lines) sources.push_back({m.source.fileName, result.line, lines});
  return result.method;
}

oop ImageProgram::compileOne(const std::string &className, bool classSide, const std::string &source) {
  return compilePending({sourceFromString(className + (classSide ? " class" : ""), source), className, classSide});
}

bool ImageProgram::finish() {
  for (const PendingMethod &m : pending) compilePending(m);
  pending.clear();
  if (!errors.empty()) return false;
  for (auto &entry : classes) {
    ClassInfo &info = entry.second;
    if (!info.methods.empty()) k.installMethods(info.cls, info.methods);
    if (!info.classMethods.empty()) k.installMethods(k.heap.classWordOf(info.cls), info.classMethods);
  }
  if (!setMainClass()) return false;
  setStartUpClasses();
  setMethodPositions();
  keepClassDefinitions(*this);
  std::vector<oop> all;
  for (const auto &g : globals) all.push_back(g.second);
  k.heap.setField(globals["Smalltalk"], 1, systemDictionary(k.array(all)));
  if (!layStartFrame) return true;
  ClassInfo *start = classInfo(startClass);
  oop startMethod = 0;
  if (start)
    for (const auto &m : start->classMethods)
      if (m.first == k.symbol(startSelector)) startMethod = m.second;
  if (!startMethod) {
    errors.push_back({"", {0, 0}, "no start method: define " + startClass + " class>>" + startSelector});
    return false;
  }
  k.startProcessIn(start->cls, startMethod);
  return true;
}

void ImageProgram::setGlobal(const std::string &name, oop value) {
  auto found = globals.find(name);
  if (found != globals.end())
    k.heap.setField(found->second, 1, value);
  else
    globals[name] = k.association(k.symbol(name), value);
}

bool ImageProgram::respondsOnClassSide(const ClassInfo &info, const std::string &selector) {
  oop symbol = k.symbol(selector);
  for (const ClassInfo *c = &info; c; c = c->superclass)
    for (const auto &m : c->classMethods)
      if (m.first == symbol) return true;
  return false;
}

bool ImageProgram::setMainClass() {
  if (mainClass.empty()) return true;
  ClassInfo *info = classInfo(mainClass);
  if (!info || !respondsOnClassSide(*info, "main")) {
    errors.push_back({"", {0, 0}, "no main method: define " + mainClass + " class>>main"});
    return false;
  }
  setGlobal("MainClass", info->cls);
  return true;
}

// Each class that defines its own class-side initialize, in definition order.
void ImageProgram::setStartUpClasses() {
  std::vector<oop> startUp;
  oop initialize = k.symbol("initialize");
  for (const std::string &name : definitionOrder) {
    const ClassInfo &info = classes[name];
    for (const auto &m : info.classMethods)
      if (m.first == initialize) {
        startUp.push_back(info.cls);
        break;
      }
  }
  if (!startUp.empty() || globals.count("StartUpClasses")) setGlobal("StartUpClasses", k.array(startUp));
}

namespace {

// The line table of a method: (bytecode offset step, line - first line)
// byte pairs, a step over 255 spread over several pairs.
std::vector<uint8_t> lineTable(const MethodSource &source) {
  std::vector<uint8_t> table;
  uint32_t pc = 0;
  uint8_t line = 0;
  for (const auto &send : source.lines.sendLines) {
    if (send.first < pc) continue;  // sends are in bytecode order; this guards the steps
    for (; send.first - pc > 255; pc += 255) table.insert(table.end(), {255, line});
    line = static_cast<uint8_t>(std::min<uint32_t>(send.second - std::min(send.second, source.line), 255));
    table.insert(table.end(), {static_cast<uint8_t>(send.first - pc), line});
    pc = send.first;
  }
  return table;
}

}  // namespace

// MethodPositions, when the kernel declares it: an Array of the methods and
// an Array of their positions, {file name. first line. line table. home method}.
void ImageProgram::setMethodPositions() {
  if (!globals.count("MethodPositions")) return;
  std::map<std::string, oop> fileNames;
  std::vector<oop> methods, positions;
  for (const MethodSource &source : sources) {
    oop &fileName = fileNames[source.fileName];
    if (!fileName) fileName = k.string(source.fileName);
    methods.push_back(source.lines.method);
    positions.push_back(k.array({fileName, smallIntFor(static_cast<int32_t>(source.line)),
                                  k.byteArray(lineTable(source)), source.lines.home}));
  }
  setGlobal("MethodPositions", k.array({k.array(methods), k.array(positions)}));
}

// Smalltalk: a SystemDictionary over the associations when the kernel has
// one, else the Array of them.
oop ImageProgram::systemDictionary(oop associations) {
  ClassInfo *info = classInfo("SystemDictionary");
  if (!info || info->instanceVariables.empty()) return associations;
  oop dictionary = k.instance(info->cls);
  k.heap.setField(dictionary, 0, associations);
  return dictionary;
}
