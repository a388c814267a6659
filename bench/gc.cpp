// Collector costs: the allocation rate of small objects, young collection
// pauses after 4000 allocations with 1%, 10% and 50% survivors in a heap of
// 10 MB and one of 500 MB of old live data (the pause must follow the
// survivors and roots, not the heap), and full collection time per 100 MB of
// live data. With Lua 5.4 available the same allocation loop runs there too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "tools/heapwriter/heapwriter.h"

#ifdef PLOVEX_BENCH_LUA
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
#endif

namespace {

constexpr uint32_t RootSlot = 8;  // special object slot the VM never reads
constexpr uint32_t YoungAllocations = 4000;
constexpr uint32_t AllocationCount = 5000000;
constexpr int Rounds = 21;
const char *const ImagePath = "/tmp/plovex-bench-gc.image";

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The kernel with a root table of YoungAllocations slots; slot 0 will head
// the chain of old live data.
bool writeKernelImage() {
  KernelBuilder k;
  oop roots = k.instance(k.classes.array, YoungAllocations);
  k.heap.setField(k.specialObjectsArray, RootSlot, roots);
  return writeImageFile(k.heap, ImagePath, {});
}

bool loadKernel(uint32_t heapBytes) {
  HostImageFile file = hostImageFileOpen(ImagePath, "rb");
  if (file == 0) return false;
  ImageLoadResult result = loadImage(file, heapBytes, 0);
  hostImageFileClose(file);
  return result.status == ImageLoaded;
}

oop roots() { return splObj(RootSlot); }

// Old live data like a real image's mix: a chain of arrays, each holding a
// string and a word object, reachable from root slot 0, then tenured.
// The headroom is raised while building: with more survivors than headroom
// bytes, growing by the default headroom leaves no free space at all. The
// shrink threshold stays above it (shrinking keeps the headroom free).
void buildLiveData(uint32_t bytes) {
  growHeadroom = 64u << 20;
  shrinkThreshold = 128u << 20;
  oop arrayClass = splObj(ClassArray), stringClass = splObj(ClassString), bitmapClass = splObj(ClassBitmap);
  for (uint32_t i = 0; freeChunk - heapBase < bytes; i++) {
    oop link = allocate(arrayClass, 6);
    storePointer(link, 0, fetchPointer(roots(), 0));
    storePointer(link, 3, smallIntFor(static_cast<int32_t>(i)));
    storePointer(roots(), 0, link);
    oop text = allocate(stringClass, 13 + i % 20);
    storePointer(fetchPointer(roots(), 0), 1, text);
    oop words = allocate(bitmapClass, 4 + i % 8);
    storePointer(fetchPointer(roots(), 0), 2, words);
  }
  collectAll();
  growHeadroom = 4u << 20;
  shrinkThreshold = 8u << 20;
}

double allocationRate() {
  oop arrayClass = splObj(ClassArray);
  auto start = Clock::now();
  for (uint32_t i = 0; i < AllocationCount; i++) allocate(arrayClass, 2);
  return AllocationCount / millisecondsSince(start) * 1000.0;
}

// Median pause of a young collection after YoungAllocations allocations of
// which every step-th is kept in the old root table. The survivors of the
// previous round are dropped first, so the young region starts empty.
double youngPause(uint32_t percent) {
  oop arrayClass = splObj(ClassArray);
  uint32_t step = 100 / percent;
  allocsPerYoungGC = 0xFFFFFFFF;
  tenureThreshold = 0xFFFFFFFF;
  std::vector<double> pauses;
  for (int r = 0; r < Rounds + 1; r++) {
    for (uint32_t i = 1; i < YoungAllocations; i++) storePointer(roots(), i, nilOop);
    collectYoung();
    for (uint32_t i = 0; i < YoungAllocations; i++) {
      oop obj = allocate(arrayClass, 2);
      if (i % step == 0) storePointer(roots(), 1 + i / step, obj);
    }
    auto start = Clock::now();
    collectYoung();
    if (r > 0) pauses.push_back(millisecondsSince(start));  // the first warms the caches
  }
  allocsPerYoungGC = 4000;
  tenureThreshold = 2000;
  return median(pauses);
}

double fullCollectionMs() {
  std::vector<double> times;
  for (int r = 0; r < 5; r++) {
    auto start = Clock::now();
    collectAll();
    times.push_back(millisecondsSince(start));
  }
  return median(times);
}

#ifdef PLOVEX_BENCH_LUA
// The same loop in Lua: small two-slot tables dropped at once.
double luaAllocationRate() {
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  std::string chunk = "for i = 1, " + std::to_string(AllocationCount) + " do local t = {false, false} end";
  auto start = Clock::now();
  int status = luaL_dostring(L, chunk.c_str());
  double ms = millisecondsSince(start);
  lua_close(L);
  return status == LUA_OK ? AllocationCount / ms * 1000.0 : 0;
}
#endif

struct HeapFigures {
  double young[3];
  double fullMs;
  uint32_t liveBytes;
};

const uint32_t SurvivorPercents[3] = {1, 10, 50};

bool measureHeap(uint32_t liveBytes, HeapFigures *figures) {
  if (!loadKernel(liveBytes + (16u << 20))) return false;
  buildLiveData(liveBytes);
  figures->liveBytes = freeChunk - heapBase;
  for (int i = 0; i < 3; i++) figures->young[i] = youngPause(SurvivorPercents[i]);
  figures->fullMs = fullCollectionMs();
  return true;
}

}  // namespace

int main() {
  if (!writeKernelImage() || !loadKernel(64u << 20)) {
    std::fprintf(stderr, "cannot write or load the kernel image\n");
    return 1;
  }
  double rate = allocationRate();
  std::printf("allocation of 2-field Arrays   %8.1f M objects/s (%u young collections on the way)\n", rate / 1e6,
              youngGCCount);
#ifdef PLOVEX_BENCH_LUA
  double luaRate = luaAllocationRate();
  std::printf("the same loop in Lua 5.4       %8.1f M tables/s  ratio %.2f\n", luaRate / 1e6, rate / luaRate);
#endif

  HeapFigures small{}, large{};
  if (!measureHeap(10u << 20, &small) || !measureHeap(500u << 20, &large)) {
    std::fprintf(stderr, "cannot load a heap of that size\n");
    return 1;
  }
  std::printf("young collection after %u allocations, median of %d (ms)\n", YoungAllocations, Rounds);
  std::printf("  survivors   %5.0f MB heap   %5.0f MB heap   ratio (aim: about 1)\n", small.liveBytes / 1048576.0,
              large.liveBytes / 1048576.0);
  for (int i = 0; i < 3; i++)
    std::printf("  %5u%%      %10.3f      %10.3f      %6.2f\n", SurvivorPercents[i], small.young[i], large.young[i],
                large.young[i] / small.young[i]);
  std::printf("full collection, all live: %.1f ms for %.0f MB, %.1f ms per 100 MB\n", large.fullMs,
              large.liveBytes / 1048576.0, large.fullMs * 100.0 * 1048576.0 / large.liveBytes);
  std::remove(ImagePath);
  return 0;
}
