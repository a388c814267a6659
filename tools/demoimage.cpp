// plovex-demo-image OUT: writes a small kernel image whose active process
// adds 3 and 4, keeps a few example objects reachable and quits.
#include <cstdio>

#include "tools/heapwriter/heapwriter.h"

namespace {

constexpr uint32_t QuitPrimitive = 113;

oop quitMethod(KernelBuilder &k) {
  MethodAssembler a;
  a.returnReceiver();  // runs only if the primitive fails
  MethodParts parts;
  parts.primitive = QuitPrimitive;
  parts.bytecodes = a.code;
  return k.compiledMethod(parts);
}

// nil run: 3 + 4, then nil quit.
oop startMethod(KernelBuilder &k, oop examples) {
  MethodAssembler a;
  a.pushInteger(3);
  a.pushInteger(4);
  a.sendSpecial(SpecialSend::Add);
  a.pop();
  a.pushSlot(3);  // the receiver, below the method, info and context slots
  a.sendLiteral(0, 0);
  a.pop();
  a.returnReceiver();
  MethodParts parts;
  parts.bytecodes = a.code;
  parts.literals = {k.symbol("quit"), examples};
  return k.compiledMethod(parts);
}

oop exampleObjects(KernelBuilder &k) {
  return k.array({k.string("hello, world"), k.byteArray({1, 2, 3, 250}), k.floatObject(3.25),
                  k.largePositiveInteger(0x123456789ull), k.largeNegativeInteger(1ull << 40),
                  k.point(smallIntFor(3), smallIntFor(4)), k.character('P'),
                  k.wordObject(k.classes.bitmap, {0xFFFF0000u, 0x0000FFFFu})});
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
    return 2;
  }
  KernelBuilder k;
  oop quit = quitMethod(k);
  oop run = startMethod(k, exampleObjects(k));
  k.installMethods(k.classes.undefinedObject, {{k.symbol("quit"), quit}, {k.symbol("run"), run}});
  k.startProcessIn(k.nil, run);
  if (!writeImageFile(k.heap, argv[1], ImageOptions{})) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("wrote %s: %u bytes of objects\n", argv[1], k.heap.dataSize());
  return 0;
}
