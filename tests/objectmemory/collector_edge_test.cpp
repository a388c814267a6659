// The collector's boundaries: when a young collection starts and when it
// tenures, the roots table and its overflow, the broken low-space reserve,
// compaction with little free space with and without growth, become and its
// refusals, weak slots, enumeration and the fatal misuses.
#include <functional>
#include <map>

#include "tests/objectmemory/collectorfixture.h"

namespace {

// A kernel whose root table holds `slots` nil slots; `extend` adds objects
// to the writer before the image is written.
struct EdgeHeap {
  // The writer stays alive beside the loaded heap because at() needs k.heap to translate
  // addresses.
  KernelBuilder k;
  // This is the writer's address of the root table. Once the image is loaded, the same table is
  // reached through rootTable() or slot() instead.
  oop roots = 0;
  // An ASSERT returns from its function and cannot stand in a constructor, so the outcome of the
  // load is kept here for the test to assert before it touches the heap.
  bool loaded = false;
  std::map<std::string, oop> named;  // writer objects the extension made

  // The order of the steps matters. The root table is linked into the special objects before
  // extend runs, so that the extension can hang its objects off roots. Loading comes last because
  // it takes the heap as the writer has it at that moment; an object added to k afterwards would
  // not be in the loaded heap. An absent extension is skipped, since calling an empty
  // std::function throws.
  EdgeHeap(uint32_t slots, uint32_t room, const std::function<void(EdgeHeap &)> &extend = {}) {
    roots = k.instance(k.classes.array, slots);
    k.heap.setField(k.specialObjectsArray, RootTableIndex, roots);
    if (extend) extend(*this);
    loaded = loadWithRoom(k.heap, room);
  }
  // A writer object holding its index in field 0, kept in a root slot.
  oop keptArray(uint32_t slot, int32_t id) {
    // The answer is a writer address, to be passed to at() once the heap is loaded.
    oop obj = k.array({smallIntFor(id)});
    k.heap.setField(roots, slot, obj);
    return obj;
  }
  oop at(oop written) const { return loadedAddress(k.heap, written); }
  // The slot is read through rootTable() at each call, so after a collection this answers where
  // the object is now, while an oop kept in a local variable may be stale.
  oop slot(uint32_t i) const { return fetchPointer(rootTable(), i); }
  oop arrayClass() const { return splObj(ClassArray); }
};

// A young Array of one field holding id.
oop youngArray(int32_t id) {
  // Nothing is allocated between making the object and filling it, so obj needs no protection. The
  // allocation itself can start a collection, so a caller that holds a young oop across this call
  // has to protect it or know that no collection is due.
  oop obj = allocate(splObj(ClassArray), 1);
  storePointer(obj, 0, smallIntFor(id));
  return obj;
}

// Commits what is left of the host's reservation behind the collector's
// back, so that every later request to grow is refused.
void exhaustHostReservation() {
  HeapReservation r = hostHeapReservation();
  // The request below is one page smaller than what is left, yet the check after it wants the
  // whole reservation committed, so the host has to commit a page beyond the request. With a page
  // or less left no request is made, and the check then holds only if nothing was left.
  uint32_t left = r.reservedBytes - r.committedTotal;
  if (left > r.pageSize) hostGrowHeap(r.committedEnd, left - r.pageSize);
  ASSERT_EQ(hostHeapReservation().committedTotal, hostHeapReservation().reservedBytes);
}

// The recorded roots besides the active stack chunk, which every collection
// records again because frames are written without the store check.
std::vector<oop> rootsBesidesStack() {
  std::vector<oop> roots;
  for (uint32_t i = 0; i < youngRootCount; i++)
    if (youngRoots[i] != vmStack) roots.push_back(youngRoots[i]);
  return roots;
}

// ---- When a young collection runs -------------------------------------------

class EdgeAllocationTrigger : public ::testing::TestWithParam<uint32_t> {};

// With a limit of 25, the first 25 allocations bring allocCount to 25 without a collection. The
// 26th collects before it makes its own object, and the count starts again with that object, hence
// 1 and not 0. The room of 1 MB is far more than these small arrays fill, so it is the count that
// triggers the collection.
TEST_P(EdgeAllocationTrigger, TheAllocationAfterTheLimitCollects) {
  EdgeHeap heap(1, 1u << 20);
  ASSERT_TRUE(heap.loaded);
  allocsPerYoungGC = GetParam();
  for (uint32_t i = 0; i < GetParam(); i++) allocate(heap.arrayClass(), 1);
  EXPECT_EQ(youngGCCount, 0u);
  EXPECT_EQ(allocCount, GetParam());
  allocate(heap.arrayClass(), 1);
  EXPECT_EQ(youngGCCount, 1u);
  EXPECT_EQ(allocCount, 1u);
  EXPECT_EQ(heapSoundness(), "");
}

INSTANTIATE_TEST_SUITE_P(Limits, EdgeAllocationTrigger, ::testing::Values(4000u, 25u));

// The test leaves tenureThreshold as it finds it. The rows with 2000 and 2001 survivors lie on its
// two sides and show that tenuring needs more survivors than the threshold, not just as many.
struct TenureCase {
  uint32_t survivors;
  bool tenures;
};

class EdgeTenuring : public ::testing::TestWithParam<TenureCase> {};

TEST_P(EdgeTenuring, AboveTheThresholdTheSurvivorsBecomeOld) {
  const TenureCase &c = GetParam();
  EdgeHeap heap(c.survivors, 1u << 20);
  ASSERT_TRUE(heap.loaded);
  uint32_t youngBefore = youngBase;
  // The root table is the one old object stored into, so these stores leave a single recorded root
  // however many survivors there are.
  for (uint32_t i = 0; i < c.survivors; i++) storePointer(rootTable(), i, youngArray(static_cast<int32_t>(i)));
  for (uint32_t i = 0; i < 50; i++) allocate(heap.arrayClass(), 3);  // garbage
  ASSERT_EQ(youngRootCount, 1u);
  collectYoung();
  EXPECT_EQ(survivorCount, c.survivors);
  EXPECT_EQ(tenureCount, c.tenures ? 1u : 0u);
  // Tenuring moves youngBase up to freeChunk, which leaves the young region empty. The root table
  // then refers to no young object, so it is dropped from the recorded roots and loses RootBit.
  // Without tenuring it still refers to young objects and must stay recorded for the next young
  // collection.
  EXPECT_EQ(youngBase, c.tenures ? freeChunk : youngBefore);
  EXPECT_EQ(rootsBesidesStack(), c.tenures ? std::vector<oop>{} : std::vector<oop>{rootTable()});
  EXPECT_EQ((baseHeader(rootTable()) & RootBit) != 0, !c.tenures);
  for (uint32_t i = 0; i < c.survivors; i++) ASSERT_EQ(fetchPointer(heap.slot(i), 0), smallIntFor(static_cast<int32_t>(i)));
  EXPECT_EQ(heapSoundness(), "");
}

INSTANTIATE_TEST_SUITE_P(Threshold, EdgeTenuring, ::testing::Values(TenureCase{2000, false}, TenureCase{2001, true}));

// ---- The roots table --------------------------------------------------------

struct StoreCase {
  const char *name;
  bool intoOld;
  enum { YoungValue, OldValue, IntegerValue } value;
  uint32_t stores;
  // Either 0 or 1, as there is one holder; the test also reads 1 as the holder carrying RootBit.
  uint32_t recorded;
};

class EdgeStoreCheck : public ::testing::TestWithParam<StoreCase> {};

// A store records its holder when the holder is old and the value young, because a young
// collection cannot find such a reference by tracing the young region alone. RootBit marks a
// holder that is already listed, so the two stores of youngIntoOldTwice leave one entry. A
// SmallInteger refers to nothing, and a young holder lies in the region that is traced anyway.
TEST_P(EdgeStoreCheck, RecordsOldObjectsThatGetYoungReferences) {
  const StoreCase &c = GetParam();
  oop oldHolder = 0, oldValue = 0;
  EdgeHeap heap(2, 1u << 20, [&](EdgeHeap &h) {
    oldHolder = h.keptArray(0, 1);
    oldValue = h.keptArray(1, 2);
  });
  ASSERT_TRUE(heap.loaded);
  oop holder = c.intoOld ? heap.at(oldHolder) : youngArray(3);
  oop young = youngArray(4);
  oop value = c.value == StoreCase::YoungValue ? young : c.value == StoreCase::OldValue ? heap.at(oldValue) : smallIntFor(9);
  for (uint32_t i = 0; i < c.stores; i++) storePointer(holder, 0, value);
  EXPECT_EQ(youngRootCount, c.recorded);
  EXPECT_EQ((baseHeader(holder) & RootBit) != 0, c.recorded == 1);
  if (c.recorded == 1) {
    EXPECT_EQ(youngRoots[0], holder);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, EdgeStoreCheck,
                         ::testing::Values(StoreCase{"youngIntoOldTwice", true, StoreCase::YoungValue, 2, 1},
                                           StoreCase{"oldIntoOld", true, StoreCase::OldValue, 1, 0},
                                           StoreCase{"integerIntoOld", true, StoreCase::IntegerValue, 1, 0},
                                           StoreCase{"youngIntoYoung", false, StoreCase::YoungValue, 1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A large old root is visited through its marked cards only: young objects
// stored one by one, and one stored behind the check and recorded whole,
// survive young collections that move them, and its fields follow them.
TEST(EdgeLargeRoot, YoungObjectsInItsCardsSurviveAndMove) {
  // Four times LargeRootFields puts the object well into the size that is handled by cards, and
  // the indexes stored below reach from its first field to its last.
  constexpr uint32_t Fields = 4 * LargeRootFields;
  oop written = 0;
  EdgeHeap heap(1, 4u << 20, [&](EdgeHeap &h) {
    written = h.k.instance(h.k.classes.array, Fields);
    h.k.heap.setField(h.roots, 0, written);
  });
  ASSERT_TRUE(heap.loaded);
  oop large = heap.at(written);
  // Stores into a young object are not recorded, so the case has a meaning only if the object lies
  // below youngBase.
  ASSERT_LT(large, youngBase);
  const uint32_t stored[] = {0, 127, 128, 1000, Fields / 2, Fields - 1};
  for (uint32_t i = 0; i < 3; i++) youngArray(-1);  // garbage below, so that survivors move
  for (uint32_t index : stored) storePointer(large, index, youngArray(static_cast<int32_t>(index)));
  // The next youngArray() may collect, so large rides the protect stack across it and is read back
  // in case it moved.
  protect(large);
  oop behind = youngArray(7);
  large = unprotect();
  // The unchecked store leaves the collector no sign of this slot. The object is already recorded
  // for the cards of the earlier stores, so recordIfOld() is what brings this field into the next
  // young collection.
  storePointerUnchecked(large, Fields / 4 + 3, behind);
  recordIfOld(large);
  // Seven young survivors are far too few to be tenured, so they stay young and the later rounds
  // have to find them through the large root again.
  for (int round = 0; round < 3; round++) {
    for (uint32_t i = 0; i < 50; i++) youngArray(-1);
    collectYoung();
    large = rootTable() == nilOop ? 0 : heap.slot(0);
    for (uint32_t index : stored)
      ASSERT_EQ(fetchPointer(fetchPointer(large, index), 0), smallIntFor(static_cast<int32_t>(index))) << index;
    ASSERT_EQ(fetchPointer(fetchPointer(large, Fields / 4 + 3), 0), smallIntFor(7));
    // Field 5 was never stored into, so it must still be nil after the fields around it were
    // updated.
    ASSERT_EQ(fetchPointer(large, 5), nilOop);
  }
  EXPECT_EQ(heapSoundness(), "");
}

// There is one holder more than youngRoots can take. The last store finds the table full, so its
// holder is neither listed nor given RootBit, and a young collection working from the table would
// miss that reference. A full collection traces the whole heap and does not depend on the table.
// Afterwards nothing is young, so youngBase equals freeChunk and no holder needs to be recorded.
TEST(EdgeRootsTable, AFullTableTurnsTheYoungCollectionIntoAFullOne) {
  constexpr uint32_t Holders = YoungRootsCapacity + 1;
  EdgeHeap heap(Holders, 1u << 20, [](EdgeHeap &h) {
    for (uint32_t i = 0; i < Holders; i++) h.keptArray(i, static_cast<int32_t>(i));
  });
  ASSERT_TRUE(heap.loaded);
  // The holders share this one young object, so comparing them with a single survivor shows that
  // no reference was left at the old address.
  oop young = youngArray(-5);
  for (uint32_t i = 0; i < Holders; i++) storePointer(heap.slot(i), 0, young);
  EXPECT_EQ(youngRootCount, YoungRootsCapacity);
  EXPECT_EQ(baseHeader(heap.slot(Holders - 1)) & RootBit, 0u) << "the table had no room for the last holder";
  collectYoung();
  EXPECT_EQ(rootOverflowCount, 1u);
  EXPECT_EQ(fullGCCount, 1u);
  EXPECT_EQ(rootsBesidesStack(), std::vector<oop>{});
  EXPECT_EQ(youngBase, freeChunk);
  oop survivor = fetchPointer(heap.slot(0), 0);
  EXPECT_EQ(fetchPointer(survivor, 0), smallIntFor(-5));
  for (uint32_t i = 0; i < Holders; i++) {
    ASSERT_EQ(fetchPointer(heap.slot(i), 0), survivor) << "holder " << i;
    ASSERT_EQ(baseHeader(heap.slot(i)) & RootBit, 0u);
  }
  EXPECT_EQ(heapSoundness(), "");
}

// ---- Low space ----------------------------------------------------------------

TEST(EdgeLowSpace, ABrokenReserveIsReportedAndTheObjectStillAnswered) {
  EdgeHeap heap(1, 1u << 20);
  ASSERT_TRUE(heap.loaded);
  lowSpaceReserve = 0xF0000000;  // more than the host will ever grant
  // The value only has to differ from 0, so that the drop to 0 below can be put down to the
  // low-space signal.
  checkCountdown = 100;
  oop obj = allocate(heap.arrayClass(), 10);
  EXPECT_EQ(lowSpacePending, 1u);
  // With the reserve set to 0, later allocations are no longer measured against a demand that
  // cannot be met.
  EXPECT_EQ(lowSpaceReserve, 0u);
  EXPECT_EQ(checkCountdown, 0);
  ASSERT_NE(obj, 0u);
  EXPECT_EQ(classOf(obj), heap.arrayClass());
  EXPECT_EQ(fieldCountOf(obj), 10u);
  for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(fetchPointer(obj, i), nilOop);
  EXPECT_EQ(heapSoundness(), "");

  // While the image has not been told, no full collection is tried.
  uint32_t fullBefore = fullGCCount;
  EXPECT_FALSE(ensureFreeSpace(0xF0000000));
  EXPECT_EQ(fullGCCount, fullBefore);
}

struct GrowthCase {
  const char *name;
  bool hostRefuses;
};

void PrintTo(const GrowthCase &c, std::ostream *os) { *os << c.name; }

class EdgeGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(EdgeGrowth, EnsureFreeSpaceGrowsWhenTheHostAllows) {
  EdgeHeap heap(1, ImageHeapSlack);
  ASSERT_TRUE(heap.loaded);
  // The reservation is used up after loading, so the image still gets its room and it is later
  // growth that fails.
  if (GetParam().hostRefuses) exhaustHostReservation();
  uint32_t limitBefore = heapLimit;
  EXPECT_EQ(ensureFreeSpace(5u << 20), !GetParam().hostRefuses);
  EXPECT_EQ(heapLimit > limitBefore, !GetParam().hostRefuses);
  if (!GetParam().hostRefuses) {
    EXPECT_GE(freeBytes(), 5u << 20);
  }
  EXPECT_EQ(heapSoundness(), "");
}

// Far more survivors than the free space has forwarding entries, each
// behind a garbage object: the collection grows the heap first or, when the
// host refuses, slides the objects down in several passes.
TEST_P(EdgeGrowth, CompactionWithLittleFreeSpaceKeepsEverySurvivor) {
  constexpr uint32_t Survivors = 30000;
  oop keeper = 0;
  EdgeHeap heap(1, ImageHeapSlack, [&](EdgeHeap &h) {
    keeper = h.k.instance(h.k.classes.array, Survivors);
    h.k.heap.setField(h.roots, 0, keeper);
    for (uint32_t i = 0; i < Survivors; i++) {
      // This array is dropped at once and lies directly before the kept one, so every survivor has
      // garbage below it and has to move.
      h.k.array({smallIntFor(-1)});
      h.k.heap.setField(keeper, i, h.k.array({smallIntFor(static_cast<int32_t>(i))}));
    }
  });
  ASSERT_TRUE(heap.loaded);
  if (GetParam().hostRefuses) exhaustHostReservation();
  uint32_t limitBefore = heapLimit;
  // At 8 bytes for a forwarding entry, 30000 survivors need 240000 bytes. The free space must be
  // smaller than that, or a single pass without growth would do and the case would not reach what
  // it is about.
  ASSERT_LT(freeBytes() / 8, Survivors);
  collectAll();
  EXPECT_EQ(fullGCCount, 1u);
  EXPECT_EQ(heapLimit > limitBefore, !GetParam().hostRefuses);
  EXPECT_EQ(heapSoundness(), "");
  oop kept = heap.slot(0);
  for (uint32_t i = 0; i < Survivors; i++) {
    oop element = fetchPointer(kept, i);
    ASSERT_EQ(classOf(element), heap.arrayClass()) << i;
    ASSERT_EQ(fetchPointer(element, 0), smallIntFor(static_cast<int32_t>(i)));
  }
  // This walks chunks and not objects, since a walk that skips free chunks would hide the very
  // holes looked for.
  for (oop chunk = firstHeapObject(); chunk < freeChunk; chunk = followingChunk(chunk))
    ASSERT_NE(headerTypeOf(chunk), HeaderFree) << "a hole is left at " << hexWord(chunk);
  // The loop over the elements proves that the survivors are there; the equal counts prove that
  // the garbage arrays are gone.
  EXPECT_EQ(heapObjectCount(), strongReachableCount());
}

INSTANTIATE_TEST_SUITE_P(Host, EdgeGrowth,
                         ::testing::Values(GrowthCase{"allows", false}, GrowthCase{"refuses", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Tunables an image may set, run in a child process so that a fatal error
// or a crash fails the case instead of ending the suite.
struct TunableCase {
  const char *name;
  std::function<void()> run;
};

void PrintTo(const TunableCase &c, std::ostream *os) { *os << c.name; }

class EdgeTunables : public ::testing::TestWithParam<TunableCase> {};

// The EdgeHeap made inside run() is destroyed when run() returns, yet heapSoundness() can still
// examine the heap, because the loaded heap lives in globals and not in the struct. The child
// exits with 0 for a sound heap and with 1 otherwise.
TEST_P(EdgeTunables, TheHeapStaysUsable) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        GetParam().run();
        std::exit(heapSoundness().empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

const TunableCase TunableCases[] = {
    // More live objects than headroom bytes: growing must still leave room
    // beyond the survivor reserve kept below heapLimit.
    {"moreSurvivorsThanHeadroomBytes",
     [] {
       EdgeHeap heap(1, ImageHeapSlack);
       // 0x10000 is 65536 bytes, fewer than the 100000 objects made below.
       growHeadroom = 0x10000;
       for (uint32_t i = 0; i < 100000; i++) {
         // The new link points to the former head and then replaces it in root slot 0, so the
         // chain keeps all 100000 links alive. Nothing is allocated between making a link and
         // rooting it, so it needs no protection.
         oop link = allocate(splObj(ClassArray), 1);
         storePointer(link, 0, fetchPointer(rootTable(), 0));
         storePointer(rootTable(), 0, link);
       }
     }},
    // A headroom larger than the free space that triggers a shrink.
    {"headroomAboveTheFreeSpace",
     [] {
       EdgeHeap heap(1, 12u << 20);
       growHeadroom = 16u << 20;
       collectYoung();
       // This allocation shows that the limit left by the collection still admits a new object.
       allocate(splObj(ClassArray), 1);
     }},
};

INSTANTIATE_TEST_SUITE_P(Limits, EdgeTunables, ::testing::ValuesIn(TunableCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Become -------------------------------------------------------------------

// Root slots: 0 and 1 hold x and y, 2 holds an array {x, y, x}.
struct BecomeHeap : EdgeHeap {
  // The extension runs inside the base constructor, before the BecomeHeap part exists, so it hands
  // its classes over through named. x has a class of its own, which lets a test ask with
  // firstInstanceOf() whether x still exists. It stands twice in the array of slot 2 to show that
  // more than the first reference is changed.
  BecomeHeap()
      : EdgeHeap(3, 1u << 20, [](EdgeHeap &h) {
          h.named["Ghost"] = h.k.makeClass("Ghost", h.k.classes.object, FormatFixed, 1);
          h.named["ArraySub"] = h.k.makeClass("ArraySub", h.k.classes.array, FormatIndexable, 0);
          oop x = h.k.instance(h.named["Ghost"]);
          h.k.heap.setField(x, 0, smallIntFor(100));
          oop y = h.keptArray(1, 200);
          h.k.heap.setField(h.roots, 0, x);
          h.k.heap.setField(h.roots, 2, h.k.array({x, y, x}));
        }) {}
  // The accessors answer what the slots refer to now: after a two-way become, x() answers the
  // object that used to be y.
  oop x() const { return slot(0); }
  oop y() const { return slot(1); }
  oop both() const { return slot(2); }
  oop ghost() const { return at(named.at("Ghost")); }
  oop arraySub() const { return at(named.at("ArraySub")); }
};

// Two fresh Arrays holding the given elements.
std::pair<oop, oop> becomeArrays(const std::vector<oop> &first, const std::vector<oop> &second,
                                 oop firstClass = 0) {
  // A firstClass of 0 means Array. a1 is protected across the second allocation but the elements
  // are not, so callers pass old objects or SmallIntegers, which a young collection does not move.
  oop a1 = allocate(firstClass ? firstClass : splObj(ClassArray), static_cast<uint32_t>(first.size()));
  protect(a1);
  oop a2 = allocate(splObj(ClassArray), static_cast<uint32_t>(second.size()));
  a1 = unprotect();
  for (uint32_t i = 0; i < first.size(); i++) storePointer(a1, i, first[i]);
  for (uint32_t i = 0; i < second.size(); i++) storePointer(a2, i, second[i]);
  return {a1, a2};
}

// References to x turn into references to y, even the one inside a1 that named x for the call. y
// takes over x's hash, so a hashed collection that filed x under hashX finds y in the same place.
TEST(EdgeBecome, OneWayRedirectsReferencesAndHandsOverTheHash) {
  BecomeHeap heap;
  ASSERT_TRUE(heap.loaded);
  oop x = heap.x(), y = heap.y();
  uint32_t hashX = hashOf(x);
  auto [a1, a2] = becomeArrays({x}, {y});
  ASSERT_TRUE(become(a1, a2, false));
  EXPECT_EQ(heap.x(), y);
  EXPECT_EQ(fetchPointer(heap.both(), 0), y);
  EXPECT_EQ(fetchPointer(heap.both(), 1), y);
  EXPECT_EQ(fetchPointer(heap.both(), 2), y);
  EXPECT_EQ(fetchPointer(a1, 0), y);
  EXPECT_EQ(hashOf(y), hashX);
  EXPECT_EQ(fetchPointer(y, 0), smallIntFor(200));
  EXPECT_EQ(heapSoundness(), "");
  EXPECT_NE(firstInstanceOf(heap.ghost()), 0u) << "x stays until the next collection";
  collectAll();
  EXPECT_EQ(firstInstanceOf(heap.ghost()), 0u);
  EXPECT_EQ(heapSoundness(), "");
}

// The hash stays with the reference and not with the body. Slot 0 first leads to an object with
// hashX and 100 in its field; afterwards it leads to one with the same hash but with 200.
TEST(EdgeBecome, TwoWaySwapsReferencesAndReferencesKeepTheirHash) {
  BecomeHeap heap;
  ASSERT_TRUE(heap.loaded);
  oop x = heap.x(), y = heap.y();
  uint32_t hashX = hashOf(x), hashY = hashOf(y);
  auto [a1, a2] = becomeArrays({x}, {y});
  ASSERT_TRUE(become(a1, a2, true));
  EXPECT_EQ(heap.x(), y);
  EXPECT_EQ(heap.y(), x);
  EXPECT_EQ(fetchPointer(heap.both(), 0), y);
  EXPECT_EQ(fetchPointer(heap.both(), 1), x);
  EXPECT_EQ(fetchPointer(heap.x(), 0), smallIntFor(200));
  EXPECT_EQ(fetchPointer(heap.y(), 0), smallIntFor(100));
  EXPECT_EQ(hashOf(heap.x()), hashX);
  EXPECT_EQ(hashOf(heap.y()), hashY);
  EXPECT_EQ(heapSoundness(), "");
}

struct RefusedCase {
  const char *name;
  bool twoWay;
  // Makes the two arrays from the heap's objects.
  std::function<std::pair<oop, oop>(BecomeHeap &)> arrays;
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

// The range ends one word past freeChunk, so the header of the free chunk behind the last object
// is compared too.
std::vector<uint32_t> heapWords() { return std::vector<uint32_t>(wordPointer(heapBase), wordPointer(freeChunk + 4)); }

class EdgeRefusedBecome : public ::testing::TestWithParam<RefusedCase> {};

// The arrays are made before the snapshot because allocating them changes the heap. The bounds and
// the root count are compared on their own, since they are kept outside the heap words.
TEST_P(EdgeRefusedBecome, FailsAndChangesNothing) {
  BecomeHeap heap;
  ASSERT_TRUE(heap.loaded);
  auto [a1, a2] = GetParam().arrays(heap);
  std::vector<uint32_t> before = heapWords();
  uint32_t freeBefore = freeChunk, endBefore = spaceEnd, rootsBefore = youngRootCount;
  EXPECT_FALSE(become(a1, a2, GetParam().twoWay));
  EXPECT_EQ(freeChunk, freeBefore);
  EXPECT_EQ(spaceEnd, endBefore);
  EXPECT_EQ(youngRootCount, rootsBefore);
  EXPECT_TRUE(heapWords() == before) << "the heap changed";
  EXPECT_EQ(heapSoundness(), "");
}

// A row breaks one rule and keeps the others. In notAnArray, for example, x has one field and the
// other array one element, so it cannot be the sizes that cause the refusal. In twiceInTwoWay x
// stands on both sides, and in twiceInOneWay it would be forwarded to two targets.
const RefusedCase RefusedCases[] = {
    {"differentSizes", false, [](BecomeHeap &h) { return becomeArrays({h.x()}, {h.y(), h.both()}); }},
    {"smallInteger", true, [](BecomeHeap &h) { return becomeArrays({h.x(), smallIntFor(3)}, {h.y(), h.both()}); }},
    {"subclassOfArray", false, [](BecomeHeap &h) { return becomeArrays({h.x()}, {h.y()}, h.arraySub()); }},
    {"twiceInTwoWay", true, [](BecomeHeap &h) { return becomeArrays({h.x(), h.y()}, {h.both(), h.x()}); }},
    {"twiceInOneWay", false, [](BecomeHeap &h) { return becomeArrays({h.x(), h.x()}, {h.y(), h.both()}); }},
    {"notAnArray", true, [](BecomeHeap &h) { return std::pair<oop, oop>(h.x(), becomeArrays({h.y()}, {}).first); }},
};

INSTANTIATE_TEST_SUITE_P(Arguments, EdgeRefusedBecome, ::testing::ValuesIn(RefusedCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Old arrays of 8000 distinct old objects each: the forwarding table needs
// 128000 bytes, more than the free space holds.
class EdgeBecomeTable : public ::testing::TestWithParam<bool> {};

// Both arrays come with the image, so nothing is allocated here and the snapshot can be taken
// right before the call.
TEST_P(EdgeBecomeTable, TooLittleFreeSpaceForTheTableRefuses) {
  constexpr uint32_t Pairs = 8000;
  EdgeHeap heap(2, ImageHeapSlack, [](EdgeHeap &h) {
    for (uint32_t side = 0; side < 2; side++) {
      oop array = h.k.instance(h.k.classes.array, Pairs);
      h.k.heap.setField(h.roots, side, array);
      for (uint32_t i = 0; i < Pairs; i++) h.k.heap.setField(array, i, h.k.array({smallIntFor(static_cast<int32_t>(i))}));
    }
  });
  ASSERT_TRUE(heap.loaded);
  // This fails if ImageHeapSlack ever grows enough for the table of 8000 * 16 = 128000 bytes to
  // fit, as the become would then have no reason to be refused.
  ASSERT_LT(heapLimit - freeChunk, Pairs * 16);
  std::vector<uint32_t> before = heapWords();
  uint32_t endBefore = spaceEnd;
  EXPECT_FALSE(become(heap.slot(0), heap.slot(1), GetParam()));
  EXPECT_EQ(spaceEnd, endBefore);
  EXPECT_TRUE(heapWords() == before) << "the heap changed";
  EXPECT_EQ(heapSoundness(), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, EdgeBecomeTable, ::testing::Bool());

// ---- Weak slots ---------------------------------------------------------------

struct WeakCase {
  const char *name;
  // strongToo adds an ordinary reference from root slot 1, and full chooses collectAll() over
  // collectYoung().
  bool weakIsYoung, referentIsYoung, strongToo, full;
  bool cleared;
};

void PrintTo(const WeakCase &c, std::ostream *os) { *os << c.name; }

class EdgeWeakSlots : public ::testing::TestWithParam<WeakCase> {};

// Root slot 0 holds the weak object, slot 1 the strong reference if any.
TEST_P(EdgeWeakSlots, ADeadReferentReadsNilAndIsCounted) {
  const WeakCase &c = GetParam();
  oop weakClass = 0, oldWeak = 0, oldReferent = 0;
  EdgeHeap heap(2, 1u << 20, [&](EdgeHeap &h) {
    // One fixed field and one indexed slot: field 0 is strong and must keep its 55, and field 1 is
    // the weak slot under test.
    weakClass = h.k.makeClass("Weakling", h.k.classes.object, FormatWeak, 1);
    oldWeak = h.k.instance(weakClass, 1);
    h.k.heap.setField(oldWeak, 0, smallIntFor(55));
    if (!c.weakIsYoung) h.k.heap.setField(h.roots, 0, oldWeak);
    // Nothing in the image refers to this array. It can still be used after loading because no
    // collection runs before the test has stored it.
    oldReferent = h.k.array({smallIntFor(77)});
  });
  ASSERT_TRUE(heap.loaded);
  oop weak = heap.at(oldWeak);
  if (c.weakIsYoung) {
    weak = allocate(heap.at(weakClass), 1);
    storePointer(weak, 0, smallIntFor(55));
    storePointer(rootTable(), 0, weak);
  }
  oop referent = c.referentIsYoung ? youngArray(77) : heap.at(oldReferent);
  // With an old weak object and a young referent, this store records the weak object as a root. A
  // young collection follows the weak slots of a recorded root like its strong fields, so in the
  // second row the referent stays although nothing else holds it.
  storePointer(weak, 1, referent);
  if (c.strongToo) storePointer(rootTable(), 1, referent);
  checkCountdown = 100;
  c.full ? collectAll() : collectYoung();
  weak = heap.slot(0);
  EXPECT_EQ(fetchPointer(weak, 0), smallIntFor(55));
  if (c.cleared) {
    EXPECT_EQ(fetchPointer(weak, 1), nilOop);
    // One cleared slot adds one to finalizationPending, and checkCountdown falls from 100 to 0.
    EXPECT_EQ(finalizationPending, 1u);
    EXPECT_EQ(checkCountdown, 0);
  } else {
    EXPECT_EQ(fetchPointer(fetchPointer(weak, 1), 0), smallIntFor(77));
    EXPECT_EQ(finalizationPending, 0u);
  }
  EXPECT_EQ(heapSoundness(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Referents, EdgeWeakSlots,
    ::testing::Values(WeakCase{"youngCollectionClearsAYoungReferent", true, true, false, false, true},
                      WeakCase{"anOldRecordedWeakObjectKeepsItsYoungReferent", false, true, false, false, false},
                      WeakCase{"fullCollectionClearsAnOldReferent", false, false, false, true, true},
                      WeakCase{"aStrongReferenceKeepsTheReferent", false, false, true, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- EdgeEnumeration --------------------------------------------------------------

TEST(EdgeEnumeration, WalksEveryObjectAndEveryInstanceInAddressOrder) {
  oop counted = 0, unused = 0, instances[3];
  EdgeHeap heap(2, 1u << 20, [&](EdgeHeap &h) {
    counted = h.k.makeClass("Counted", h.k.classes.object, FormatFixed, 1);
    unused = h.k.makeClass("Unused", h.k.classes.object, FormatFixed, 1);
    instances[0] = h.k.instance(counted);
    h.k.string("between");
    instances[1] = h.k.instance(counted);  // garbage: enumeration still sees it
    // The string and this empty array give the walk objects of other sizes to step over, down to
    // one without fields.
    h.k.array({});
    instances[2] = h.k.instance(counted);
    h.k.heap.setField(h.roots, 0, instances[0]);
    h.k.heap.setField(h.roots, 1, instances[2]);
  });
  ASSERT_TRUE(heap.loaded);
  EXPECT_EQ(firstObject(), firstHeapObject());
  // The first object is counted before the loop starts. last trails next by one, so it ends on the
  // final object, after which nextObject() must answer 0.
  uint32_t count = 1;
  oop last = firstObject();
  for (oop next = nextObject(last); next != 0; next = nextObject(next), count++) last = next;
  EXPECT_EQ(count, heapObjectCount());
  EXPECT_EQ(nextObject(last), 0u);

  oop found = firstInstanceOf(heap.at(counted));
  // The writer places objects in the order they are made, so instances is in address order
  // already.
  for (oop expected : instances) {
    ASSERT_EQ(found, heap.at(expected));
    found = nextInstanceAfter(found);
  }
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(firstInstanceOf(heap.at(unused)), 0u);
  EXPECT_EQ(firstInstanceOf(classOf(nilOop)), 0u) << "nil stands for not found";
  EXPECT_EQ(nextInstanceAfter(smallIntFor(5)), 0u);
}

// ---- Fatal misuse -------------------------------------------------------------

struct FatalCase {
  const char *name;
  std::function<void(oop weak)> misuse;
  const char *message;
};

void PrintTo(const FatalCase &c, std::ostream *os) { *os << c.name; }

class CollectorDeathTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(CollectorDeathTest, EndsTheProgramWithItsOwnMessage) {
  oop weakClass = 0;
  EdgeHeap heap(1, 1u << 20, [&](EdgeHeap &h) {
    weakClass = h.k.makeClass("Weakling", h.k.classes.object, FormatWeak, 2);
    h.k.heap.setField(h.roots, 0, h.k.instance(weakClass, 3));
  });
  ASSERT_TRUE(heap.loaded);
  oop weak = heap.slot(0);
  // The instance has 2 fixed fields and 3 indexed slots; the answer 2 shows that the function
  // works on a weak object and leaves the indexed part out.
  ASSERT_EQ(fixedFieldsOfWeak(weak), 2u);
  // The log goes to standard output; the death test reads standard error.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        GetParam().misuse(weak);
      },
      ::testing::ExitedWithCode(255), GetParam().message);
}

const FatalCase FatalCases[] = {
    {"protectOverflow",
     [](oop) {
       // The loop includes ProtectStackCapacity itself, so it pushes one entry more than the stack
       // holds.
       for (uint32_t i = 0; i <= ProtectStackCapacity; i++) protect(smallIntFor(1));
     },
     "protect stack overflow"},
    {"protectUnderflow", [](oop) { unprotect(); }, "protect stack underflow"},
    {"fixedFieldsOfANonWeakObject", [](oop) { fixedFieldsOfWeak(nilOop); },
     "Called fixedFieldsOfWeak: with a non-weak oop"},
};

INSTANTIATE_TEST_SUITE_P(Misuse, CollectorDeathTest, ::testing::ValuesIn(FatalCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
