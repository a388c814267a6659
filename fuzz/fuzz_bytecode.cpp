// Random methods through the real engine: the input gives up to three
// methods (header, literals, bytecodes) installed in UndefinedObject as m0,
// m1: and m2:with:; main sends m0 to nil and the engine runs a bounded
// number of steps. Whatever the bytes, the verifier and the engine must keep
// every access inside its object (ASan watches) and leave a sound heap; a
// fatal error of the image's making ends the input, not the run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/hostinterface.h"
#include "interpreter/engine.h"
#include "interpreter/frames.h"
#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "tools/heapwriter/assembler.h"
#include "tools/heapwriter/heapwriter.h"

namespace {

struct Bytes {
  const uint8_t *data;
  size_t size, at = 0;
  uint32_t byte() { return at < size ? data[at++] : 0; }
  uint32_t below(uint32_t n) { return byte() % n; }
};

struct FatalStop {};

bool loadHeap(const KernelBuilder &k) {
  static const std::string path = "/tmp/plovex-bytecode-fuzz-" + std::to_string(getpid()) + ".image";
  if (!writeImageFile(k.heap, path, ImageOptions{})) return false;
  HostImageFile file = hostImageFileOpen(path.c_str(), "rb");
  if (!file) return false;
  ImageLoadResult result = loadImage(file, 0x800000, 0);
  hostImageFileClose(file);
  return result.status == ImageLoaded && vmStack != nilOop;
}

const char *const Selectors[] = {"m0", "m1:", "m2:with:"};

MethodParts partsOf(const MethodAssembler &a, std::vector<oop> literals, uint32_t args = 0) {
  MethodParts parts;
  parts.bytecodes = a.code;
  parts.literals = std::move(literals);
  parts.args = args;
  parts.stackReserve = 2;
  return parts;
}

// A literal: one of the selectors, a method of the input, a small integer,
// nil, true, an Array, a symbol nobody understands, or a raw junk word.
oop literal(KernelBuilder &k, Bytes &in, const std::vector<oop> &methods) {
  switch (in.below(9)) {
    case 0: return k.symbol(Selectors[in.below(3)]);
    case 1: return methods.empty() ? k.nil : methods[in.below(static_cast<uint32_t>(methods.size()))];
    case 2: return smallIntFor(static_cast<int32_t>(in.byte()) - 128);
    case 3: return k.trueObject;
    case 4: return k.array({smallIntFor(1), k.nil});
    case 5: return k.symbol("unknown");
    case 6: return k.point(smallIntFor(3), smallIntFor(4));
    default: return k.nil;
  }
}

// Mostly none; else a numbered primitive below the system ones (which
// quit, save the image or leave for a debugger) or a quick one.
uint32_t primitiveOf(Bytes &in) {
  switch (in.below(8)) {
    case 0: return 1 + in.below(96);
    case 1: return 256 + in.byte();
    default: return 0;
  }
}

// The methods of the input, later ones first so that earlier ones can hold
// them as literals (block methods for closures).
std::vector<oop> inputMethods(KernelBuilder &k, Bytes &in) {
  uint32_t count = 1 + in.below(3);
  std::vector<oop> methods;
  for (uint32_t i = 0; i < count; i++) {
    MethodParts parts;
    parts.args = in.below(4);
    parts.temps = in.below(6);
    parts.stackReserve = in.below(16);
    parts.primitive = primitiveOf(in);
    uint32_t literals = in.below(6), length = 1 + in.below(96);
    for (uint32_t l = 0; l < literals; l++) parts.literals.push_back(literal(k, in, methods));
    for (uint32_t b = 0; b < length; b++) parts.bytecodes.push_back(static_cast<uint8_t>(in.byte()));
    methods.push_back(k.compiledMethod(parts));
  }
  return methods;
}

// The sends the engine makes on its own, answered so that a run goes on:
// doesNotUnderstand:, cannotInterpret:, mustBeBoolean, cannotReturn:.
void installHandlers(KernelBuilder &k) {
  MethodAssembler answerArgument, answerTrue;
  answerArgument.pushSlot(3);
  answerArgument.returnTop();
  answerTrue.returnTrue();
  k.installMethods(k.classes.object, {{k.symbol("doesNotUnderstand:"), k.compiledMethod(partsOf(answerArgument, {}, 1))},
                                      {k.symbol("cannotInterpret:"), k.compiledMethod(partsOf(answerArgument, {}, 1))},
                                      {k.symbol("mustBeBoolean"), k.compiledMethod(partsOf(answerTrue, {}))},
                                      {k.symbol("cannotReturn:"), k.compiledMethod(partsOf(answerArgument, {}, 1))}});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fatalErrorHandler = [](const char *) { throw FatalStop{}; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes in{data, size};
  bool fused = in.below(2) == 1;
  KernelBuilder k;
  installHandlers(k);
  std::vector<oop> methods = inputMethods(k, in);
  std::vector<std::pair<oop, oop>> entries;
  for (size_t i = 0; i < methods.size(); i++) {
    oop method = methods[methods.size() - 1 - i];  // m0 is the last made
    uint32_t args = (k.heap.field(method, MethodHeader) >> 28) & 0xF;
    entries.push_back({k.symbol(Selectors[args < 3 ? args : 0]), method});
  }
  k.installMethods(k.classes.undefinedObject, {entries.begin(), entries.end()});
  // main  nil m0 (with as many nil arguments as m0 takes), then spin.
  oop m0 = methods.back();
  uint32_t args = (k.heap.field(m0, MethodHeader) >> 28) & 0xF;
  MethodAssembler main;
  main.pushNil();
  for (uint32_t i = 0; i < args; i++) main.pushNil();
  main.pushLiteral(0);
  main.sendStack(args);
  main.pop();
  main.jumpBack(JumpKind::Always, main.position());
  k.startProcessIn(k.nil, k.compiledMethod(partsOf(main, {k.symbol(Selectors[args < 3 ? args : 0])})));
  try {
    if (!loadHeap(k)) return 0;
    if (fused)
      runInterpreterStepsFused(20000);
    else
      runInterpreterSteps(20000);
  } catch (const FatalStop &) {
    return 0;
  }
  oop bad;
  if (checkHeap(&bad) != nullptr) __builtin_trap();
  return 0;
}
