// A whole image built from chunk-format source files: class definitions,
// method categories and global declarations, compiled into a kernel heap.
//
//   ImageProgram p;
//   p.addFile("kernel.st", text);   // every file first: classes may be used before they are defined
//   if (p.finish()) writeImageFile(p.k.heap, "out.image", {});
//   else for (auto &e : p.errors) puts(describe(e).c_str());
//
// The active process starts in the class method System class>>start. With a
// main class, the global MainClass holds it; StartUpClasses holds the classes
// with a class-side initialize, in definition order.
//
// Class objects keep what reflection answers in their fields after the
// layout word: the names of their own instance variables, their class
// variables' associations and {package. comment}; a metaclass keeps the
// names of its class-side instance variables there.
#ifndef PLOVEX_TOOLS_COMPILER_PROGRAM_H
#define PLOVEX_TOOLS_COMPILER_PROGRAM_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/compiler/compiler.h"

// Where a class was first defined: the virtual machine's own classes exist
// before any file names them.
enum class ClassOrigin { VirtualMachine, Kernel, Program };

struct ClassInfo {
  std::string name;
  oop cls = 0;
  ClassInfo *superclass = nullptr;
  std::vector<std::string> instanceVariables;   // all fields, inherited first; "" for unnamed kernel fields
  std::vector<std::string> classSideVariables;  // the class object's fields past a plain class's, inherited first
  std::map<std::string, oop> classVariables;    // associations
  std::vector<std::string> classVariableOrder;  // as declared
  std::vector<std::pair<oop, oop>> methods, classMethods;
  ClassOrigin origin = ClassOrigin::VirtualMachine;
  CompileError definedAt;  // the first definition's position; no file name until a file defines the class
  std::string definition;  // that definition, spaces normalized, to tell a repeat from a change
  std::string package, comment;
};

// A compiled method's source position, as the image keeps it.
struct MethodSource {
  std::string fileName;
  uint32_t line;
  MethodLines lines;
};

struct PendingMethod {
  SourceText source;
  std::string className;
  bool classSide = false;
};

struct ImageProgram {
  KernelBuilder k;
  std::map<std::string, ClassInfo> classes;
  std::map<std::string, oop> globals;  // associations
  std::vector<PendingMethod> pending;
  std::vector<CompileError> errors;
  std::vector<MethodSource> sources;          // of every method compiled from a file
  std::vector<std::string> definitionOrder;  // classes the files define, in order
  std::string mainClass;                     // none: the image's own start-up decides
  std::string startClass = "System", startSelector = "start";
  ClassOrigin reading = ClassOrigin::Program;  // what the files added now define
  bool layStartFrame = true;  // tests lay their own

  ImageProgram();
  // Reads one file's chunks; methods are compiled by finish.
  void addFile(const std::string &fileName, const std::string &text);
  // Compiles and installs every method and lays the start frame; false
  // when any error was found (errors then lists them all).
  bool finish();
  // Compiles one method of a class outside any file (tests and tools).
  oop compileOne(const std::string &className, bool classSide, const std::string &source);

  oop compilePending(const PendingMethod &m);  // 0 on an error, which is recorded
  ClassInfo *classInfo(const std::string &name);
  std::string symbolText(oop symbol) const;
  oop binding(const ClassInfo &info, const std::string &name);
  void setGlobal(const std::string &name, oop value);
  std::vector<std::string> classSideFieldNames(const ClassInfo &info);
  bool respondsOnClassSide(const ClassInfo &info, const std::string &selector);
  bool setMainClass();
  void setStartUpClasses();
  void setMethodPositions();
  void setReflection();
  oop systemDictionary(oop associations);
};

#endif
