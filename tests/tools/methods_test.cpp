// Method dictionaries are found by the lookup's probing, and compiled
// methods carry the header fields the send path decodes.
#include <gtest/gtest.h>

#include <string>

#include "tools/heapwriter/heapwriter.h"

namespace {

// The lookup's probe: start at hash AND mask, run to the end, wrap to the
// first selector once; stop at nil or after the second wrap.
oop lookUp(const HeapWriter &heap, oop nil, oop dict, oop selector) {
  // The first two fields hold the entry count and the method array, so selectors start at field 2.
  // Masking with capacity - 1 needs a power of two.
  uint32_t capacity = heap.fieldCount(dict) - 2;
  uint32_t mask = capacity - 1;
  uint32_t hash = isSmallInt(selector) ? static_cast<uint32_t>(smallIntValue(selector)) : heap.header(selector) >> 17;
  // Object selectors take their hash from the header's upper bits, and their start never lies
  // beyond slot 4095 however large the table; small integers use the whole mask.
  if (!isSmallInt(selector)) mask &= 0xFFF;
  uint32_t index = hash & mask;
  int wraps = 0;
  for (;;) {
    oop key = heap.field(dict, 2 + index);
    if (key == nil) return 0;
    // The method array runs parallel to the selectors but has no leading fields, so its slot is
    // index, not 2 + index.
    if (key == selector) return heap.field(heap.field(dict, 1), index);
    if (++index == capacity) {
      // A full table has no nil to stop at. Starting at 3 of 8, the first wrap comes after slots 3
      // to 7 and the second after 0 to 7, so by then each slot has been compared.
      if (++wraps == 2) return 0;
      index = 0;
    }
  }
}

struct Methods : ::testing::Test {
  KernelBuilder k;
  oop method(uint32_t primitive) {
    MethodParts parts;
    parts.primitive = primitive;
    parts.bytecodes = {219};
    return k.compiledMethod(parts);
  }
};

TEST_F(Methods, EverySelectorIsFoundByProbing) {
  // Capacity 0 leaves the size to the builder; the test asks only for a power of two that holds
  // the entries.
  struct Case {
    uint32_t entries, capacity;
  };
  // Full and nearly full tables force collisions and the wrap-around.
  for (Case c : {Case{1, 0}, Case{7, 0}, Case{40, 0}, Case{7, 8}, Case{8, 8}, Case{16, 16}}) {
    std::vector<std::pair<oop, oop>> entries;
    for (uint32_t i = 0; i < c.entries; i++)
      entries.push_back({k.symbol("sel" + std::to_string(i) + ":"), method(i + 1)});
    oop dict = k.methodDictionary(entries, c.capacity);
    uint32_t capacity = k.heap.fieldCount(dict) - 2;
    EXPECT_EQ(capacity & (capacity - 1), 0u);
    EXPECT_GE(capacity, c.entries);
    EXPECT_EQ(k.heap.field(dict, 0), smallIntFor(static_cast<int32_t>(c.entries)));
    for (const auto &entry : entries)
      EXPECT_EQ(lookUp(k.heap, k.nil, dict, entry.first), entry.second) << c.entries << "/" << capacity;
    if (c.entries < capacity) {
      EXPECT_EQ(lookUp(k.heap, k.nil, dict, k.symbol("absent")), 0u);
    }
  }
}

TEST_F(Methods, SmallIntegerSelectorsHashByValue) {
  std::vector<std::pair<oop, oop>> entries;
  // Masked with 7, these start at 3, 3, 3 and 4. Once 11 has moved on to slot 4, selector 4 is
  // displaced too and must still be found.
  for (int32_t v : {3, 11, 19, 4}) entries.push_back({smallIntFor(v), method(static_cast<uint32_t>(v))});
  oop dict = k.methodDictionary(entries, 8);
  for (const auto &entry : entries) EXPECT_EQ(lookUp(k.heap, k.nil, dict, entry.first), entry.second);
  EXPECT_EQ(k.heap.field(dict, 2 + 3), smallIntFor(3));  // 3, 11 and 19 share start 3
  EXPECT_EQ(k.heap.field(dict, 2 + 4), smallIntFor(11));
}

// The second pair has to replace the first, not sit beside it: a probe could otherwise stop at the
// older method.
TEST_F(Methods, RepeatedSelectorKeepsTheLastMethod) {
  oop sel = k.symbol("twice");
  oop second = method(2);
  oop dict = k.methodDictionary({{sel, method(1)}, {sel, second}});
  EXPECT_EQ(lookUp(k.heap, k.nil, dict, sel), second);
  EXPECT_EQ(k.heap.field(dict, 0), smallIntFor(1));
}

TEST_F(Methods, HeaderFieldsDecode) {
  // The last three arguments are at the maximum of their fields, so a wrong shift or width would
  // spill into a neighbour.
  oop header = methodHeaderFor(700, 15, 63, 15);
  EXPECT_TRUE(isSmallInt(header));
  EXPECT_EQ((header >> 1) & 0x7FF, 700u);
  EXPECT_EQ((header >> 12) & 0xF, 15u);
  EXPECT_EQ((header >> 16) & 0x3F, 0u);
  EXPECT_EQ((header >> 22) & 0x3F, 63u);
  EXPECT_EQ(header >> 28, 15u);
  EXPECT_EQ(methodHeaderFor(0, 1, 0, 0), 1u | (1u << 12));
}

TEST_F(Methods, CompiledMethodLayout) {
  MethodParts parts;
  parts.primitive = 60;
  parts.args = 1;
  parts.temps = 2;
  parts.stackReserve = 3;
  parts.bytecodes = {16, 17, 223};
  oop lit0 = k.symbol("a"), lit1 = smallIntFor(5);
  parts.literals = {lit0, lit1};
  oop m = k.compiledMethod(parts);
  // Header, bytecodes and a nil field come first, then the two literals, then a last field that
  // stays nil until installMethods stores the class there.
  EXPECT_EQ(k.heap.fieldCount(m), 3u + 2u + 1u);
  EXPECT_EQ(k.heap.field(m, 0), methodHeaderFor(60, 3, 2, 1));
  oop code = k.heap.field(m, 1);
  ASSERT_EQ(k.heap.byteCount(code), 3u);
  EXPECT_EQ(k.heap.byteAt(code, 2), 223);
  EXPECT_EQ(k.heap.field(m, 2), k.nil);
  EXPECT_EQ(k.heap.field(m, 3), lit0);
  EXPECT_EQ(k.heap.field(m, 4), lit1);
  EXPECT_EQ(k.heap.field(m, 5), k.nil);

  oop cls = k.makeClass("Example", k.classes.object, FormatFixed, 2);
  k.installMethods(cls, {{k.symbol("foo:"), m}});
  EXPECT_EQ(k.heap.field(m, 5), cls);
  EXPECT_EQ(lookUp(k.heap, k.nil, k.heap.field(cls, ClassMethodDictionary), k.symbol("foo:")), m);
  oop example = k.instance(cls);
  EXPECT_EQ(k.heap.fieldCount(example), 2u);
  EXPECT_EQ(k.heap.classWordOf(example), cls);
}

}  // namespace
