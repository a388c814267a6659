// The collector against a model: random object graphs of every format,
// random stores through the store check, young and full collections and
// becomes. The model decides on its own which objects exist after each
// collection; after every step each of them must hold what the model holds
// (compared through the graph), dead weak referents must read nil, and the
// heap must be sound with no garbage left after a full collection.
#include <cstring>
#include <functional>
#include <random>
#include <unordered_map>

#include "tests/objectmemory/collectorfixture.h"

namespace {

// The order is an index shared by three places: the rows of Kinds, the classes from
// makeKindClasses() and the class table in root slot 0 that classFor() reads. A new kind needs its
// entry at the same position in each. KRoots, KArray and KBecomeArray have the same class and
// differ only in how the model treats them.
enum Kind : uint8_t {
  KRoots, KArray, KNode, KRecord, KWeak, KCompactWeak, KPoint, KEmpty,
  KByteArray, KString, KBitmap, KFloat, KBecomeArray, KArraySub, KindCount
};

// Giving this class a compact index makes its objects below 256 bytes use the short header, while
// ModelWeak covers weak objects that name their class in a header word.
constexpr uint32_t CompactWeakIndex = 12;
// Slot 0 holds the class table, which leaves 63 slots for the graph.
constexpr uint32_t RootSlots = 64;
constexpr uint32_t NoId = 0xFFFFFFFF;

struct KindRow {
  const char *name;
  uint32_t format;      // FormatBytes stands for all byte formats
  uint32_t fixed;       // fixed pointer fields
  bool indexable;
  uint32_t exactCount;  // words of a fixed-size word object, else 0
  bool carriesId;       // field 0, word 0 or bytes 0-3 hold the id
  bool made;            // the allocation step makes these
};

const KindRow Kinds[KindCount] = {
    {"roots", FormatIndexable, 0, true, 0, false, false},
    {"Array", FormatIndexable, 0, true, 0, true, true},
    {"Node", FormatFixed, 3, false, 0, true, true},
    {"Record", FormatFixedAndIndexable, 2, true, 0, true, true},
    {"Weak", FormatWeak, 1, true, 0, true, true},
    {"CompactWeak", FormatWeak, 2, true, 0, true, true},
    {"Point", FormatFixed, 2, false, 0, true, true},
    {"Empty", FormatEmpty, 0, false, 0, false, true},
    {"ByteArray", FormatBytes, 0, true, 0, true, true},
    {"String", FormatBytes, 0, true, 0, true, true},
    {"Bitmap", FormatWords, 0, true, 0, true, true},
    {"Float", FormatWords, 0, true, 2, true, true},
    {"becomeArray", FormatIndexable, 0, true, 0, false, false},
    {"ArraySub", FormatIndexable, 0, true, 0, false, false},
};

// One class per kind, in kind order; the table hangs off the root table.
std::vector<oop> makeKindClasses(KernelBuilder &k) {
  KernelClasses &c = k.classes;
  return {c.array,
          c.array,
          k.makeClass("ModelNode", c.object, FormatFixed, 3),
          k.makeClass("ModelRecord", c.object, FormatFixedAndIndexable, 2),
          k.makeClass("ModelWeak", c.object, FormatWeak, 1),
          k.makeClass("ModelCompactWeak", c.object, FormatWeak, 2, CompactWeakIndex),
          c.point,
          k.makeClass("ModelEmpty", c.object, FormatEmpty, 0),
          c.byteArray,
          c.string,
          c.bitmap,
          c.floatClass,
          c.array,
          k.makeClass("ModelArraySub", c.array, FormatIndexable, 0)};
}

struct Value {
  // Outside marks a slot whose referent the model does not follow; the one such slot is the class
  // table's. The comparison with the heap skips it.
  enum Tag : uint8_t { Nil, Int, Ref, Outside } tag = Nil;
  uint32_t bits = 0;  // the SmallInteger word, or the referent's id
};

// An object's id is its index in Model::objects. Entries are never removed, so an id stays valid
// after the object has died, and references are held as ids because addresses change with
// collections. The format decides which of the three vectors holds the contents.
struct Object {
  Kind kind = KRoots;
  bool alive = true;  // still in the heap, reachable or not
  oop address = 0;
  uint32_t hash = 0;
  std::vector<Value> fields;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> words;
};

const KindRow &rowOf(const Object &o) { return Kinds[o.kind]; }
bool isWeakKind(Kind k) { return Kinds[k].format == FormatWeak; }
bool isPointerKind(Kind k) { return isPointerFormat(Kinds[k].format); }

struct Config {
  const char *name;
  uint32_t seed;
  uint32_t steps;
  uint32_t room;  // free bytes at load
  uint32_t allocsPerYoungGC;
  uint32_t tenureThreshold;
  uint32_t dropPercent;  // how often a store may overwrite a reference
};

void PrintTo(const Config &c, std::ostream *os) { *os << c.name << " (seed " << c.seed << ")"; }

// randomMode() casts a random number to this type, so Small has to stay last: it is left out of
// the draw for kinds that allocateSmall() is not used for.
enum AllocMode { Filled, Unfilled, Small };

// These counts let the test demand at its end that the random run really reached the cases it is
// meant for.
struct Coverage {
  uint32_t young = 0, full = 0, weakCleared = 0, becomes = 0, refusedBecomes = 0, tenures = 0;
};

// step() performs one random operation on the heap and the same on objects, and check() then
// compares the two. An operation that may collect goes through collecting(), which brings the
// model's addresses up to date before they are used again. A mismatch noticed during a step is
// kept in failure for check() to report.
class Model {
 public:
  explicit Model(const Config &config);
  bool loaded = false;
  std::string failure;
  Coverage coverage;

  const char *step();
  std::string check();

 private:
  uint32_t dropPercent;
  std::mt19937 rng;
  std::vector<Object> objects;
  uint32_t kernelObjects = 0;
  std::vector<uint32_t> protectedIds;  // NoId for a SmallInteger pushed
  // Set by applyCollection() and compared by collectStep() with a count taken from the heap.
  uint32_t youngSurvivorsExpected = 0;

  // The test for 0 avoids a division by zero when a caller has an empty range.
  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  // The first reason is kept, because later ones tend to be its consequences.
  void fail(const std::string &why) {
    if (failure.empty()) failure = why;
  }
  std::string describe(uint32_t id) const { return std::to_string(id) + " (" + Kinds[objects[id].kind].name + ")"; }

  oop classFor(Kind k) const { return fetchPointer(fetchPointer(rootTable(), 0), k); }
  uint32_t countOf(const Object &o) const;
  uint32_t byteSizeOf(const Object &o) const;
  oop wordFor(const Value &v) const;
  // The fixed fields of a weak object are strong. In a CompactWeak, with 2 fixed fields, fields 0
  // and 1 keep their referents alive and the slots from 2 on do not.
  bool strongField(const Object &o, uint32_t i) const { return !isWeakKind(o.kind) || i < rowOf(o).fixed; }
  // Random stores must not overwrite field 0 where it holds the class table or an id. Become
  // arrays carry no id, so their elements start at 0.
  uint32_t firstStorable(const Object &o) const { return (o.kind == KRoots || rowOf(o).carriesId) ? 1 : 0; }

  std::vector<uint32_t> strongReach() const;
  std::vector<uint32_t> handles() const;
  std::vector<uint32_t> storeTargets() const;
  Value randomValue(const std::vector<uint32_t> &pool);
  void storeInto(uint32_t id, uint32_t field, Value v);
  bool storeSomewhere(uint32_t id);

  oop collecting(const std::function<oop()> &op);
  uint32_t applyCollection(bool full, uint32_t youngBaseBefore);
  void resolveAddresses(bool full, uint32_t youngBaseBefore);

  uint32_t randomCount(Kind k);
  uint32_t newObject(Kind k, uint32_t count, AllocMode mode);
  void checkFreshShape(uint32_t id, AllocMode mode);
  void fillFresh(uint32_t id, AllocMode mode);
  Kind randomMadeKind();
  AllocMode randomMode(Kind k);

  const char *allocateStep();
  const char *protectedPairStep();
  const char *storeStep();
  const char *collectStep(int which);
  const char *becomeStep();
  const char *refusedBecomeStep();
  std::string checkObjectAgainstModel(uint32_t id, const std::unordered_set<oop> &heapObjects) const;
};

Model::Model(const Config &config) : dropPercent(config.dropPercent), rng(config.seed) {
  KernelBuilder k;
  std::vector<oop> classes = makeKindClasses(k);
  oop classTable = k.array(classes);
  oop roots = k.instance(k.classes.array, RootSlots);
  k.heap.setField(roots, 0, classTable);
  k.heap.setField(k.specialObjectsArray, RootTableIndex, roots);
  if (!loadWithRoom(k.heap, config.room)) return;
  allocsPerYoungGC = config.allocsPerYoungGC;
  tenureThreshold = config.tenureThreshold;
  // The root table becomes object 0. strongReach() starts from that id, and the code that draws
  // from its answer knows the root table as the first entry.
  Object table;
  table.address = rootTable();
  table.hash = hashOf(table.address);
  table.fields.assign(RootSlots, Value{});
  table.fields[0] = Value{Value::Outside, 0};
  objects.push_back(table);
  // This counts the objects the model does not list: what is reachable right after loading, less
  // the root table, which is object 0. No step stores into them, so the number holds for the whole
  // run and lets a full collection be checked by count.
  kernelObjects = strongReachableCount() - 1;
  loaded = true;
}

uint32_t Model::countOf(const Object &o) const {
  if (isPointerKind(o.kind)) return static_cast<uint32_t>(o.fields.size());
  return static_cast<uint32_t>(rowOf(o).format == FormatWords ? o.words.size() : o.bytes.size());
}

uint32_t Model::byteSizeOf(const Object &o) const {
  // One header word and the contents rounded up to whole words: 5 bytes take 4 + 8 = 12.
  if (rowOf(o).format == FormatBytes) return 4 + ((countOf(o) + 3) & ~3u);
  return 4 + 4 * countOf(o);
}

oop Model::wordFor(const Value &v) const {
  switch (v.tag) {
    case Value::Nil: return nilOop;
    case Value::Int: return v.bits;
    case Value::Ref: return objects[v.bits].address;
    case Value::Outside: break;
  }
  // Outside ends up here. Nothing stores such a value, so the 0 does not reach the heap.
  return 0;
}

// ---- Reachability in the model --------------------------------------------

std::vector<uint32_t> Model::strongReach() const {
  std::vector<char> seen(objects.size(), 0);
  // order serves as both the queue and the answer. Id 0 is its first entry, which callers rely on
  // when they erase the first element to leave the root table out.
  std::vector<uint32_t> order = {0};
  seen[0] = 1;
  for (size_t n = 0; n < order.size(); n++) {
    const Object &o = objects[order[n]];
    for (uint32_t i = 0; i < o.fields.size(); i++) {
      const Value &v = o.fields[i];
      if (v.tag == Value::Ref && strongField(o, i) && !seen[v.bits]) {
        seen[v.bits] = 1;
        order.push_back(v.bits);
      }
    }
  }
  return order;
}

// What a program could get hold of: the strongly reachable objects and the
// live referents of their weak slots.
std::vector<uint32_t> Model::handles() const {
  std::vector<uint32_t> strong = strongReach();
  std::vector<char> seen(objects.size(), 0);
  for (uint32_t id : strong) seen[id] = 1;
  std::vector<uint32_t> all = strong;
  for (uint32_t id : strong) {
    const Object &o = objects[id];
    for (uint32_t i = 0; i < o.fields.size(); i++) {
      const Value &v = o.fields[i];
      // An object held by a weak slot alone is added, but its own fields are not followed. Once it
      // is stored somewhere strong, strongReach() finds it and what hangs off it.
      if (v.tag == Value::Ref && !seen[v.bits] && objects[v.bits].alive) {
        seen[v.bits] = 1;
        all.push_back(v.bits);
      }
    }
  }
  all.erase(all.begin());  // never the root table itself
  return all;
}

std::vector<uint32_t> Model::storeTargets() const {
  std::vector<uint32_t> targets;
  // The root table has 63 storable slots, so it qualifies and comes first; storeStep() depends on
  // the answer not being empty.
  for (uint32_t id : strongReach())
    if (objects[id].fields.size() > firstStorable(objects[id])) targets.push_back(id);
  return targets;
}

Value Model::randomValue(const std::vector<uint32_t> &pool) {
  uint32_t roll = below(100);
  // With an empty pool a roll below 60 falls through to the integers, so 85 rolls in 100 give an
  // integer and the rest nil.
  if (roll < 60 && !pool.empty()) return Value{Value::Ref, pool[below(static_cast<uint32_t>(pool.size()))]};
  if (roll < 85) {
    static const int32_t edges[] = {0, -1, 1, SmallIntegerMax, SmallIntegerMin};
    int32_t n = chance(20) ? edges[below(5)] : static_cast<int32_t>(rng() % 2000001) - 1000000;
    return Value{Value::Int, smallIntFor(n)};
  }
  return Value{};
}

void Model::storeInto(uint32_t id, uint32_t field, Value v) {
  Object &o = objects[id];
  // The heap and the model change together here. The address must be current, which it is as long
  // as operations that may collect run through collecting().
  storePointer(o.address, field, wordFor(v));
  o.fields[field] = v;
}

// Into a slot of a reachable object, mostly one that holds no reference, so
// that the graph grows; answers false when there is no slot.
bool Model::storeSomewhere(uint32_t id) {
  std::vector<uint32_t> targets = storeTargets();
  if (targets.empty()) return false;
  uint32_t target = targets[below(static_cast<uint32_t>(targets.size()))];
  const Object &t = objects[target];
  uint32_t first = firstStorable(t), slots = static_cast<uint32_t>(t.fields.size()) - first;
  uint32_t field = first + below(slots);
  // A slot that already holds a reference is given up in 85 of 100 tries, up to 8 times, so
  // overwriting one stays possible but rare.
  for (uint32_t tries = 0; tries < 8 && t.fields[field].tag == Value::Ref && chance(85); tries++)
    field = first + below(slots);
  storeInto(target, field, Value{Value::Ref, id});
  return true;
}

// ---- Collections in the model ---------------------------------------------

// Runs an operation that may collect; when it did, applies the collection to
// the model and finds every surviving object's new address.
oop Model::collecting(const std::function<oop()> &op) {
  // An operation may run no collection, one, or several, so the counters before and after it tell
  // what happened.
  uint32_t youngBefore = youngGCCount, fullBefore = fullGCCount, tenuresBefore = tenureCount;
  uint32_t finalizationBefore = finalizationPending, youngBaseBefore = youngBase;
  // The value only has to differ from 0, so that clearing a weak slot can be seen to reset it.
  checkCountdown = 12345;
  oop result = op();
  uint32_t youngRuns = youngGCCount - youngBefore, fullRuns = fullGCCount - fullBefore;
  if (youngRuns + fullRuns == 0) return result;
  coverage.young += youngRuns;
  coverage.full += fullRuns;
  coverage.tenures += tenureCount - tenuresBefore;
  bool full = fullRuns > 0;
  // This has to come before resolveAddresses(), because it tells old objects from young ones by
  // the addresses from before the collection, which the other call overwrites.
  uint32_t cleared = applyCollection(full, youngBaseBefore);
  coverage.weakCleared += cleared;
  uint32_t signalled = finalizationPending - finalizationBefore;
  // Several collections in a row may clear slots of weak objects that a
  // later one reclaims.
  if (youngRuns + fullRuns == 1 ? signalled != cleared : signalled < cleared)
    fail("finalizationPending grew by " + std::to_string(signalled) + ", the model cleared " +
         std::to_string(cleared) + " weak slots");
  if (cleared > 0 && checkCountdown != 0) fail("clearing weak slots left checkCountdown set");
  resolveAddresses(full, youngBaseBefore);
  if (full && failure.empty()) {
    uint32_t alive = 0;
    for (const Object &o : objects) alive += o.alive;
    // An object the operation has just made is in the heap but not yet in objects, so it is added
    // here. The collect steps answer 0 and add nothing.
    uint32_t expected = kernelObjects + alive + (result != 0 ? 1 : 0);
    if (heapObjectCount() != expected)
      fail("after a full collection the heap holds " + std::to_string(heapObjectCount()) + " objects, expected " +
           std::to_string(expected));
  }
  return result;
}

// Marks what survives by the collector's rules, clears dead weak slots and
// forgets the dead; answers the slots cleared.
uint32_t Model::applyCollection(bool full, uint32_t youngBaseBefore) {
  size_t n = objects.size();
  std::vector<char> live(n, 0);
  std::vector<uint32_t> work;
  // A young collection frees nothing below the former youngBase, so only objects from there on
  // have to be proved alive.
  auto inRegion = [&](uint32_t id) { return full || objects[id].address >= youngBaseBefore; };
  auto reach = [&](uint32_t id) {
    if (objects[id].alive && !live[id] && inRegion(id)) {
      live[id] = 1;
      work.push_back(id);
    }
  };
  // With root set, weak slots are followed like strong fields. That is how recorded roots and
  // protected objects are treated, while an object reached later through the work list keeps its
  // weak slots weak.
  auto trace = [&](uint32_t id, bool root) {
    const Object &o = objects[id];
    for (uint32_t i = 0; i < o.fields.size(); i++)
      if (o.fields[i].tag == Value::Ref && (root || strongField(o, i))) reach(o.fields[i].bits);
  };
  reach(0);
  if (!full) {
    // Old objects stay; any that refers into the young region is a recorded
    // root, all of whose fields are traced.
    for (uint32_t id = 0; id < n; id++)
      if (objects[id].alive && !inRegion(id)) {
        live[id] = 1;
        trace(id, true);
      }
  }
  for (uint32_t id : protectedIds)
    if (id != NoId) {
      // reach() only queues the object, and the work list would pass over its weak slots, so the
      // fields are traced here as those of a root.
      reach(id);
      trace(id, true);
    }
  while (!work.empty()) {
    uint32_t id = work.back();
    work.pop_back();
    trace(id, false);
  }
  uint32_t cleared = 0;
  for (uint32_t id = 0; id < n; id++) {
    Object &o = objects[id];
    if (!o.alive || !live[id] || !isWeakKind(o.kind)) continue;
    // Only the indexed slots are weak, so the scan starts behind the fixed fields. In a young
    // collection the old referents were marked live above, which leaves young ones as the
    // candidates for clearing.
    for (uint32_t i = rowOf(o).fixed; i < o.fields.size(); i++) {
      Value &v = o.fields[i];
      if (v.tag == Value::Ref && !live[v.bits]) {
        v = Value{};
        cleared++;
      }
    }
  }
  // The count uses the addresses from before the collection, so it covers the survivors of the
  // former young region even if they were tenured.
  youngSurvivorsExpected = 0;
  for (uint32_t id = 0; id < n; id++) {
    if (!live[id]) objects[id].alive = false;
    if (objects[id].alive && objects[id].address >= youngBaseBefore) youngSurvivorsExpected++;
  }
  return cleared;
}

// New addresses, followed through the graph from the root table, the protect
// stack and (after a young collection) the old objects, which stay put.
void Model::resolveAddresses(bool full, uint32_t youngBaseBefore) {
  std::vector<oop> fresh(objects.size(), 0);
  std::unordered_map<oop, uint32_t> owner;
  std::vector<uint32_t> queue;
  auto assign = [&](uint32_t id, oop address, const std::string &via) {
    // A fresh address of 0 means not found yet. When a second path leads to the object, it must
    // give the same address, or some reference was not updated.
    if (fresh[id] != 0) {
      if (fresh[id] != address)
        fail("object " + describe(id) + " found at " + hexWord(address) + " and " + hexWord(fresh[id]) + via);
      return;
    }
    // The address is tested before anything is read through it: it must be an aligned heap
    // address, and the object must end by freeChunk. The sum is made in 64 bits so that a wild
    // address near the top of the range cannot wrap round and pass.
    if (isSmallInt(address) || (address & 3) || address < heapBase ||
        uint64_t(address) + byteSizeOf(objects[id]) > freeChunk) {
      fail("object " + describe(id) + " lost: " + hexWord(address) + via);
      return;
    }
    auto [it, added] = owner.insert({address, id});
    if (!added) {
      fail("objects " + describe(id) + " and " + describe(it->second) + " share " + hexWord(address) + via);
      return;
    }
    fresh[id] = address;
    queue.push_back(id);
  };
  assign(0, rootTable(), " (root table)");
  for (uint32_t i = 0; i < protectedIds.size(); i++)
    if (protectedIds[i] != NoId) assign(protectedIds[i], protectStack[i], " (protect stack)");
  if (!full)
    for (uint32_t id = 0; id < objects.size(); id++)
      if (objects[id].alive && objects[id].address < youngBaseBefore) assign(id, objects[id].address, " (old)");
  // Fields are read through the new addresses while the queue grows. The loop stops at the first
  // failure, since the addresses found after it would mean little.
  for (size_t n = 0; n < queue.size() && failure.empty(); n++) {
    uint32_t id = queue[n];
    const Object &o = objects[id];
    for (uint32_t i = 0; i < o.fields.size(); i++) {
      const Value &v = o.fields[i];
      if (v.tag == Value::Ref && objects[v.bits].alive)
        assign(v.bits, fetchPointer(fresh[id], i), " via field " + std::to_string(i) + " of " + describe(id));
    }
  }
  for (uint32_t id = 0; id < objects.size() && failure.empty(); id++) {
    if (!objects[id].alive) continue;
    // Either the collector lost the last reference to the object or the model wrongly counts it as
    // alive; both must end the run.
    if (fresh[id] == 0) fail("object " + describe(id) + " survives in the model but nothing leads to it");
    objects[id].address = fresh[id];
  }
}

// ---- Allocation -------------------------------------------------------------

uint32_t Model::randomCount(Kind k) {
  // The larger ranges begin where an object reaches 256 bytes, the size from which
  // checkObjectAgainstModel() expects the header with a size word. An Array of 63 fields takes 4 +
  // 4 * 63 = 256 bytes, and a string of 249 bytes takes 4 + 252 = 256. The smallest counts still
  // leave room for the id where it lies in the indexed part: one field, one word or four bytes.
  auto pick = [&](uint32_t small, uint32_t lo, uint32_t hi, uint32_t bigPercent) {
    return chance(bigPercent) ? lo + below(hi - lo + 1) : small;
  };
  switch (k) {
    case KArray: return chance(20) ? 17 + below(46) : pick(1 + below(16), 63, 200, 12);
    case KRecord: return pick(below(11), 62, 90, 10);
    case KWeak:
    case KCompactWeak: return pick(below(9), 62, 80, 10);
    case KByteArray:
    case KString: return pick(4 + below(57), 249, 600, 15);
    case KBitmap: return pick(1 + below(20), 63, 150, 12);
    case KFloat: return 2;
    default: return 0;
  }
}

Kind Model::randomMadeKind() {
  for (;;) {
    // Kinds that the become steps make for themselves are drawn again.
    Kind k = static_cast<Kind>(below(KindCount));
    if (Kinds[k].made) return k;
  }
}

AllocMode Model::randomMode(Kind k) {
  // Node, Point and Empty qualify: their size follows from the fixed fields alone, as
  // allocateSmall() is given a byte size and no count.
  bool small = !Kinds[k].indexable && Kinds[k].exactCount == 0;
  uint32_t roll = below(small ? 3 : 2);
  return static_cast<AllocMode>(roll);
}

// Allocates, answers the new object's id (NoId on a failure).
uint32_t Model::newObject(Kind k, uint32_t count, AllocMode mode) {
  oop cls = classFor(k);
  // One header word and the fixed fields: a Node with 3 fields takes 16 bytes.
  uint32_t smallSize = 4 + 4 * Kinds[k].fixed;
  // The object enters the model after the allocation, so a collection started by it is applied to
  // the graph as it was before.
  oop obj = collecting([&] {
    if (mode == Small) return allocateSmall(cls, smallSize);
    return mode == Filled ? allocate(cls, count) : allocateUnfilled(cls, count);
  });
  if (lowSpacePending) lowSpacePending = 0;  // the image would have been told
  if (!failure.empty()) return NoId;
  uint32_t id = static_cast<uint32_t>(objects.size());
  Object o;
  o.kind = k;
  o.address = obj;
  // The hash is taken from the heap once. From here on only a become may change it, and later
  // checks compare against this value.
  o.hash = hashOf(obj);
  uint32_t total = Kinds[k].fixed + count;
  if (isPointerKind(k)) o.fields.assign(total, Value{});
  else if (Kinds[k].format == FormatWords) o.words.assign(count, 0);
  else o.bytes.assign(count, 0);
  objects.push_back(o);
  checkFreshShape(id, mode);
  if (failure.empty()) fillFresh(id, mode);
  return failure.empty() ? id : NoId;
}

void Model::checkFreshShape(uint32_t id, AllocMode mode) {
  const Object &o = objects[id];
  oop obj = o.address;
  // A new object has to lie in the young region, because fillFresh() and the steps store into it
  // before the next collection on that footing.
  if (obj < youngBase || obj + byteSizeOf(o) > freeChunk) return fail("new object " + describe(id) + " not young");
  // A filled allocation is the one whose contents are checked; after the other modes fillFresh()
  // writes the fields before anything reads them.
  if (mode != Filled) return;
  for (uint32_t i = 0; i < o.fields.size(); i++)
    if (fetchPointer(obj, i) != nilOop) return fail("new object " + describe(id) + " field not nil");
  for (uint32_t i = 0; i < o.words.size(); i++)
    if (fetchPointer(obj, i) != 0) return fail("new object " + describe(id) + " word not 0");
  for (uint32_t i = 0; i < o.bytes.size(); i++)
    if (firstByteOf(obj)[i] != 0) return fail("new object " + describe(id) + " byte not 0");
}

// Writes the id and random contents into every field the model holds.
void Model::fillFresh(uint32_t id, AllocMode mode) {
  Object &o = objects[id];
  bool carriesId = rowOf(o).carriesId;
  for (uint32_t i = 0; i < o.fields.size(); i++) {
    // The pool is empty, so a new object starts without references and the steps alone shape the
    // graph.
    Value v = carriesId && i == 0 ? Value{Value::Int, smallIntFor(static_cast<int32_t>(id))} : randomValue({});
    // A filled object has nil here already. In the other modes nil must be written, or the field
    // would keep whatever the memory held and the collector would take it for an oop.
    if (mode == Filled && v.tag == Value::Nil) continue;
    storeInto(id, i, v);
  }
  for (uint32_t i = 0; i < o.words.size(); i++) {
    // Raw words that look like oops must be left alone by the collector.
    uint32_t w = i == 0 ? id : (chance(30) ? objects[below(id)].address : static_cast<uint32_t>(rng()));
    o.words[i] = w;
    // Raw words bypass the store check, as they are not references even when they equal an
    // object's address. The id is at least 1 here, so below(id) finds an earlier object, which may
    // be dead.
    longAtPut(fieldAddress(o.address, i), w);
  }
  // The id is written low byte first: id 300 becomes 44, 1, 0, 0. Byte objects are at least 4
  // long, so it fits.
  for (uint32_t i = 0; i < o.bytes.size(); i++) o.bytes[i] = i < 4 ? static_cast<uint8_t>(id >> (8 * i)) : rng() & 0xFF;
  if (!o.bytes.empty()) std::memcpy(firstByteOf(o.address), o.bytes.data(), o.bytes.size());
}

// ---- Steps ------------------------------------------------------------------

const char *Model::allocateStep() {
  Kind k = randomMadeKind();
  uint32_t id = newObject(k, randomCount(k), randomMode(k));
  // About one new object in ten is left unreferenced, as garbage for the next collection.
  if (id != NoId && chance(90)) storeSomewhere(id);
  return "allocate";
}

// The first object is protected across the second allocation, which may
// move it; a SmallInteger sometimes rides the protect stack along.
const char *Model::protectedPairStep() {
  Kind k = randomMadeKind();
  uint32_t first = newObject(k, randomCount(k), randomMode(k));
  if (first == NoId) return "protectedPair";
  bool withInteger = chance(30);
  // protect() and protectedIds are pushed and popped together. resolveAddresses() pairs the two
  // stacks by index, and check() compares their depths.
  protect(objects[first].address);
  protectedIds.push_back(first);
  if (withInteger) {
    protect(smallIntFor(-77));
    protectedIds.push_back(NoId);
  }
  Kind k2 = randomMadeKind();
  uint32_t second = newObject(k2, randomCount(k2), randomMode(k2));
  if (withInteger) {
    if (unprotect() != smallIntFor(-77)) fail("a SmallInteger on the protect stack changed");
    protectedIds.pop_back();
  }
  // The pop comes before the test for failure, so both stacks are level again on either way out.
  oop back = unprotect();
  protectedIds.pop_back();
  if (!failure.empty() || second == NoId) return "protectedPair";
  // A collection in between has set the model's address from the protect stack, so the two differ
  // only if the entry changed afterwards.
  if (back != objects[first].address) fail("unprotect answered " + hexWord(back) + " for " + describe(first));
  Object &a = objects[first];
  // The last field of a weak object with indexed slots is a weak slot, so this reference does not
  // always keep the second object alive.
  if (a.fields.size() > firstStorable(a)) storeInto(first, static_cast<uint32_t>(a.fields.size()) - 1, Value{Value::Ref, second});
  storeSomewhere(first);
  return "protectedPair";
}

// Rarely into the root table, whose slots hold whole subgraphs.
const char *Model::storeStep() {
  std::vector<uint32_t> targets = storeTargets();
  uint32_t target = targets[below(static_cast<uint32_t>(targets.size()))];
  // targets[0] is the root table, so the new choice is made among the entries from 1 on.
  if (target == 0 && targets.size() > 1 && chance(90)) target = targets[1 + below(static_cast<uint32_t>(targets.size()) - 1)];
  const Object &t = objects[target];
  uint32_t first = firstStorable(t), slots = static_cast<uint32_t>(t.fields.size()) - first;
  uint32_t field = first + below(slots);
  // Mostly over a slot without a reference: every drop loses a subgraph.
  for (uint32_t tries = 0; tries < 8 && t.fields[field].tag == Value::Ref && !chance(dropPercent); tries++)
    field = first + below(slots);
  // handles() also offers objects held by weak slots alone, so a store can give such an object a
  // strong reference again.
  storeInto(target, field, randomValue(handles()));
  return "store";
}

const char *Model::collectStep(int which) {
  uint32_t youngBaseBefore = youngBase, fullBefore = fullGCCount;
  switch (which) {
    case 0:
      collecting([] { collectYoung(); return oop(0); });
      // Counting from the former youngBase takes in survivors that were tenured. When the young
      // collection turned into a full one the comparison is skipped, since old objects may have
      // moved too and the former base no longer parts them from young ones.
      if (failure.empty() && fullGCCount == fullBefore && heapObjectCount(youngBaseBefore) != youngSurvivorsExpected)
        fail("the young region holds " + std::to_string(heapObjectCount(youngBaseBefore)) + " objects, expected " +
             std::to_string(youngSurvivorsExpected));
      return "collectYoung";
    case 1:
      collecting([] { collectAll(); return oop(0); });
      if (failure.empty() && strongReachableCount() != heapObjectCount()) fail("garbage left after collectAll");
      return "collectAll";
    default: {
      // Small requests can often be met from the free space, while large ones may need a
      // collection or growth. collecting() copes with both outcomes.
      uint32_t bytes = chance(80) ? below(20000) : below(400000);
      collecting([&] {
        ensureFreeSpace(bytes);
        return oop(0);
      });
      return "ensureFreeSpace";
    }
  }
}

// A valid become of up to four pairs of reachable objects, two-way or
// one-way; the model redirects its references and moves the hashes.
const char *Model::becomeStep() {
  // The pool holds ids, not addresses, so the two allocations below may collect without making it
  // stale. Its objects are strongly reachable and survive.
  std::vector<uint32_t> pool = strongReach();
  pool.erase(pool.begin());
  if (pool.size() < 2) return "become";
  std::shuffle(pool.begin(), pool.end(), rng);
  // One-way drops whatever hangs only off the forwarded objects: fewer pairs.
  bool twoWay = chance(65);
  // The first half of the chosen objects is paired with the second, so there are at most half as
  // many pairs as objects. With 5 objects a two-way become gets min(4, 2) = 2 as its bound, and so
  // 1 or 2 pairs. The shuffled pool has no duplicates, which a valid become requires.
  uint32_t pairs = 1 + below(std::min<uint32_t>(twoWay ? 4 : 2, static_cast<uint32_t>(pool.size()) / 2));
  uint32_t a1 = newObject(KBecomeArray, pairs, Filled);
  if (a1 == NoId) return "become";
  protect(objects[a1].address);
  protectedIds.push_back(a1);
  uint32_t a2 = newObject(KBecomeArray, pairs, Filled);
  if (unprotect() != objects[a1].address) fail("unprotect answered another address");
  protectedIds.pop_back();
  if (a2 == NoId) return "become";
  std::unordered_map<uint32_t, uint32_t> to;
  for (uint32_t i = 0; i < pairs; i++) {
    uint32_t x = pool[i], y = pool[pairs + i];
    storeInto(a1, i, Value{Value::Ref, x});
    storeInto(a2, i, Value{Value::Ref, y});
    to[x] = y;
    if (twoWay) to[y] = x;
  }
  // The calls below use the model's addresses without collecting(), which is right only as long as
  // become() does not collect.
  uint32_t collectionsBefore = youngGCCount + fullGCCount;
  bool done = become(objects[a1].address, objects[a2].address, twoWay);
  if (youngGCCount + fullGCCount != collectionsBefore) fail("become collected");
  if (!done) {
    fail(std::string("a valid ") + (twoWay ? "two-way" : "one-way") + " become of " + std::to_string(pairs) +
         " pairs failed");
    return "become";
  }
  coverage.becomes++;
  // Weak slots, unreachable objects still in the heap and the two argument arrays are redirected
  // as well, since become changes references wherever they stand.
  for (Object &o : objects) {
    if (!o.alive) continue;
    for (Value &v : o.fields) {
      if (v.tag != Value::Ref) continue;
      auto found = to.find(v.bits);
      if (found != to.end()) v.bits = found->second;
    }
  }
  // The old hashes are copied first because a two-way become exchanges them. If x has 7 and y has
  // 9, then one-way gives y 7 and leaves x at 7, while two-way gives y 7 and x 9.
  std::vector<uint32_t> oldHashes;
  for (uint32_t i = 0; i < 2 * pairs; i++) oldHashes.push_back(objects[pool[i]].hash);
  for (uint32_t i = 0; i < pairs; i++) {
    objects[pool[pairs + i]].hash = oldHashes[i];
    if (twoWay) objects[pool[i]].hash = oldHashes[pairs + i];
  }
  return twoWay ? "become two-way" : "become one-way";
}

struct HeapCopy {
  std::vector<uint32_t> words;
  uint32_t bounds[8];
};

HeapCopy copyHeap() {
  // The order of the bounds fixes the number that heapDifference() reports: boundary 0 is
  // youngBase and 7 is protectCount. The words include the header at freeChunk.
  HeapCopy copy{std::vector<uint32_t>(wordPointer(heapBase), wordPointer(freeChunk + 4)),
                {youngBase, freeChunk, spaceEnd, heapLimit, youngRootCount, allocCount, hashSeed, protectCount}};
  return copy;
}

std::string heapDifference(const HeapCopy &before) {
  HeapCopy after = copyHeap();
  // The bounds come first. An unchanged freeChunk means that both copies have the same number of
  // words, which the loop after this one needs for its index.
  for (uint32_t i = 0; i < 8; i++)
    if (after.bounds[i] != before.bounds[i]) return "boundary " + std::to_string(i) + " changed";
  for (size_t i = 0; i < before.words.size(); i++)
    if (before.words[i] != after.words[i]) return "heap word at " + hexWord(heapBase + 4 * static_cast<uint32_t>(i)) + " changed";
  return "";
}

// A become that must be refused and leave the heap exactly as it was.
const char *Model::refusedBecomeStep() {
  std::vector<uint32_t> pool = strongReach();
  pool.erase(pool.begin());
  // With 3 pairs and the longer second array of Sizes, the elements come from pool[0] to pool[6],
  // so 7 objects are needed.
  if (pool.size() < 7) return "refusedBecome";
  std::shuffle(pool.begin(), pool.end(), rng);
  enum { Sizes, Integer, Subclass, Twice, NotArray, Reasons };
  int reason = static_cast<int>(below(Reasons));
  bool twoWay = chance(50);
  uint32_t pairs = 2 + below(2);
  uint32_t a1 = NoId;
  // An existing object stands in for the first array. Arrays are passed over because they would be
  // accepted as one, and Empty has no fields. If nothing else is in the pool, the step turns to
  // unequal sizes instead.
  if (reason == NotArray) {
    for (uint32_t id : pool)
      if (objects[id].kind != KArray && objects[id].kind != KEmpty) a1 = id;
    if (a1 == NoId) reason = Sizes;
  }
  if (a1 == NoId) a1 = newObject(reason == Subclass ? KArraySub : KBecomeArray, pairs, Filled);
  if (a1 == NoId) return "refusedBecome";
  protect(objects[a1].address);
  protectedIds.push_back(a1);
  uint32_t a2 = newObject(KBecomeArray, pairs + (reason == Sizes ? 1 : 0), Filled);
  if (unprotect() != objects[a1].address) fail("unprotect answered another address");
  protectedIds.pop_back();
  if (a2 == NoId) return "refusedBecome";
  // For NotArray the first argument is a live object of the graph, so its fields are left as they
  // are.
  if (reason != NotArray)
    for (uint32_t i = 0; i < pairs; i++) storeInto(a1, i, Value{Value::Ref, pool[i]});
  for (uint32_t i = 0; i < objects[a2].fields.size(); i++) storeInto(a2, i, Value{Value::Ref, pool[pairs + i]});
  if (reason == Integer) storeInto(chance(50) ? a1 : a2, below(pairs), Value{Value::Int, smallIntFor(5)});
  if (reason == Twice) {
    // The two-way case puts one of the first array's elements into the second. The one-way case
    // forwards pool[0] twice; slot 1 exists because there are at least 2 pairs.
    if (twoWay) storeInto(a2, below(pairs), Value{Value::Ref, pool[below(pairs)]});
    else storeInto(a1, 1, Value{Value::Ref, pool[0]});
  }
  // The copy is taken after the last store, so any difference comes from become() itself.
  HeapCopy before = copyHeap();
  if (become(objects[a1].address, objects[a2].address, twoWay)) {
    static const char *names[] = {"sizes", "integer", "subclass", "twice", "notArray"};
    fail(std::string("become accepted a bad pair (") + names[reason] + ", " + (twoWay ? "two-way" : "one-way") + ")");
    return "refusedBecome";
  }
  std::string changed = heapDifference(before);
  if (!changed.empty()) fail("a refused become changed the heap: " + changed);
  coverage.refusedBecomes++;
  return "refusedBecome";
}

const char *Model::step() {
  struct Weighted {
    uint32_t weight;
    std::function<const char *(Model &)> run;
  };
  static const Weighted table[] = {
      {30, [](Model &m) { return m.allocateStep(); }},
      {7, [](Model &m) { return m.protectedPairStep(); }},
      {33, [](Model &m) { return m.storeStep(); }},
      {4, [](Model &m) { return m.collectStep(0); }},
      {2, [](Model &m) { return m.collectStep(1); }},
      {2, [](Model &m) { return m.collectStep(2); }},
      {5, [](Model &m) { return m.becomeStep(); }},
      {3, [](Model &m) { return m.refusedBecomeStep(); }},
  };
  uint32_t total = 0;
  for (const Weighted &w : table) total += w.weight;
  // The roll is reduced by the weights passed over. The weights add up to 86, and a roll of 40
  // becomes 10 after allocate and 3 after the protected pair, which is below 33 and picks store.
  uint32_t roll = below(total);
  for (const Weighted &w : table) {
    if (roll < w.weight) return w.run(*this);
    roll -= w.weight;
  }
  return "none";
}

// ---- Checking the heap against the model ------------------------------------

std::string Model::checkObjectAgainstModel(uint32_t id, const std::unordered_set<oop> &heapObjects) const {
  const Object &o = objects[id];
  oop obj = o.address;
  // This must come first, since the checks after it read the object's header and need a real
  // object at the address.
  if (!heapObjects.count(obj)) return "is not an object of the heap walk";
  // Mark bits belong to a running collection; one left over could make the next collection take
  // the object for visited.
  if (baseHeader(obj) & MarkBit) return "keeps its mark bit";
  oop cls = classFor(o.kind);
  if (classOf(obj) != cls) return "has the wrong class";
  uint32_t size = byteSizeOf(o);
  if (objectByteSize(obj) != size) return "has size " + std::to_string(objectByteSize(obj));
  uint32_t compact = layoutCompactIndex(fetchPointer(cls, ClassLayout) & ~1u);
  // Size decides before class: from 256 bytes on the header needs a size word, even for a compact
  // class. Below that, a compact class gets the short form and other classes the form with a class
  // word.
  uint32_t type = size >= 256 ? HeaderSizeAndClass : compact != 0 ? HeaderShort : HeaderClass;
  if (headerTypeOf(obj) != type) return "has header type " + std::to_string(headerTypeOf(obj));
  // A byte format also tells how many bytes of the last word are unused. For 5 bytes, (0 - 5) & 3
  // is 3, and the 8 bytes of storage indeed have 3 to spare.
  uint32_t format = rowOf(o).format == FormatBytes ? FormatBytes + ((0u - countOf(o)) & 3) : rowOf(o).format;
  if (formatBitsOf(obj) != format) return "has format " + std::to_string(formatBitsOf(obj));
  if (hashOf(obj) != o.hash) return "has hash " + std::to_string(hashOf(obj)) + ", expected " + std::to_string(o.hash);
  for (uint32_t i = 0; i < o.fields.size(); i++) {
    const Value &v = o.fields[i];
    if (v.tag == Value::Outside) continue;
    // A dead object keeps its last address in the model, so this has to be ruled out before
    // wordFor() uses it.
    if (v.tag == Value::Ref && !objects[v.bits].alive) return "refers to the dead " + describe(v.bits);
    if (fetchPointer(obj, i) != wordFor(v))
      return "field " + std::to_string(i) + " holds " + hexWord(fetchPointer(obj, i)) + ", expected " +
             hexWord(wordFor(v)) + (v.tag == Value::Ref ? " (" + describe(v.bits) + ")" : "");
  }
  for (uint32_t i = 0; i < o.words.size(); i++)
    if (fetchPointer(obj, i) != o.words[i]) return "word " + std::to_string(i) + " changed";
  if (!o.bytes.empty() && std::memcmp(firstByteOf(obj), o.bytes.data(), o.bytes.size()) != 0) return "bytes changed";
  return "";
}

std::string Model::check() {
  if (!failure.empty()) return failure;
  if (protectCount != protectedIds.size()) return "protect stack depth " + std::to_string(protectCount);
  std::string sound = heapSoundness();
  if (!sound.empty()) return sound;
  // A recorded root must be old and carry RootBit, the mark by which the store check knows that it
  // is already listed.
  for (uint32_t i = 0; i < youngRootCount; i++)
    if (youngRoots[i] >= youngBase || !(baseHeader(youngRoots[i]) & RootBit)) return "a bad young root entry";
  std::unordered_set<oop> heapObjects;
  // The heap is walked once into a set, so that looking up the model's objects does not need a
  // walk for each.
  for (oop obj = firstHeapObject(); obj < spaceEnd; obj = followingChunk(obj))
    if (headerTypeOf(obj) != HeaderFree) heapObjects.insert(obj);
  std::unordered_map<oop, uint32_t> owner;
  for (uint32_t id = 0; id < objects.size(); id++) {
    if (!objects[id].alive) continue;
    if (!owner.insert({objects[id].address, id}).second) return "two model objects share an address";
    std::string bad = checkObjectAgainstModel(id, heapObjects);
    if (!bad.empty()) return "object " + describe(id) + " " + bad;
  }
  return "";
}

// ---- The property -----------------------------------------------------------

class CollectorModel : public ::testing::TestWithParam<Config> {};

// The model is checked before the first step and again after each one, so a failure points to the
// operation that caused it. The random choices come from the config's seed, and the message names
// seed and step so that the run can be repeated.
TEST_P(CollectorModel, EveryStepKeepsWhatTheModelKeeps) {
  const Config &config = GetParam();
  Model model(config);
  ASSERT_TRUE(model.loaded);
  ASSERT_EQ(model.check(), "");
  for (uint32_t step = 0; step < config.steps; step++) {
    const char *op = model.step();
    std::string bad = model.check();
    ASSERT_EQ(bad, "") << "seed " << config.seed << ", step " << step << ", " << op;
  }
  // The run must have met what it is meant to test.
  EXPECT_GT(model.coverage.young, 0u);
  EXPECT_GT(model.coverage.full, 0u);
  EXPECT_GT(model.coverage.weakCleared, 0u);
  EXPECT_GT(model.coverage.becomes, 0u);
  EXPECT_GT(model.coverage.refusedBecomes, 0u);
  // Tenuring is demanded where the threshold is low enough for it to be expected, here the two
  // configs with 8; the one with 150 may get through without it.
  if (config.tenureThreshold < 100) {
    EXPECT_GT(model.coverage.tenures, 0u);
  }
}

// After the name the columns are seed, steps, free bytes at load, allocations per young
// collection, tenure threshold and drop percent. A small room forces full collections and growth,
// and a low allocation limit makes young collections frequent. A low drop percent lets the graph
// grow.
const Config Configs[] = {
    {"roomy", 11, 3000, 4u << 20, 4000, 2000, 30},
    {"tight", 22, 3000, 100000, 4000, 2000, 30},
    {"frequentYoung", 33, 3000, 1u << 20, 50, 2000, 30},
    {"frequentTenure", 44, 3000, 1u << 20, 40, 8, 30},
    {"tightTenure", 55, 3000, 100000, 40, 8, 10},
    {"long", 66, 6000, 400000, 300, 150, 2},
};

INSTANTIATE_TEST_SUITE_P(Seeds, CollectorModel, ::testing::ValuesIn(Configs),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
