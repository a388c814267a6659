// Writing the running system as an image file (primitives 97 and 247). The
// written image resumes in this very send and sees true; the running one
// sees false.
#include <string>

#include "interpreter/scheduler.h"
#include "objectmemory/collector.h"
#include "primitives/namedfunctions.h"
#include "primitives/system/systemrows.h"

namespace {

typedef int32_t (*SetFileTypeAndCreator)(const char *name, const char *type, const char *creator);

// Slots above a chunk's saved top are dead: the image keeps none of their
// values.
void clearDeadStackSlots() {
  for (oop obj = firstObject(); obj != 0; obj = nextObject(obj)) {
    if (!isStackChunk(obj) || !isPointers(obj)) continue;
    uint32_t fields = fieldCountOf(obj);
    for (uint32_t i = ChunkFirstSlot + stackChunkSavedTop(obj) + 1; i < fields; i++)
      storePointerUnchecked(obj, i, nilOop);
  }
}

void setImageFileType() {
  void *address = namedFunctionLookup("FilePlugin", "setMacFileTypeAndCreator");
  if (!address) return;
  std::string name(static_cast<size_t>(hostImageNameLength() > 0 ? hostImageNameLength() : 0), '\0');
  name.resize(static_cast<size_t>(hostImageNameRead(&name[0], static_cast<int32_t>(name.size()))));
  reinterpret_cast<SetFileTypeAndCreator>(address)(name.c_str(), "STim", "FAST");
}

// The process field holds the chunk only while the process is not running:
// it goes into the file and is taken back afterwards.
void snapshot(bool saveRegistersUnderCompiler, bool setFileType) {
  if (!isPointerObjectWith(vmProcess, ProcessStackChunk + 1) || !isStackChunkObject(vmStack)) return primFail();
  if (compilerActive) callCompilerHook(HookBeforeSnapshot);
  if (!compilerActive || saveRegistersUnderCompiler) saveRegisters();
  storePointer(vmProcess, ProcessStackChunk, vmStack);
  clearDeadStackSlots();
  collectYoung();
  collectAll();
  uint32_t dataSize = freeChunk - heapBase;
  oop receiver = stackTop();
  stackPut(0, trueOop);
  writeImage(dataSize);
  stackPut(0, primOk ? falseOop : receiver);
  storePointerUnchecked(vmProcess, ProcessStackChunk, smallIntFor(0));
  if (primOk && setFileType) setImageFileType();
  if (compilerActive) callCompilerHook(HookAfterSnapshot);
}

}  // namespace

void primitiveSnapshot() { snapshot(false, true); }
void primitiveSnapshotEmbedded() { snapshot(true, false); }
