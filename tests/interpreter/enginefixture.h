// A kernel heap whose active process runs a hand-assembled method with an
// Array of result slots as its receiver. Methods store what they compute
// into those slots and then spin on a jump to themselves, so a bounded run
// leaves the answers in the heap.
#ifndef PLOVEX_TESTS_ENGINEFIXTURE_H
#define PLOVEX_TESTS_ENGINEFIXTURE_H

#include <string>
#include <utility>
#include <vector>

#include "interpreter/engine.h"
#include "interpreter/frames.h"
#include "interpreter/interpreter.h"
#include "tests/objectmemory/imagefixture.h"

constexpr uint32_t ResultSlots = 8;

struct EngineFixture {
  KernelBuilder k;
  oop results;

  EngineFixture() : results(k.array(std::vector<oop>(ResultSlots, k.nil))) {}

  oop symbol(const std::string &name) { return k.symbol(name); }

  oop method(const MethodAssembler &code, std::vector<oop> literals = {}, uint32_t args = 0, uint32_t temps = 0,
             uint32_t primitive = 0) {
    EXPECT_TRUE(code.ok);
    MethodParts parts;
    parts.bytecodes = code.code;
    parts.literals = std::move(literals);
    parts.args = args;
    parts.temps = temps;
    parts.primitive = primitive;
    parts.stackReserve = 4;
    return k.compiledMethod(parts);
  }

  // down: n  ^n = 0 ifTrue: [0] ifFalse: [(self down: n - 1) + 1], where
  // literal 0 is the selector, installed in UndefinedObject.
  oop installDown() {
    oop down = symbol("down:");
    MethodAssembler m;
    m.pushSlot(3);  // n
    m.pushInteger(0);
    m.sendSpecial(SpecialSend::Equal);
    size_t notZero = m.jumpForward(JumpKind::IfFalse);
    m.pushInteger(0);
    m.returnTop();
    m.land(notZero);
    m.pushSlot(4);  // self
    m.pushSlot(4);  // n
    m.pushInteger(1);
    m.sendSpecial(SpecialSend::Subtract);
    m.sendLiteral(0, 1);
    m.pushInteger(1);
    m.sendSpecial(SpecialSend::Add);
    m.returnTop();
    k.installMethods(k.classes.undefinedObject, {{down, method(m, {down}, 1)}});
    return down;
  }

  // With `height` values pushed by the main method (the value to store
  // among them, on top), stores the top into result slot i.
  static void storeResult(MethodAssembler &a, uint32_t height, uint32_t slot) {
    a.pushSlot(3 + height);  // the receiver, under method, info and context
    a.popIntoField(slot);
  }
  static void spin(MethodAssembler &a) { a.jumpBack(JumpKind::Always, a.position()); }

  // Runs a main method that evaluates a closure over block and keeps the
  // answer in result(0).
  void runValueOf(oop block) {
    MethodAssembler a;
    a.pushLiteral(0);
    a.makeClosure(0, false);
    a.sendSpecial(SpecialSend::Value);
    storeResult(a, 1, 0);
    spin(a);
    start(method(a, {block}));
    run();
  }

  // Literal 0 op literal 1.
  static void sendToLiterals(MethodAssembler &a, SpecialSend op) {
    a.pushLiteral(0);
    a.pushLiteral(1);
    a.sendSpecial(op);
  }

  // Runs receiver op argument and keeps the answer in result(0).
  void runSpecialSend(oop receiver, oop argument, SpecialSend op) {
    MethodAssembler a;
    sendToLiterals(a, op);
    storeResult(a, 1, 0);
    spin(a);
    start(method(a, {receiver, argument}));
    run();
  }

  // Runs receiver op argument twice: answered as a Boolean into result(0),
  // then feeding a conditional jump, which leaves 11 (true) or 22 (false)
  // in result(1).
  void runComparison(oop receiver, oop argument, SpecialSend op) {
    MethodAssembler a;
    sendToLiterals(a, op);
    storeResult(a, 1, 0);
    sendToLiterals(a, op);
    a.jump(JumpKind::IfFalse, 4);  // over the next two instructions of 2 bytes each
    a.pushInteger(11);
    a.jump(JumpKind::Always, 2);
    a.pushInteger(22);
    storeResult(a, 1, 1);
    spin(a);
    start(method(a, {receiver, argument}));
    run();
  }
  void expectComparison(bool expected) const {
    EXPECT_EQ(result(0), expected ? trueOop : falseOop);
    EXPECT_EQ(result(1), smallIntFor(expected ? 11 : 22));
  }

  // Loads the heap with main running in the active process.
  void start(oop main) {
    k.startProcessIn(results, main);
    ImageLoadResult loaded = loadBytes(imageBytes(k.heap, {}));
    ASSERT_EQ(loaded.status, ImageLoaded) << (loaded.message ? loaded.message : "");
    ASSERT_NE(vmStack, nilOop);
  }

  // The fused build of these tests runs every program with the fused pairs
  // on, as the unbounded engine does.
  void run(uint64_t bytecodes = 200000) {
#ifdef PLOVEX_ENGINE_TESTS_FUSED
    runInterpreterStepsFused(bytecodes);
#else
    runInterpreterSteps(bytecodes);
#endif
  }

  oop at(oop written) const { return written - k.heap.base() + heapBase; }
  oop result(uint32_t slot) const { return fetchPointer(at(results), slot); }
};

#endif
