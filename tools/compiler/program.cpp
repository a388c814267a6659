// Reading chunk files into classes and pending methods, then compiling and
// installing the methods and laying the start frame.
#include "tools/compiler/program.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "tools/compiler/chunks.h"
#include "tools/compiler/codegen.h"
#include "tools/compiler/definitions.h"
#include "tools/compiler/lexer.h"
#include "tools/compiler/parser.h"

namespace {

// Builds the program inside the image from chunk files. The constructor registers the kernel's
// classes; addFile then has a FileReader create classes and globals at once, while method sources
// wait in pending. finish compiles them after the files have been read, so a method may name a
// class defined later, and then installs methods, fills in reflection data and lays the start
// frame. Problems collect in errors, and nothing is installed while there are any. Names resolve
// to shared association objects, which are updated in place and not replaced.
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
  // Byte and word kinds leave the switch for the check on fields below it; the other cases return
  // by themselves. fixed counts inherited fields as well as new ones.
  switch (kind) {
    case DefinitionKind::Pointers: format = fixed ? FormatFixedAndIndexable : FormatIndexable; return true;
    case DefinitionKind::Weak: format = FormatWeak; return true;
    case DefinitionKind::Bytes: format = FormatBytes; break;
    case DefinitionKind::Words: format = FormatWords; break;
    default:
      if (isIndexablePointers(superFormat)) {
        // A plain subclass of an indexable class stays indexable: with two named fields it becomes
        // FormatFixedAndIndexable, with none FormatIndexable. A weak superclass keeps it weak
        // either way.
        format = superFormat == FormatWeak ? FormatWeak : fixed ? FormatFixedAndIndexable : FormatIndexable;
      } else if (superFormat == FormatWords || isByteFormat(superFormat)) {
        // Any byte format of the superclass narrows to FormatBytes here.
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

// "file:line", where a definition is.
std::string placeOf(const CompileError &at) { return at.fileName + ":" + std::to_string(at.position.line); }

// The variables a class adds to those of its superclass: instance or class-side ones.
std::vector<std::string> ownNames(const ClassInfo &info, std::vector<std::string> ClassInfo::*names) {
  // Works because a class's list starts with a copy of its superclass's: with two inherited names
  // and three in all, the last one is its own. The member pointer chooses between the instance and
  // class-side lists.
  const std::vector<std::string> &all = info.*names;
  size_t from = info.superclass ? (info.superclass->*names).size() : 0;
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

bool contains(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Handles the chunks of one file. scanClassSides has to run over the whole file before the first
// call of chunk, because defineClass takes the class-side variables from classSide.
struct FileReader {
  ImageProgram &p;
  // The tokens of the chunk at hand, replaced by each tokenize. References into it last until the
  // next chunk.
  std::vector<Token> tokens;
  std::map<std::string, std::vector<std::string>> classSide;  // declared anywhere in the file, by class name
  std::set<std::string> broken;  // definitions that failed: what names them again is not reported again

  void error(const SourceText &chunk, uint32_t offset, const std::string &message) {
    p.errors.push_back({chunk.fileName, positionAt(chunk, offset), message});
  }

  bool isKeyword(size_t i, const char *text) const {
    return i < tokens.size() && tokens[i].kind == TokenKind::Keyword && tokens[i].text == text;
  }
  // Reads tokens[1], so the first token must not be End; callers check that it is an identifier.
  bool isClassSide() const { return tokens[1].kind == TokenKind::Identifier && tokens[1].text == "class"; }
  // The keyword is token 1 in Foo methodsFor: and token 2 in Foo class methodsFor:.
  bool opensCategory() const { return isKeyword(isClassSide() ? 2 : 1, "methodsFor:"); }
  bool declaresClassSide() const {
    // Finding a keyword at 2 means End is still to come, so token 3 exists.
    return isClassSide() && isKeyword(2, "instanceVariableNames:") && tokens[3].kind == TokenKind::String;
  }

  // A class's object is made at its definition with all its fields, so the
  // class-side instance variables are gathered first, wherever the file
  // declares them.
  void scanClassSides(const std::vector<SourceText> &chunks) {
    bool inCategory = false;
    for (const SourceText &chunk : chunks) {
      if (isBlankChunk(chunk)) {
        inCategory = false;
        continue;
      }
      CompileError ignored;  // reported when the chunk is read
      // Chunks inside a category are method sources and are skipped, as one could look like a
      // declaration. When a class is declared more than once the first is kept, and
      // declareClassSide reports a later one that differs.
      if (inCategory || !tokenize(chunk, tokens, ignored) || tokens[0].kind != TokenKind::Identifier) continue;
      if (opensCategory()) inCategory = true;
      else if (declaresClassSide()) classSide.emplace(tokens[0].text, words(tokens[3].text));
    }
  }

  // Keyword: 'string' pairs after the class name.
  bool options(const SourceText &chunk, size_t from, std::map<std::string, std::string> &out) {
    // Steps over pairs. The second token is read only when the first is a keyword, so the list
    // cannot be overrun. A keyword given twice keeps its last string.
    for (size_t i = from; tokens[i].kind != TokenKind::End; i += 2) {
      if (tokens[i].kind != TokenKind::Keyword || tokens[i + 1].kind != TokenKind::String) {
        error(chunk, tokens[i].offset, "keyword and string expected in the class definition");
        return false;
      }
      out[tokens[i].text] = tokens[i + 1].text;
    }
    return true;
  }

  // The definition as words, so that layout and spacing do not tell two apart.
  std::string definitionText() const {
    std::string text;
    for (const Token &t : tokens) {
      if (t.kind == TokenKind::End) break;
      // Strings keep their quotes, so a string and a bare word with the same letters still count
      // as different. Inside a string, runs of blanks shrink to one.
      text += t.kind == TokenKind::String ? "'" : "";
      for (const std::string &w : words(t.text)) text += w + " ";
      text += t.kind == TokenKind::String ? "' " : "";
    }
    return text;
  }

  // A kernel class keeps its layout; its own fields may be given names.
  void nameKernelFields(const SourceText &chunk, const Token &nameToken, ClassInfo &existing,
                        const std::vector<std::string> &ivars) {
    size_t inherited = existing.superclass ? existing.superclass->instanceVariables.size() : 0;
    size_t own = existing.instanceVariables.size() - inherited;
    // Naming is all or nothing: no names leaves the fields as they are, and otherwise the count
    // has to match.
    if (!ivars.empty() && ivars.size() != own)
      return error(chunk, nameToken.offset,
                   "kernel class '" + existing.name + "' has " + std::to_string(own) +
                       " instance variables of its own");
    // Own fields follow the inherited ones: with three fields of which one is inherited, two names
    // go to positions 1 and 2.
    for (size_t i = 0; i < ivars.size(); i++) existing.instanceVariables[inherited + i] = ivars[i];
  }

  // The class-side instance variables of a new class: its superclass's, then those the file declares.
  bool classSideOf(const SourceText &chunk, const Token &nameToken, const ClassInfo *superInfo,
                   std::vector<std::string> &all) {
    all = superInfo ? superInfo->classSideVariables : std::vector<std::string>{};
    auto declared = classSide.find(nameToken.text);
    if (declared == classSide.end()) return true;
    // Class-side methods also see the fields that Class itself defines, so a new name must not
    // hide one of those.
    const std::vector<std::string> &fixed = p.classInfo("Class")->instanceVariables;
    for (const std::string &v : declared->second) {
      if (contains(all, v) || contains(fixed, v)) {
        error(chunk, nameToken.offset, "class-side instance variable '" + v + "' is already defined");
        return false;
      }
      all.push_back(v);
    }
    // The limit covers the whole class object, its fixed fields included, not just the declared
    // names.
    if (ClassFieldCount + all.size() <= 254) return true;
    error(chunk, nameToken.offset, "too many class-side instance variables");
    return false;
  }

  // Where and how a class was first defined: for the checks, the start-up order and reflection.
  void recordDefinition(ClassInfo &info, const SourceText &chunk, const Token &nameToken,
                        std::map<std::string, std::string> &opts) {
    info.definedAt = {chunk.fileName, positionAt(chunk, nameToken.offset), ""};
    info.definition = definitionText();
    // package: wins over category: when both are given. With neither, the package is empty and
    // setReflection stores nil.
    info.package = opts.count("package:") ? opts["package:"] : opts["category:"];
    // setStartUpClasses follows this order, so the order of definitions in the files decides the
    // order of initialization.
    p.definitionOrder.push_back(info.name);
  }

  // The chunk reads superclass, keyword, #Name and then options, so the tokens at 0 and 2 are the
  // two names. It either makes a new class or adds to one from an earlier origin, whose layout
  // stays as it is.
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
    // Indexing opts with a missing keyword gives an empty string, so an omitted option means no
    // names.
    std::vector<std::string> ivars = words(opts["instanceVariableNames:"]);
    ClassInfo *existing = p.classInfo(name);
    if (existing && existing->origin == p.reading) {
      // The same files naming a class twice: a repeat is harmless, a change is a mistake.
      if (existing->definition == definitionText()) return;
      return error(chunk, nameToken.offset,
                   "class '" + name + "' is defined twice, first at " + placeOf(existing->definedAt));
    }
    if (existing) {
      nameKernelFields(chunk, nameToken, *existing, ivars);
      // A class from an earlier origin is recorded the first time it is defined in a file; later
      // definitions leave its place and text alone.
      if (existing->definedAt.fileName.empty()) recordDefinition(*existing, chunk, nameToken, opts);
    } else {
      // Inherited names come first, so a field has the same position in a subclass as in its
      // superclass. ownNames relies on this too.
      std::vector<std::string> all = superInfo ? superInfo->instanceVariables : std::vector<std::string>{};
      for (const std::string &v : ivars) {
        // all grows as names are accepted, so this catches a repeat within the list as well as a
        // clash with an inherited name.
        if (contains(all, v)) return error(chunk, nameToken.offset, "instance variable '" + v + "' is already defined");
        all.push_back(v);
      }
      uint32_t superFormat = superInfo ? layoutFormat(p.k.heap.field(superInfo->cls, ClassLayout) & ~1u) : 0;
      uint32_t format;
      std::string problem;
      if (!formatFor(kind.kind, superFormat, static_cast<uint32_t>(all.size()), format, problem))
        return error(chunk, nameToken.offset, problem);
      if (all.size() > 254) return error(chunk, nameToken.offset, "too many instance variables");
      ClassInfo info;
      // Settled before the class is made, because makeClass needs the number of class-side fields
      // and the object cannot grow later.
      if (!classSideOf(chunk, nameToken, superInfo, info.classSideVariables)) return;
      info.name = name;
      info.superclass = superInfo;
      info.instanceVariables = all;
      info.origin = p.reading;
      info.cls = p.k.makeClass(name, superInfo ? superInfo->cls : p.k.nil, format, static_cast<uint32_t>(all.size()),
                               0, static_cast<uint32_t>(info.classSideVariables.size()));
      // Other entries point at this one through superclass, so entries of classes have to keep
      // their address once stored.
      existing = &(p.classes[name] = info);
      recordDefinition(*existing, chunk, nameToken, opts);
    }
    // Runs for existing classes too, so a later definition can add class variables. One already
    // there keeps its association and value, and a name left out is not removed.
    for (const std::string &v : words(opts["classVariableNames:"]))
      if (!existing->classVariables.count(v)) {
        existing->classVariables[v] = p.k.association(p.k.symbol(v), p.k.nil);
        existing->classVariableOrder.push_back(v);
      }
  }

  // Name class instanceVariableNames: 'a b'. The class was made with them
  // (see scanClassSides); a class made before this file cannot grow.
  void declareClassSide(const SourceText &chunk) {
    const std::string &name = tokens[0].text;
    ClassInfo *info = p.classInfo(name);
    if (!info) {
      // A class whose definition failed has been reported already; a second message would only
      // repeat the same cause.
      if (!broken.count(name))
        error(chunk, tokens[0].offset, "unknown class '" + name + "': define it before its class side");
      return;
    }
    // Normally the class was made with exactly these variables and there is nothing left to do.
    // The comparison includes their order.
    if (words(tokens[3].text) == ownNames(*info, &ClassInfo::classSideVariables)) return;
    if (info->origin == ClassOrigin::VirtualMachine)
      return error(chunk, tokens[3].offset, "the virtual machine fixes the fields of '" + name + " class'");
    error(chunk, tokens[3].offset,
          "the class-side instance variables of '" + name + "' differ from those it was made with at " +
              placeOf(info->definedAt) + "; declare them once, in the file that defines the class");
  }

  // Name comment: 'text'.
  void setComment(const SourceText &chunk) {
    // Token 3 is looked at only after token 2 proved to be a string, so it exists.
    if (tokens[2].kind != TokenKind::String || tokens[3].kind != TokenKind::End)
      return error(chunk, tokens[0].offset, "expected Name comment: 'text'");
    ClassInfo *info = p.classInfo(tokens[0].text);
    if (!info) return error(chunk, tokens[0].offset, "unknown class '" + tokens[0].text + "'");
    info->comment = tokens[2].text;
  }

  // Smalltalk at: #Name put: nil (or a literal).
  void declareGlobal(const SourceText &chunk) {
    // Five tokens and End: Smalltalk, at:, the name, put:, the value. The size is tested first, so
    // the fixed positions after it can be read.
    if (tokens.size() < 6 || tokens[2].kind != TokenKind::Symbol || !isKeyword(3, "put:") ||
        tokens[5].kind != TokenKind::End)
      return error(chunk, tokens[0].offset, "expected Smalltalk at: #Name put: literal");
    const Token &v = tokens[4];
    oop value = p.k.nil;
    LiteralValue lit;
    // A malformed number fails this test and ends up at the literal error below.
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
    // A global declared again keeps its association and takes the new value, so methods that
    // already hold the association see the change.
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
    // The checks below look one token past the first, which needs a first token other than End.
    if (tokens[0].kind == TokenKind::End) return false;  // only comments
    if (tokens[0].kind == TokenKind::Identifier) {
      classSide = isClassSide();
      if (declaresClassSide()) {
        declareClassSide(chunk);
        return false;
      }
      if (opensCategory()) {
        className = tokens[0].text;
        if (!p.classInfo(className)) {
          if (!broken.count(className)) error(chunk, tokens[0].offset, "unknown class '" + className + "'");
          // An empty name with a true answer makes addFile step over the category's methods, so an
          // unknown class is reported once and not for every method.
          className.clear();
        }
        return true;
      }
      if (isKeyword(1, "comment:")) {
        setComment(chunk);
        return false;
      }
      if (tokens[0].text == "Smalltalk" && isKeyword(1, "at:")) {
        declareGlobal(chunk);
        return false;
      }
      for (const DefinitionKind &kind : DefinitionKinds)
        if (isKeyword(1, kind.keyword)) {
          // defineClass answers nothing, so a failure shows as a longer error list. The name is
          // then marked broken to quiet errors that would follow from it.
          size_t before = p.errors.size();
          defineClass(chunk, kind);
          if (p.errors.size() > before && tokens[2].kind == TokenKind::Symbol) broken.insert(tokens[2].text);
          return false;
        }
    }
    error(chunk, tokens[0].offset,
          "expected a class definition, a methodsFor: category, a class comment or a global declaration");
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
  // A superclass has to come before its subclasses in the list, because its field list is copied
  // while the subclass is set up.
  for (const char *name : kernelNames) {
    ClassInfo info;
    info.name = name;
    info.cls = k.classNamed(name);
    oop superclass = k.heap.field(info.cls, ClassSuperclass);
    // Points at the superclass's entry in classes, not at a copy, so names and methods added to it
    // later are seen through the subclass.
    if (superclass != k.nil) info.superclass = &classes[symbolText(k.heap.field(superclass, ClassNameField))];
    uint32_t layout = k.heap.field(info.cls, ClassLayout) & ~1u;
    // Classes without pointer fields count as having no instance variables.
    uint32_t fixed = isPointerFormat(layoutFormat(layout)) ? layoutFixedFields(layout) : 0;
    // Empty names reserve the positions; nameKernelFields fills in a class's own ones when a file
    // defines it.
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

// Answers null for an unknown name and, unlike indexing classes, adds no entry.
ClassInfo *ImageProgram::classInfo(const std::string &name) {
  auto found = classes.find(name);
  return found == classes.end() ? nullptr : &found->second;
}

// The order of search decides what hides what: class variables of the class, then of its
// superclasses, then globals, then classes. Answers 0 when nothing matches.
oop ImageProgram::binding(const ClassInfo &info, const std::string &name) {
  for (const ClassInfo *c = &info; c; c = c->superclass) {
    auto found = c->classVariables.find(name);
    if (found != c->classVariables.end()) return found->second;
  }
  auto global = globals.find(name);
  if (global != globals.end()) return global->second;
  // A class gets its association the first time a method names it. Storing it in globals makes
  // later methods share the same one.
  if (ClassInfo *cls = classInfo(name)) return globals[name] = k.association(k.symbol(name), cls->cls);
  return 0;
}

void ImageProgram::addFile(const std::string &fileName, const std::string &text) {
  FileReader reader{*this, {}, {}, {}};
  std::vector<SourceText> chunks = splitChunks(fileName, text);
  reader.scanClassSides(chunks);
  std::string className;
  bool classSide = false, inCategory = false;
  for (const SourceText &chunk : chunks) {
    // Inside a category a chunk is a method source and is queued unread. A blank chunk ends the
    // category, and outside one it is ignored.
    if (inCategory) {
      if (isBlankChunk(chunk)) {
        inCategory = false;
      } else if (!className.empty()) {
        // Kept by class name and looked up when compiled, so methods can wait until the remaining
        // files are read.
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
  // Class-side methods belong to the class of the class object, and their fields are those of the
  // class object itself.
  env.methodClass = m.classSide ? k.heap.classWordOf(info->cls) : info->cls;
  env.methodClassName = m.className + (m.classSide ? " class" : "");
  env.instanceVariables = m.classSide ? classSideFieldNames(*info) : info->instanceVariables;
  // Class variables are looked up from the same class for both sides, so instance and class-side
  // methods share them.
  env.binding = [this, info](const std::string &name) { return binding(*info, name); };
  CompiledMethodResult result;
  CompileError error;
  if (!compileMethod(m.source, env, result, error)) {
    errors.push_back(error);
    return 0;
  }
  (m.classSide ? info->classMethods : info->methods).push_back({k.symbol(result.selector), result.method});
  keepMethodSource(*this, result.method, m.source);
  // One entry per compiled frame, so a method with separately compiled blocks adds several, with
  // the same first line.
  for (const MethodLines &lines : result.lines) sources.push_back({m.source.fileName, result.line, lines});
  return result.method;
}

// Compiles at once without going through pending. The method still joins the class's list, so a
// later finish installs it with the others.
oop ImageProgram::compileOne(const std::string &className, bool classSide, const std::string &source) {
  return compilePending({sourceFromString(className + (classSide ? " class" : ""), source), className, classSide});
}

bool ImageProgram::finish() {
  // A failed method does not stop the loop, so one run reports the errors of all methods.
  for (const PendingMethod &m : pending) compilePending(m);
  pending.clear();
  if (!errors.empty()) return false;
  for (auto &entry : classes) {
    ClassInfo &info = entry.second;
    if (!info.methods.empty()) k.installMethods(info.cls, info.methods);
    if (!info.classMethods.empty()) k.installMethods(k.heap.classWordOf(info.cls), info.classMethods);
  }
  // Has to follow the compilation, as it searches the compiled class methods. It and the steps
  // below may add globals, so they come before the associations are collected.
  if (!setMainClass()) return false;
  setReflection();
  setStartUpClasses();
  setMethodPositions();
  keepClassDefinitions(*this);
  std::vector<oop> all;
  // A global added after this point would be absent from Smalltalk.
  for (const auto &g : globals) all.push_back(g.second);
  k.heap.setField(globals["Smalltalk"], 1, systemDictionary(k.array(all)));
  if (!layStartFrame) return true;
  ClassInfo *start = classInfo(startClass);
  // Only the start class's own class methods are searched, not inherited ones as for main. With
  // several of the same selector the last one compiled is used.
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
  // Compiled methods hold the association, so an existing one is updated; a new one in its place
  // would leave them with the old value.
  auto found = globals.find(name);
  if (found != globals.end())
    k.heap.setField(found->second, 1, value);
  else
    globals[name] = k.association(k.symbol(name), value);
}

// A class object's fields, as its class-side methods name them.
std::vector<std::string> ImageProgram::classSideFieldNames(const ClassInfo &info) {
  // Class's own fields come first, then the class-side variables, inherited ones before new ones.
  std::vector<std::string> names = classInfo("Class")->instanceVariables;
  names.insert(names.end(), info.classSideVariables.begin(), info.classSideVariables.end());
  return names;
}

bool ImageProgram::respondsOnClassSide(const ClassInfo &info, const std::string &selector) {
  // Selectors are compared as objects, which relies on k.symbol giving the same object for the
  // same text.
  oop symbol = k.symbol(selector);
  for (const ClassInfo *c = &info; c; c = c->superclass)
    for (const auto &m : c->classMethods)
      if (m.first == symbol) return true;
  return false;
}

bool ImageProgram::setMainClass() {
  // Having no main class is allowed, and the MainClass global is then left alone.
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
        // A class is listed once even when it holds several initialize methods.
        break;
      }
  }
  // With no such classes the global is written only if it is already declared, so code that names
  // it finds an empty array.
  if (!startUp.empty() || globals.count("StartUpClasses")) setGlobal("StartUpClasses", k.array(startUp));
}

namespace {

// The fields of a class object past its layout word, and of a metaclass.
enum ReflectionField : uint32_t { ClassInstanceVariables = 3, ClassPool = 4, ClassOrganization = 5 };
constexpr uint32_t MetaclassInstanceVariables = 3;

oop stringArray(KernelBuilder &k, const std::vector<std::string> &names) {
  std::vector<oop> strings;
  for (const std::string &name : names) strings.push_back(k.string(name));
  return k.array(strings);
}

}  // namespace

// What each class answers about itself: see the header.
void ImageProgram::setReflection() {
  for (auto &entry : classes) {
    const ClassInfo &info = entry.second;
    std::vector<oop> pool;
    // Taken in the order of declaration. The pool holds the associations that methods use, so a
    // value changed through it is the one the methods see.
    for (const std::string &name : info.classVariableOrder) pool.push_back(info.classVariables.at(name));
    oop package = info.package.empty() ? k.nil : k.string(info.package);
    oop comment = info.comment.empty() ? k.nil : k.string(info.comment);
    // Just the names the class adds; a reader has to walk the superclasses for the full list.
    k.heap.setField(info.cls, ClassInstanceVariables, stringArray(k, ownNames(info, &ClassInfo::instanceVariables)));
    k.heap.setField(info.cls, ClassPool, k.array(pool));
    k.heap.setField(info.cls, ClassOrganization, k.array({package, comment}));
    k.heap.setField(k.heap.classWordOf(info.cls), MetaclassInstanceVariables,
                    stringArray(k, ownNames(info, &ClassInfo::classSideVariables)));
  }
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
    // Filler pairs repeat the line of the send before. A step of exactly 255 still fits in one
    // pair.
    for (; send.first - pc > 255; pc += 255) table.insert(table.end(), {255, line});
    // The inner minimum makes a line above the first one count as 0 where the subtraction would
    // wrap; distances over 255 are held at 255.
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
    // A new map entry starts at 0, which marks a file whose name has no string yet. Methods from
    // one file then share a single string object.
    oop &fileName = fileNames[source.fileName];
    if (!fileName) fileName = k.string(source.fileName);
    // The two lists grow together, so position n belongs to method n.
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
  // The associations go into field 0, so a class without any instance variable cannot hold them
  // and the plain array is used.
  if (!info || info->instanceVariables.empty()) return associations;
  oop dictionary = k.instance(info->cls);
  k.heap.setField(dictionary, 0, associations);
  return dictionary;
}
