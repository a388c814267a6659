// Compiles chunk-format source into a kernel heap, loads it and runs
// `T class>>run` from a driver that stores the answer into an Array of
// result slots and then spins, so a bounded run leaves it in the heap.
#ifndef PLOVEX_TESTS_COMPILERFIXTURE_H
#define PLOVEX_TESTS_COMPILERFIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include "interpreter/engine.h"
#include "interpreter/interpreter.h"
#include "tests/objectmemory/imagefixture.h"
#include "tools/compiler/program.h"

// The primitives the test programs lean on, and the class T they define
// their methods in.
inline const char *TestPrelude = R"(
Object subclass: #T instanceVariableNames: 'a b' classVariableNames: 'Shared' package: 'Tests'!
T subclass: #U instanceVariableNames: 'c' classVariableNames: '' package: 'Tests'!
Object variableSubclass: #Bag instanceVariableNames: 'count' classVariableNames: '' package: 'Tests'!
!Behavior methodsFor: 'instances'!
basicNew <primitive: 70> ^nil!
new ^self basicNew!
new: n <primitive: 71> ^nil! !
!Object methodsFor: 'access'!
at: i <primitive: 60> ^#badIndex!
at: i put: v <primitive: 61> ^#badIndex!
basicSize <primitive: 62> ^0!
size ^self basicSize!
yourself ^self! !
!BlockClosure methodsFor: 'evaluating'!
value <primitive: 81> ^#badValue!
value: x <primitive: 81> ^#badValue!
value: x value: y <primitive: 81> ^#badValue! !
)";

struct CompilerFixture {
  ImageProgram p;
  oop results = 0;

  CompilerFixture() { p.layStartFrame = false; }

  // Adds the prelude and the test's own chunks; false on a compile error.
  bool compile(const std::string &source) {
    p.addFile("prelude.st", TestPrelude);
    p.addFile("test.st", source);
    if (!p.finish()) return false;
    results = p.k.array(std::vector<oop>(4, p.k.nil));
    MethodAssembler a;
    a.pushLiteral(0);
    a.sendLiteral(1, 0);
    a.pushSlot(4);  // the receiver, under method, info, context and the answer
    a.popIntoField(0);
    a.jumpBack(JumpKind::Always, a.position());
    MethodParts parts;
    parts.bytecodes = a.code;
    parts.literals = {p.classInfo("T")->cls, p.k.symbol("run")};
    parts.stackReserve = 2;
    p.k.startProcessIn(results, p.k.compiledMethod(parts));
    return true;
  }

  std::string errors() const {
    std::string all;
    for (const CompileError &e : p.errors) all += describe(e) + "\n";
    return all;
  }

  // Compiles `T class>>run` from body and whatever else, then runs it.
  bool runMethod(const std::string &runSource, const std::string &more = "") {
    if (!compile("!T class methodsFor: 'tests'!\n" + runSource + "! !\n" + more)) return false;
    ImageLoadResult loaded = loadBytes(imageBytes(p.k.heap, {}));
    EXPECT_EQ(loaded.status, ImageLoaded);
    if (loaded.status != ImageLoaded) return false;
    runInterpreterSteps(400000);
    return true;
  }

  oop loaded(oop written) const { return written - p.k.heap.base() + heapBase; }
  oop answer() const { return fetchPointer(loaded(results), 0); }
  bool answerIs(oop written) const { return answer() == loaded(written); }
  std::string answerClassName() const { return bytesOf(fetchPointer(classOf(answer()), 6)); }
  static std::string bytesOf(oop obj) {
    return std::string(reinterpret_cast<const char *>(firstByteOf(obj)), byteCountOf(obj));
  }
  double answerFloat() const {
    uint64_t bits = (static_cast<uint64_t>(fetchPointer(answer(), 0)) << 32) | fetchPointer(answer(), 1);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
};

#endif
