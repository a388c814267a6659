// Builds and loads the kernel of the scheduler tests; the only file here
// that sees the heap writer.
#include <cstdio>

#include "tests/objectmemory/imagefixture.h"
#include "tests/scheduler/schedulerfixture.h"

namespace {

// Builds a small image with the kernel builder, loads it into the object memory and hands the
// tests the addresses of its objects. Every method here just returns its receiver, since the tests
// look at lookups and switches and not at results. The addresses are first those of the builder's
// heap, so they have to be moved once the image is loaded. The file also wraps temporary paths and
// log capture for the other tests.
oop method(KernelBuilder &k, uint32_t args) {
  MethodAssembler code;
  code.returnReceiver();
  MethodParts parts;
  parts.args = args;
  parts.bytecodes = code.code;
  return k.compiledMethod(parts);
}

}  // namespace

SchedulerKernel loadSchedulerKernel() {
  KernelBuilder k;
  SchedulerKernel s{};
  s.runMethod = method(k, 0);
  k.installMethods(k.classes.undefinedObject, {{k.symbol("run"), s.runMethod}});
  k.startProcessIn(k.nil, s.runMethod);
  s.animal = k.makeClass("Animal", k.classes.object, FormatEmpty, 0);
  s.dog = k.makeClass("Dog", s.animal, FormatEmpty, 0);
  s.dogInstance = k.instance(s.dog);
  s.speakMethod = method(k, 0);
  s.barkMethod = method(k, 0);
  s.dnuMethod = method(k, 1);
  s.createMethod = method(k, 0);
  s.strayMethod = method(k, 0);
  s.blockMethod = method(k, 0);
  k.installMethods(s.animal, {{k.symbol("speak"), s.speakMethod}});
  k.installMethods(s.dog, {{k.symbol("bark"), s.barkMethod}, {k.symbol("doesNotUnderstand:"), s.dnuMethod}});
  // Goes into the class of Dog, so Dog itself understands create and its instances do not.
  k.installMethods(k.heap.classWordOf(s.dog), {{k.symbol("create"), s.createMethod}});
  // A Message whose selector neither Animal nor Dog implements.
  s.flyMessage = k.instance(k.classes.message);
  k.heap.setField(s.flyMessage, 0, k.symbol("fly"));
  s.scheduler = k.scheduler;
  s.processLists = k.processLists;
  s.activeProcess = k.activeProcess;
  s.activeChunk = k.activeChunk;

  ImageLoadResult result = loadBytes(imageBytes(k.heap, {}));
  EXPECT_EQ(result.status, ImageLoaded);
  // Unsigned arithmetic makes this right even when the loaded heap lies below the builder's: the
  // sum wraps back to the proper address. A field added to SchedulerKernel must join the list
  // below, or it keeps pointing into the builder's heap.
  uint32_t delta = heapBase - k.heap.base();
  for (oop *field : {&s.scheduler, &s.processLists, &s.activeProcess, &s.activeChunk, &s.runMethod, &s.animal,
                     &s.dog, &s.dogInstance, &s.speakMethod, &s.barkMethod, &s.dnuMethod, &s.createMethod,
                     &s.strayMethod, &s.blockMethod, &s.flyMessage})
    *field += delta;
  return s;
}

std::string testTempPath(const std::string &name) { return tempPath(name); }
std::string readWholeFile(const std::string &path) { return readTextFile(path); }

LogCapture::LogCapture() : path(tempPath("scheduler.log")) {
  // A file left by an earlier run must not mix with what is captured now.
  std::remove(path.c_str());
  hostSetLogFile(path.c_str());
}

LogCapture::~LogCapture() {
  hostSetLogFile("");
  std::remove(path.c_str());
}
