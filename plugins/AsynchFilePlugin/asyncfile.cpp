// The asynchronous file module. A handle (8 bytes in the image: the file
// module's run stamp and a reference) names an entry of the table by index
// and generation, never an address, so a forged, stale or closed handle
// finds nothing. Closing waits for the worker, so a file is never closed
// under a transfer.
#include "plugins/AsynchFilePlugin/asyncfile.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/hostfiles.h"
#include "host/hostinterface.h"
#include "plugins/FilePlugin/filepaths.h"
#include "plugins/FilePlugin/sandboxedfiles.h"
#include "plugins/builtinmodules.h"

const InterpreterProxy *asyncFileProxy;

namespace {

const InterpreterProxy &proxy() { return *asyncFileProxy; }

struct AsyncHandle {
  uint32_t runStamp;   // the module's when opened; 0 when closed
  uint32_t reference;  // generation << IndexBits | index; 0 when closed
};
static_assert(sizeof(AsyncHandle) == 8, "the handle layout is fixed");

enum TransferStatus : int32_t { TransferDone = 0, TransferFailed = 1, TransferBusy = 2 };
constexpr int32_t StillBusy = -1, Failed = -2;
constexpr uint32_t IndexBits = 8, Capacity = 1u << IndexBits;
// The Part's limit on a name.
constexpr uint32_t NameLimit = 255;
// One transfer moves at most this much: the buffer is the module's memory.
constexpr int64_t TransferLimit = int64_t(1) << 28;

struct AsyncFile {
  HostFile file = 0;
  bool writable = false;
  int32_t semaphoreIndex = 0;
  std::thread worker;
  std::mutex lock;
  std::condition_variable wake;
  bool startRequested = false, stopRequested = false;
  // The transfer, set by the interpreter before it wakes the worker.
  uint64_t position = 0;
  size_t count = 0;
  bool isRead = false;
  // Its result, set by the worker before it signals.
  int32_t status = TransferDone;
  size_t transferred = 0;
  std::vector<uint8_t> buffer;

  void work() {
    for (;;) {
      std::unique_lock<std::mutex> hold(lock);
      wake.wait(hold, [this] { return startRequested || stopRequested; });
      if (stopRequested) return;
      startRequested = false;
      hold.unlock();
      int64_t moved = -1;
      if (hostFileSeek(file, position))
        moved = isRead ? hostFileRead(file, buffer.data(), count) : hostFileWrite(file, buffer.data(), count);
      hold.lock();
      transferred = moved < 0 ? 0 : static_cast<size_t>(moved);
      // A read may end early at the end of the file; a write that stops
      // short failed (the disk is full, the device refused).
      bool failed = moved < 0 || (!isRead && transferred < count);
      status = failed ? TransferFailed : TransferDone;
      hold.unlock();
      // A failed transfer is signalled too: the image would wait forever.
      if (semaphoreIndex > 0) hostSignalSemaphoreFromThread(semaphoreIndex);
    }
  }
};

struct Entry {
  std::unique_ptr<AsyncFile> open;
  uint32_t generation = 0;
};

Entry entries[Capacity];
uint32_t lastGeneration;
// Parts this run's handles from those of an earlier run or start.
uint32_t runStamp, previousRunStamp;

uint32_t currentRunStamp() { return runStamp; }

uint32_t nextGeneration() {
  lastGeneration = (lastGeneration + 1) & ((1u << (32 - IndexBits)) - 1);
  if (lastGeneration == 0) lastGeneration = 1;
  return lastGeneration;
}

void answer(ProxyOop value) { proxy().stackDropThenPush(proxy().currentArgCount() + 1, value); }
void answerReceiver() { proxy().stackDrop(proxy().currentArgCount()); }
void answerSmall(int32_t value) { answer(proxy().smallIntFor(value)); }

bool argumentsAre(int32_t count) {
  if (proxy().currentArgCount() == count) return true;
  proxy().primFail();
  return false;
}

AsyncHandle *handleObjectAt(int32_t depth) {
  ProxyOop object = proxy().stackAt(depth);
  bool plainBytes = proxy().isWordOrByteFormat(object) && !proxy().isWordFormat(object);
  if (!plainBytes || proxy().slotCountOf(object) != static_cast<int32_t>(sizeof(AsyncHandle))) return nullptr;
  return static_cast<AsyncHandle *>(proxy().indexedFieldsPointerOf(object));
}

// The open file a handle names in this run, or null.
AsyncFile *fileOf(const AsyncHandle *handle) {
  if (!handle) return nullptr;
  AsyncHandle h;
  std::memcpy(&h, handle, sizeof h);
  uint32_t index = h.reference & (Capacity - 1);
  const Entry &e = entries[index];
  if (h.runStamp == 0 || h.runStamp != currentRunStamp() || h.reference == 0 || !e.open ||
      e.generation != h.reference >> IndexBits)
    return nullptr;
  return e.open.get();
}

AsyncFile *fileAt(int32_t depth) {
  AsyncFile *f = fileOf(handleObjectAt(depth));
  if (!f) proxy().primFail();
  return f;
}

// Ends the worker (after the transfer it is doing), closes the file.
bool closeEntry(Entry &e) {
  AsyncFile &f = *e.open;
  {
    std::lock_guard<std::mutex> hold(f.lock);
    f.stopRequested = true;
  }
  f.wake.notify_one();
  if (f.worker.joinable()) f.worker.join();
  bool closed = hostFileClose(f.file) != 0;
  e.open.reset();
  return closed;
}

// The bytes startIndex..startIndex+count-1 of a byte object, or of the
// words of a word object; null with the primitive failed when they are not
// all inside.
uint8_t *spanAt(int32_t bufferDepth, int32_t startIndex, int32_t count, size_t *bytes) {
  ProxyOop buffer = proxy().stackAt(bufferDepth);
  if (!proxy().isWordOrByteFormat(buffer) || startIndex < 1 || count < 0) {
    proxy().primFail();
    return nullptr;
  }
  int64_t unit = proxy().isWordFormat(buffer) ? 4 : 1;
  int64_t first = (int64_t(startIndex) - 1) * unit, size = int64_t(count) * unit;
  if (first + size > proxy().dataByteSizeOf(buffer)) {
    proxy().primFail();
    return nullptr;
  }
  *bytes = static_cast<size_t>(size);
  return static_cast<uint8_t *>(proxy().dataPointerOf(buffer)) + first;
}

// Starts a transfer of count bytes at position, the buffer grown to hold
// them; the caller has filled it for a write.
bool prepare(AsyncFile &f, int64_t position, int64_t count) {
  if (position < 0 || count < 0 || count > TransferLimit) return false;
  std::lock_guard<std::mutex> hold(f.lock);
  if (f.status == TransferBusy) return false;
  try {
    if (f.buffer.size() < static_cast<size_t>(count)) f.buffer.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc &) {
    return false;
  }
  f.position = static_cast<uint64_t>(position);
  f.count = static_cast<size_t>(count);
  return true;
}

void start(AsyncFile &f, bool isRead) {
  {
    std::lock_guard<std::mutex> hold(f.lock);
    f.isRead = isRead;
    f.status = TransferBusy;
    f.startRequested = true;
  }
  f.wake.notify_one();
}

int64_t integerAt(int32_t depth) {
  ProxyOop value = proxy().stackAt(depth);
  if (proxy().isSmallInt(value)) return proxy().smallIntValueOf(value);
  uint32_t large = proxy().unsigned32ValueOf(value);
  return proxy().primFailed() ? -1 : int64_t(large);
}

}  // namespace

int32_t asyncFileSetInterpreter(const InterpreterProxy *p) {
  if (!proxyIsCompatible(p)) return 0;
  asyncFileProxy = p;
  return 1;
}

const char *asyncFileModuleName() { return "AsynchFilePlugin 22 January 2002 (i)"; }

int32_t asyncFileInitialiseModule() {
  uint32_t now = proxy().millisecondClock();
  if (now == previousRunStamp) now++;
  runStamp = previousRunStamp = now ? now : 1;
  return 1;
}

int32_t asyncFileShutdownModule() {
  for (Entry &e : entries)
    if (e.open) closeEntry(e);
  return 1;
}

// name writeFlag semaphoreIndex: a new 8-byte handle.
void primitiveAsyncFileOpen() {
  if (!argumentsAre(3)) return;
  int32_t writable = proxy().booleanOf(proxy().stackAt(1));
  int32_t semaphoreIndex = proxy().stackSmallIntAt(0);
  ProxyOop name = proxy().stackAt(2);
  FilePath path;
  if (proxy().primFailed() || !proxy().isByteFormat(name) || proxy().dataByteSizeOf(name) > int32_t(NameLimit) ||
      !filePathFromBytes(static_cast<const char *>(proxy().dataPointerOf(name)),
                         static_cast<uint32_t>(proxy().dataByteSizeOf(name)), &path))
    return proxy().primFail();
  uint32_t index = 0;
  while (index < Capacity && entries[index].open) index++;
  if (index == Capacity) return proxy().primFail();
  ProxyOop object = proxy().instantiateClassSized(proxy().byteArrayClass(), sizeof(AsyncHandle));
  if (proxy().primFailed()) return;
  // The sandbox's check and the open are one step, as for the file module.
  HostFile file = sandboxedFileOpen(path, writable != 0);
  if (!file) return proxy().primFail();
  Entry &e = entries[index];
  e.open.reset(new AsyncFile);
  e.generation = nextGeneration();
  AsyncFile &f = *e.open;
  f.file = file;
  f.writable = writable != 0;
  f.semaphoreIndex = semaphoreIndex;
  try {
    f.worker = std::thread(&AsyncFile::work, &f);
  } catch (...) {
    hostLog("%s\n", "CreateThread() failed");
    hostFileClose(file);
    e.open.reset();
    return proxy().primFail();
  }
  AsyncHandle h{currentRunStamp(), e.generation << IndexBits | index};
  std::memcpy(proxy().dataPointerOf(object), &h, sizeof h);
  answer(object);
}

// An invalid handle answers without failing and does nothing.
void primitiveAsyncFileClose() {
  if (!argumentsAre(1)) return;
  AsyncHandle *handle = handleObjectAt(0);
  AsyncFile *f = fileOf(handle);
  if (!f) return answerReceiver();
  Entry &e = entries[handle->reference & (Capacity - 1)];
  bool closed = closeEntry(e);
  std::memset(handle, 0, sizeof *handle);
  if (!closed) {
    hostLog("%s\n", "AsyncFileClose failed");
    return proxy().primFail();
  }
  answerReceiver();
}

// handle position count
void primitiveAsyncFileReadStart() {
  if (!argumentsAre(3)) return;
  AsyncFile *f = fileAt(2);
  int64_t position = integerAt(1), count = integerAt(0);
  if (!f || proxy().primFailed()) return proxy().primFail();
  if (!prepare(*f, position, count)) return proxy().primFail();
  start(*f, true);
  answerReceiver();
}

// handle buffer startIndex count: the bytes copied, -1 while busy, -2 after
// a failed read.
void primitiveAsyncFileReadResult() {
  if (!argumentsAre(4)) return;
  AsyncFile *f = fileAt(3);
  int32_t startIndex = proxy().stackSmallIntAt(1), count = proxy().stackSmallIntAt(0);
  if (!f || proxy().primFailed()) return proxy().primFail();
  size_t room;
  uint8_t *into = spanAt(2, startIndex, count, &room);
  if (!into) return;
  std::lock_guard<std::mutex> hold(f->lock);
  if (f->status == TransferBusy) return answerSmall(StillBusy);
  if (f->status == TransferFailed) return answerSmall(Failed);
  size_t n = std::min(room, std::min(f->transferred, f->buffer.size()));
  std::memcpy(into, f->buffer.data(), n);
  answerSmall(static_cast<int32_t>(n));
}

// handle position buffer startIndex count
void primitiveAsyncFileWriteStart() {
  if (!argumentsAre(5)) return;
  AsyncFile *f = fileAt(4);
  int64_t position = integerAt(3);
  int32_t startIndex = proxy().stackSmallIntAt(1), count = proxy().stackSmallIntAt(0);
  if (!f || proxy().primFailed() || !f->writable) return proxy().primFail();
  size_t bytes;
  const uint8_t *from = spanAt(2, startIndex, count, &bytes);
  if (!from) return;
  if (!prepare(*f, position, static_cast<int64_t>(bytes))) return proxy().primFail();
  std::memcpy(f->buffer.data(), from, bytes);
  start(*f, false);
  answerReceiver();
}

// handle: the bytes written, -1 while busy, -2 after a failed write.
void primitiveAsyncFileWriteResult() {
  if (!argumentsAre(1)) return;
  AsyncFile *f = fileAt(0);
  if (!f) return;
  std::lock_guard<std::mutex> hold(f->lock);
  if (f->status == TransferBusy) return answerSmall(StillBusy);
  if (f->status == TransferFailed) return answerSmall(Failed);
  answerSmall(static_cast<int32_t>(f->transferred));
}

const BuiltinExport AsynchFilePluginExports[] = {
    {"setInterpreter", exportAddress(asyncFileSetInterpreter)},
    {"getModuleName", exportAddress(asyncFileModuleName)},
    {"initialiseModule", exportAddress(asyncFileInitialiseModule)},
    {"shutdownModule", exportAddress(asyncFileShutdownModule)},
    {"primitiveAsyncFileOpen", exportAddress(primitiveAsyncFileOpen)},
    {"primitiveAsyncFileClose", exportAddress(primitiveAsyncFileClose)},
    {"primitiveAsyncFileReadStart", exportAddress(primitiveAsyncFileReadStart)},
    {"primitiveAsyncFileReadResult", exportAddress(primitiveAsyncFileReadResult)},
    {"primitiveAsyncFileWriteStart", exportAddress(primitiveAsyncFileWriteStart)},
    {"primitiveAsyncFileWriteResult", exportAddress(primitiveAsyncFileWriteResult)},
    {nullptr, nullptr},
};
