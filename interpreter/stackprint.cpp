// The call stack as text in the log, one line per frame, newest first. It
// runs after something went wrong: it never allocates, and it checks each
// object before it reads one, stopping quietly where the heap is damaged.
#include "interpreter/scheduler.h"

namespace {

constexpr int32_t ClassNameDepth = 5;
constexpr uint32_t MaxStringBytes = 100;
constexpr uint32_t MetaclassByteSize = 28;  // six fields
constexpr uint32_t MessageSelector = 0;
constexpr uint32_t MethodDictionaryMethods = 1;
// Bounds for walks a damaged heap could make endless.
constexpr uint32_t MaxSuperclasses = 1000;
constexpr uint32_t MaxEmptyChunks = 10000;

// A frame position: the chunk and the slot index of its fp slot.
struct FramePosition {
  oop chunk;
  uint32_t index;
};

uint32_t chunkSlotCount(oop chunk) { return fieldCountOf(chunk) - ChunkFirstSlot; }

// Skips chunks that hold no frame, following the chunk links; false when
// the links run out.
bool settleOnFrame(FramePosition &at) {
  for (uint32_t hops = 0; hops < MaxEmptyChunks && isStackChunkObject(at.chunk); hops++) {
    oop saved = fetchPointer(at.chunk, ChunkSavedFrame);
    if (!isSmallInt(saved) || smallIntValue(saved) < 0) return false;
    at.index = static_cast<uint32_t>(smallIntValue(saved));
    if (at.index != 0) return true;
    at.chunk = fetchPointer(at.chunk, ChunkLink);
  }
  return false;
}

// The frame's method, receiver and context slots lie inside the chunk, above
// slot 0 (the process), and its method can say how many arguments it has.
bool isSoundFrame(const FramePosition &at) {
  if (at.index < 1 || at.index + 3 >= chunkSlotCount(at.chunk)) return false;
  oop method = frameMethod(slotAddress(at.chunk, at.index));
  return isPointerObjectWith(method, MethodFirstLiteral) && isSmallInt(methodHeaderOf(method)) &&
         methodArgCount(method) < at.index;
}

bool nextFrame(FramePosition &at) {
  uint32_t link = infoCallerLink(frameInfo(slotAddress(at.chunk, at.index)));
  if (link != 0) {
    if (link >= at.index) return false;
    at.index -= link;
    return true;
  }
  at.chunk = fetchPointer(at.chunk, ChunkLink);
  return settleOnFrame(at);
}

// The selector under which the dictionary holds the method; 0 when it holds
// none.
oop selectorInDictionary(oop dictionary, oop method) {
  if (!isPointerObjectWith(dictionary, MethodDictionaryMethods + 1)) return 0;
  oop methods = fetchPointer(dictionary, MethodDictionaryMethods);
  if (!isPointerObjectWith(methods, 0)) return 0;
  uint32_t named = namedFieldCountOf(dictionary);
  uint32_t fields = fieldCountOf(dictionary);
  if (named > fields) return 0;
  uint32_t count = fields - named < fieldCountOf(methods) ? fields - named : fieldCountOf(methods);
  for (uint32_t i = 0; i < count; i++)
    if (fetchPointer(methods, i) == method) return fetchPointer(dictionary, named + i);
  return 0;
}

// From cls up the superclass chain: the selector of the method and, in
// holder, the class whose dictionary holds it; 0 when none does.
oop findMethod(oop cls, oop method, oop *holder) {
  for (uint32_t depth = 0; depth < MaxSuperclasses && isPointerObjectWith(cls, ClassMethodDictionary + 1); depth++) {
    oop selector = selectorInDictionary(fetchPointer(cls, ClassMethodDictionary), method);
    if (selector != 0) {
      *holder = cls;
      return selector;
    }
    cls = fetchPointer(cls, ClassSuperclass);
  }
  return 0;
}

void writeBlockFrame(oop closure) {
  hostLog("%s", "[]");
  oop outer = fetchPointer(closure, ClosureOuterContext);
  if (outer == nilOop || !isPointerObjectWith(outer, ContextFrameIndex + 1)) return;
  hostLog(" in %u %d", fetchPointer(outer, ContextChunk), smallIntValue(fetchPointer(outer, ContextFrameIndex)));
}

void writeMethodFrame(oop receiver, oop method, uint32_t fp) {
  oop cls = classOf(receiver);
  writeClassName(cls, ClassNameDepth);
  oop holder = 0;
  oop selector = findMethod(cls, method, &holder);
  if (selector == 0) {
    hostLog("%s", ">> a ");
    writeClassName(classOf(method), ClassNameDepth);
    return;
  }
  if (holder != cls) {
    hostLog("%s", "(");
    writeClassName(holder, ClassNameDepth);
    hostLog("%s", ")");
  }
  hostLog("%s", ">>");
  writeByteString(selector);
  if (selector != splObj(SelectorDoesNotUnderstand)) return;
  oop message = longAt(fp);
  if (!isPointerObjectWith(message, MessageSelector + 1)) return;
  hostLog("%s", " ");
  writeByteString(fetchPointer(message, MessageSelector));
}

bool isBlockOf(oop receiver, oop method) {
  return isPointerObjectWith(receiver, ClosureOuterContext + 1) && classOf(receiver) == splObj(ClassClosure) &&
         fetchPointer(receiver, ClosureMethod) == method;
}

void writeFrame(const FramePosition &at) {
  uint32_t fp = slotAddress(at.chunk, at.index);
  oop method = frameMethod(fp);
  oop receiver = longAt(fp - 4 * methodArgCount(method));
  hostLog("%u %u  ", at.chunk, at.index);
  if (isBlockOf(receiver, method))
    writeBlockFrame(receiver);
  else
    writeMethodFrame(receiver, method, fp);
  hostLog("%s", "\n");
}

}  // namespace

void writeByteString(oop obj) {
  if (isSmallInt(obj) || (obj & 3) != 0 || obj < heapBase || obj >= freeChunk) return;
  if (headerTypeOf(obj) == HeaderFree || !isBytes(obj) || objectByteSize(obj) > freeChunk - obj) return;
  uint32_t count = byteCountOf(obj) < MaxStringBytes ? byteCountOf(obj) : MaxStringBytes;
  hostLog("%.*s", static_cast<int>(count), reinterpret_cast<const char *>(firstByteOf(obj)));
}

void writeClassName(oop cls, int32_t depth) {
  if (depth < 1 || !isPointerObjectWith(cls, 0)) {
    hostLog("%s", "bad class");
    return;
  }
  if (objectByteSize(cls) == MetaclassByteSize) {
    writeClassName(fetchPointer(cls, MetaclassThisClassField), depth - 1);
    hostLog("%s", " class");
    return;
  }
  if (fieldCountOf(cls) > ClassNameField) writeByteString(fetchPointer(cls, ClassNameField));
}

void writeCallStack(oop process, uint32_t maxFrames) {
  FramePosition at{0, 0};
  if (process == vmProcess)
    at.chunk = vmStack;
  else if (isPointerObjectWith(process, ProcessStackChunk + 1))
    at.chunk = fetchPointer(process, ProcessStackChunk);
  if (!settleOnFrame(at)) {
    hostLog("%s", "stack empty\n");
    return;
  }
  for (uint32_t count = 1; isSoundFrame(at); count++) {
    if (count > maxFrames) {
      hostLog("%s", "...\n");
      return;
    }
    writeFrame(at);
    if (!nextFrame(at)) return;
  }
}

void writeActiveStack() {
  saveRegisters();
  writeCallStack(vmProcess, 1000);
}

void printCallStackForFatalError() {
  static bool printed = false;
  if (printed) return;
  printed = true;
  if (vmStack == 0 || vmStack == nilOop) return;
  writeActiveStack();
}
