// Writes small kernel images of both byte orders, with and without the
// 512-byte prefix, as the fuzzer's starting corpus: make_image_seeds DIR.
// One kind holds objects only; the other has an active process whose method
// allocates, indexes and adds in a loop, so that a mutated file is run too.
#include <cstdio>
#include <string>

#include "tools/heapwriter/assembler.h"
#include "tools/heapwriter/heapwriter.h"

namespace {

void addObjects(KernelBuilder &k) {
  k.array({k.string("seed"), k.byteArray({1, 2, 3}), smallIntFor(7), k.largePositiveInteger(1ull << 40)});
}

// A method that runs the primitive, answering nil when it fails.
oop primitiveMethod(KernelBuilder &k, uint32_t primitive, uint32_t args) {
  MethodAssembler failed;
  failed.returnNil();
  MethodParts parts;
  parts.primitive = primitive;
  parts.args = args;
  parts.bytecodes = failed.code;
  return k.compiledMethod(parts);
}

// [(Array new: 3) at: 1. 3 + 4] repeat, with the primitives as methods.
void addRunningProcess(KernelBuilder &k) {
  k.installMethods(k.classes.behavior, {{k.symbol("new:"), primitiveMethod(k, 71, 1)}});
  k.installMethods(k.classes.object, {{k.symbol("at:"), primitiveMethod(k, 60, 1)}});
  k.installMethods(k.classes.smallInteger, {{k.symbol("+"), primitiveMethod(k, 1, 1)}});
  MethodAssembler loop;
  size_t top = loop.position();
  loop.pushLiteral(0);
  loop.pushInteger(3);
  loop.sendSpecial(SpecialSend::NewWith);
  loop.pushInteger(1);
  loop.sendSpecial(SpecialSend::At);
  loop.pop();
  loop.pushInteger(3);
  loop.pushInteger(4);
  loop.sendSpecial(SpecialSend::Add);
  loop.pop();
  loop.jumpBack(JumpKind::Always, top);
  MethodParts parts;
  parts.bytecodes = loop.code;
  parts.literals = {k.classes.array};
  parts.stackReserve = 2;
  k.startProcessIn(k.nil, k.compiledMethod(parts));
}

bool writeSeeds(const KernelBuilder &k, const std::string &directory, const char *kind) {
  const struct {
    const char *name;
    bool bigEndian, prefix512;
  } seeds[] = {{"little", false, false}, {"big", true, false}, {"little-prefixed", false, true}, {"big-prefixed", true, true}};
  for (const auto &seed : seeds) {
    ImageOptions options;
    options.bigEndian = seed.bigEndian;
    options.prefix512 = seed.prefix512;
    std::string path = directory + "/seed-" + kind + "-" + seed.name + ".image";
    if (!writeImageFile(k.heap, path, options)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  KernelBuilder objects;
  addObjects(objects);
  KernelBuilder running;
  addObjects(running);
  addRunningProcess(running);
  return writeSeeds(objects, argv[1], "objects") && writeSeeds(running, argv[1], "running") ? 0 : 1;
}
