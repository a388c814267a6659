// Proxy slots for versions, well-known objects, the display, collections,
// signals, the compiler hooks, the BitBlt module and the clock.
#include "objectmemory/collector.h"
#include "plugins/moduleregistry.h"
#include "plugins/proxyslots.h"
#include "plugins/proxysupport.h"
#include "primitives/display.h"

namespace {

constexpr const char *BitBltModule = "ZuzOdaDededi";
constexpr uint32_t FormFields = 4;
enum FormField : uint32_t { FormWidth = 1, FormHeight = 2 };

// The name is looked up anew on each call, so no function pointer is kept here. The cast is
// unchecked: Entry has to match the real signature of the function found. Callers test the result
// for null before calling it.
template <typename Entry>
Entry bitBltEntry(const char *name) {
  return reinterpret_cast<Entry>(namedFunction(name, BitBltModule));
}

}  // namespace

int32_t proxyVersionMinor() { return ProxyVersionMinor; }
int32_t proxyVersionMajor() { return ProxyVersionMajor; }

void proxyDisplayFullUpdate() {
  oop form = splObj(TheDisplay);
  // The field count is checked before the fetches, which read indexes 1 and 2. A display object of
  // the wrong shape ends the update quietly, with primOk untouched.
  if (!isHeapObject(form) || !isPointers(form) || fieldCountOf(form) < FormFields) return;
  oop width = fetchPointer(form, FormWidth), height = fetchPointer(form, FormHeight);
  // Both sizes must be SmallIntegers before they are untagged. If either is not, only the
  // rectangle is skipped and the host update below still runs.
  if (isSmallInt(width) && isSmallInt(height))
    proxyDisplayShowRect(form, 0, 0, smallIntValue(width), smallIntValue(height));
  hostForceDisplayUpdate();
}

int32_t proxyDisplayShowRect(ProxyOop form, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Deferred updates draw nothing, yet the answer is 0 either way, so a caller cannot tell the two
  // cases apart.
  if (!displayUpdatesDeferred) showDisplayRectangle(form, left, top, right, bottom);
  return 0;
}

void proxyCollectAll() { collectAll(); }
void proxyCollectYoung() { collectYoung(); }

int32_t proxySemaphoreSignalLater(int32_t index) {
  // Zero and negative indexes are ignored without failing the primitive.
  if (index > 0) semaphoreSignalLater(index);
  return 0;
}

void *proxyCompilerHookTable() { return reinterpret_cast<void *>(nativeCompilerHooks); }

int32_t proxySetCompilerActive(int32_t flag) {
  // The old state is read before it is overwritten, so a caller can hand the answer back later to
  // restore it.
  int32_t old = compilerActive ? 1 : 0;
  compilerActive = flag != 0;
  return old;
}

int32_t proxyBitBltLoad(ProxyOop bitBlt) {
  auto load = bitBltEntry<int32_t (*)(ProxyOop)>("loadBitBltFrom");
  // When the lookup finds nothing, primOk is cleared and 0 is answered. A 0 from the loaded
  // function looks the same, so the flag is what tells them apart.
  return load ? load(bitBlt) : proxyFail<int32_t>();
}

int32_t proxyBitBltCopy() {
  auto copy = bitBltEntry<int32_t (*)()>("copyBits");
  return copy ? copy() : proxyFail<int32_t>();
}

int32_t proxyBitBltCopyRun(int32_t startX, int32_t stopX, int32_t y) {
  auto run = bitBltEntry<int32_t (*)(int32_t, int32_t, int32_t)>("copyBitsFromtoat");
  return run ? run(startX, stopX, y) : proxyFail<int32_t>();
}

int32_t proxyIsInHeap(const void *address) {
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  // The range is half open: heapBase itself is inside, spaceEnd is already outside.
  return a >= heapBase && a < spaceEnd ? 1 : 0;
}

uint32_t proxyMillisecondClock() { return hostPreciseMillisecondClock(); }
