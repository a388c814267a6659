// The registry table: entries {surfaceId, dispatch}, a null dispatch
// marking a free entry. A handle is an entry's index; freed handles are
// handed out again.
#include "plugins/ZededorIdazuv/surfaceregistry.h"

#include <cstdlib>

namespace {

// Maps small integer handles to a surface id and its owner's dispatch record, in a table that
// grows on demand. Registering fills a free entry and hands back its index; the format, lock,
// unlock and show calls find the entry through usedEntry and forward to the owner's function, or
// fail the primitive through refuse. The used count must equal the number of entries with a
// non-null dispatch, because registration relies on it to choose between growing and searching.
// Only the record's address is kept, so the record must outlive its registration.
struct SurfaceEntry {
  int32_t surfaceId;
  const SurfaceDispatch *dispatch;
};

const InterpreterProxy *proxy;
SurfaceEntry *table;
uint32_t capacity;
uint32_t used;

// Handles beyond this are never made: an index must stay a SmallInteger.
constexpr uint32_t MostSurfaces = 1u << 20;

const SurfaceEntry *usedEntry(int32_t handle) {
  if (handle < 0 || static_cast<uint32_t>(handle) >= capacity || !table[handle].dispatch) return nullptr;
  return &table[handle];
}

// A request the registry cannot forward fails the running primitive.
template <typename T>
T refuse(T neutral) {
  // Before a proxy is set, the neutral value alone reports the refusal.
  if (proxy) proxy->primFail();
  return neutral;
}

bool grow() {
  // Capacities run 0, 10, 30, 70 and so on up to 655350; the next step, 1310710, exceeds
  // MostSurfaces and is refused.
  uint32_t larger = capacity * 2 + 10;
  if (larger > MostSurfaces) return false;
  void *moved = std::realloc(table, sizeof(SurfaceEntry) * larger);
  // A failed realloc leaves the old block valid, so table and capacity still agree.
  if (!moved) return false;
  table = static_cast<SurfaceEntry *>(moved);
  for (uint32_t i = capacity; i < larger; i++) table[i] = SurfaceEntry{0, nullptr};
  capacity = larger;
  return true;
}

}  // namespace

int32_t surfaceSetInterpreter(const InterpreterProxy *p) {
  if (!proxyIsCompatible(p)) return 0;
  proxy = p;
  return 1;
}

const char *surfaceModuleName() { return "ZededorIdazuv"; }

int32_t surfaceInitialiseModule() {
  std::free(table);
  table = nullptr;
  capacity = used = 0;
  return 1;
}

int32_t surfaceShutdownModule() {
  // Shutdown is refused while any surface is registered, whereas initialising discards every
  // registration.
  if (used > 0) return 0;
  std::free(table);
  table = nullptr;
  capacity = 0;
  return 1;
}

uint32_t surfaceTableCapacity() { return capacity; }

// Only records of the one interface version this registry knows, 1.x, are
// taken.
int32_t ioRegisterSurface(int32_t surfaceId, const SurfaceDispatch *dispatch, int32_t *handle) {
  if (!dispatch || !handle || dispatch->majorVersion != 1) return 0;
  // When the table is full, the old capacity is the first entry that growing adds: a full table of
  // 10 grows to 30 and hands out handle 10.
  uint32_t index = capacity;
  if (used == capacity) {
    if (!grow()) return 0;
  } else {
    for (index = 0; index < capacity && table[index].dispatch; index++) {
    }
    if (index == capacity) return 0;
  }
  table[index] = SurfaceEntry{surfaceId, dispatch};
  *handle = static_cast<int32_t>(index);
  used++;
  return 1;
}

int32_t ioUnregisterSurface(int32_t handle) {
  if (!usedEntry(handle)) return 0;
  table[handle] = SurfaceEntry{0, nullptr};
  used--;
  return 1;
}

int32_t ioFindSurface(int32_t handle, const SurfaceDispatch *dispatch, int32_t *surfaceId) {
  const SurfaceEntry *entry = usedEntry(handle);
  // A null dispatch accepts any owner; otherwise the handle must belong to that very record,
  // compared by address.
  if (!entry || (dispatch && entry->dispatch != dispatch)) return 0;
  if (surfaceId) *surfaceId = entry->surfaceId;
  return 1;
}

int32_t ioGetSurfaceFormat(int32_t handle, int32_t *width, int32_t *height, int32_t *depth, int32_t *isMSB) {
  const SurfaceEntry *entry = usedEntry(handle);
  if (!entry || !entry->dispatch->getSurfaceFormat) return refuse(0);
  return entry->dispatch->getSurfaceFormat(entry->surfaceId, width, height, depth, isMSB);
}

void *ioLockSurface(int32_t handle, int32_t *pitch, int32_t x, int32_t y, int32_t w, int32_t h) {
  const SurfaceEntry *entry = usedEntry(handle);
  if (!entry || !entry->dispatch->lockSurface) return refuse<void *>(nullptr);
  return entry->dispatch->lockSurface(entry->surfaceId, pitch, x, y, w, h);
}

int32_t ioUnlockSurface(int32_t handle, int32_t x, int32_t y, int32_t w, int32_t h) {
  const SurfaceEntry *entry = usedEntry(handle);
  if (!entry || !entry->dispatch->unlockSurface) return refuse(0);
  return entry->dispatch->unlockSurface(entry->surfaceId, x, y, w, h);
}

int32_t ioShowSurface(int32_t handle, int32_t x, int32_t y, int32_t w, int32_t h) {
  const SurfaceEntry *entry = usedEntry(handle);
  if (!entry || !entry->dispatch->showSurface) return refuse(0);
  return entry->dispatch->showSurface(entry->surfaceId, x, y, w, h);
}
