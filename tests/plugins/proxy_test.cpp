// The interpreter proxy through its table, on a loaded kernel heap: every
// slot is filled, bad objects and indices fail instead of crashing, the
// conversions at their limits, allocation that cannot be met fails.
#include <cstdint>
#include <cstring>
#include <functional>

#include "objectmemory/collector.h"
#include "plugins/proxytable.h"
#include "tests/primitives/primitivefixture.h"

namespace {

// Calls the plugin interface through its function table on the heap that PrimitiveFixture loads.
// Slots report failure by clearing primOk, which stays cleared until someone sets it again.
// Expected failures therefore go through fails(), which sets the flag before and after the call,
// while tests of successful calls check at the end that it is still 1. Stack tests work from vmSP,
// which SetUp puts back to the fixture's base.
class ProxyTest : public PrimitiveFixture {
 protected:
  void SetUp() override {
    // Has to come first: the lines after it change interpreter state that the fixture's own setup
    // prepares.
    PrimitiveFixture::SetUp();
    vmSP = base;
    primOk = 1;
  }
  // Runs a slot call and answers whether it failed, resetting the flag.
  template <typename F>
  bool fails(F call) {
    // An earlier failure would still be visible in the flag and be blamed on this call.
    primOk = 1;
    call();
    bool failed = primOk == 0;
    primOk = 1;
    return failed;
  }
  const InterpreterProxy &p = *interpreterProxy();
};

TEST_F(ProxyTest, OneTableWithEverySlotFilledAndItsVersions) {
  EXPECT_EQ(interpreterProxy(), &p);
  // Treats the table as an array of function pointers, which works only while the struct has
  // nothing but such pointers and ProxySlotCount matches their number.
  void (*const *slots)() = reinterpret_cast<void (*const *)()>(&p);
  for (int i = 0; i < ProxySlotCount; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  EXPECT_EQ(p.proxyVersionMinor(), 4);
  EXPECT_EQ(p.proxyVersionMajor(), 1);
  EXPECT_TRUE(proxyIsCompatible(&p));
}

TEST_F(ProxyTest, StackSlotsStayInsideTheRunningChunk) {
  p.stackPush(smallIntFor(1));
  p.stackPushSmallInt(2);
  // A non-zero number such as 5 is pushed as the true object, not as an integer.
  p.stackPushBoolean(5);
  // Offsets count down from the top: 0 is the last push, true; 1 is the 2 below it; 2 is the 1
  // pushed first.
  EXPECT_EQ(p.stackAt(0), trueOop);
  EXPECT_EQ(p.stackSmallIntAt(1), 2);
  EXPECT_EQ(p.stackSmallIntAt(2), 1);
  EXPECT_EQ(primOk, 1);
  EXPECT_TRUE(fails([&] { p.stackSmallIntAt(0); })) << "true is not a SmallInteger";
  EXPECT_TRUE(fails([&] { p.stackFloatAt(1); })) << "a SmallInteger is not a Float";
  EXPECT_TRUE(fails([&] { p.stackNonIntAt(1); }));
  EXPECT_TRUE(fails([&] { p.stackAt(-1); }));
  EXPECT_TRUE(fails([&] { p.stackAt(1 << 20); }));
  EXPECT_TRUE(fails([&] { p.stackDrop(1 << 20); }));
  EXPECT_TRUE(fails([&] { p.stackDrop(-1); }));
  uint32_t top = vmSP;
  EXPECT_EQ(p.stackDropThenPush(3, smallIntFor(9)), smallIntFor(9));
  // Three words dropped and one pushed: 12 - 4 = 8 bytes lower.
  EXPECT_EQ(vmSP, top - 8);
  EXPECT_EQ(stackTop(), smallIntFor(9));
  p.stackPushFloat(2.5);
  EXPECT_EQ(p.stackFloatAt(0), 2.5);
  EXPECT_EQ(primOk, 1);
}

TEST_F(ProxyTest, ObjectSlotsFailOnSmallIntegersAndIndicesOutside) {
  // An integer, a Float and nil, so that a typed accessor always has a field of the wrong kind to
  // be tried on.
  oop array = arrayOf({smallIntFor(7), floatObject(1.5), nilOop});
  oop bytes = byteString("abc");
  oop small = smallIntFor(3);
  struct Case {
    const char *slot;
    std::function<void()> call;
  };
  // The field slots count from 0 and the indexed slots from 1, so with three elements fieldAt 3,
  // indexedAt 0 and indexedAt 4 are all just outside. 1 << 30 is one more than SmallIntegerMax,
  // and 256 one more than a byte can hold.
  const Case cases[] = {
      {"fieldAt small", [&] { p.fieldAt(0, small); }},
      {"fieldAt -1", [&] { p.fieldAt(-1, array); }},
      {"fieldAt 3", [&] { p.fieldAt(3, array); }},
      {"fieldWordAt small", [&] { p.fieldWordAt(0, small); }},
      {"fieldSmallIntOf not int", [&] { p.fieldSmallIntOf(2, array); }},
      {"fieldSmallIntOf 9", [&] { p.fieldSmallIntOf(9, array); }},
      {"fieldFloatOf int", [&] { p.fieldFloatOf(0, array); }},
      {"fieldDataPointerOf small", [&] { p.fieldDataPointerOf(0, small); }},
      {"fieldDataPointerOf int field", [&] { p.fieldDataPointerOf(0, array); }},
      {"storeField small", [&] { p.storeField(0, small, nilOop); }},
      {"storeField 3", [&] { p.storeField(3, array, nilOop); }},
      {"storeSmallIntField 3", [&] { p.storeSmallIntField(3, array, 1); }},
      {"storeSmallIntField 2^30", [&] { p.storeSmallIntField(0, array, 1 << 30); }},
      {"dataPointerOf small", [&] { p.dataPointerOf(small); }},
      {"dataPointerOf Array", [&] { p.dataPointerOf(array); }},
      {"fixedFieldsPointerOf small", [&] { p.fixedFieldsPointerOf(small); }},
      {"indexedFieldsPointerOf small", [&] { p.indexedFieldsPointerOf(small); }},
      {"indexedAt small", [&] { p.indexedAt(small, 1); }},
      {"indexedAt 0", [&] { p.indexedAt(array, 0); }},
      {"indexedAt 4", [&] { p.indexedAt(array, 4); }},
      {"indexedAtPut 4", [&] { p.indexedAtPut(bytes, 4, smallIntFor(1)); }},
      {"indexedAtPut byte 256", [&] { p.indexedAtPut(bytes, 1, smallIntFor(256)); }},
      {"indexedSizeOf small", [&] { p.indexedSizeOf(small); }},
      {"methodLiteralAt small", [&] { p.methodLiteralAt(0, small); }},
      {"methodArgCountOf small", [&] { p.methodArgCountOf(small); }},
      {"elementCountAtPointer Array", [&] { p.elementCountAtPointer(firstByteOf(array)); }},
      {"elementCountAtPointer null", [&] { p.elementCountAtPointer(nullptr); }},
      {"superclassField small", [&] { p.superclassField(small); }},
      {"booleanOf nil", [&] { p.booleanOf(nilOop); }},
      {"checkedSmallIntOf nil", [&] { p.checkedSmallIntOf(nilOop); }},
      {"floatOf small", [&] { p.floatOf(small); }},
      {"remapPop empty", [&] { p.remapPop(); }},
  };
  for (const Case &c : cases) EXPECT_TRUE(fails(c.call)) << c.slot;
  EXPECT_EQ(std::strlen("abc"), static_cast<size_t>(p.dataByteSizeOf(bytes)));
}

TEST_F(ProxyTest, ObjectSlotsReadAndWriteInsideTheObject) {
  oop array = arrayOf({smallIntFor(7), floatObject(1.5), nilOop});
  oop bytes = byteString("abc");
  EXPECT_EQ(p.fieldSmallIntOf(0, array), 7);
  EXPECT_EQ(p.fieldFloatOf(1, array), 1.5);
  EXPECT_EQ(p.indexedAt(bytes, 3), smallIntFor('c'));
  EXPECT_EQ(p.indexedAtPut(array, 3, trueOop), trueOop);
  // Indexed position 3 is field 2, which held nil before.
  EXPECT_EQ(fetchPointer(array, 2), trueOop);
  EXPECT_EQ(p.indexedSizeOf(array), 3);
  EXPECT_EQ(p.slotCountOf(bytes), 3);
  // Takes the address of the data, not an oop; the same call on an Array's data fails.
  EXPECT_EQ(p.elementCountAtPointer(firstByteOf(bytes)), 3);
  EXPECT_EQ(p.isKindOfClassNamed(smallIntFor(3), "SmallInteger"), 1);
  // The kind test follows the superclass chain up to Object, while the member test below accepts
  // the exact class only.
  EXPECT_EQ(p.isKindOfClassNamed(smallIntFor(3), "Object"), 1);
  EXPECT_EQ(p.isMemberOfClassNamed(smallIntFor(3), "Object"), 0);
  EXPECT_EQ(p.isKindOfClassNamed(smallIntFor(3), nullptr), 0);
  // The chain ends in nil, and nil counts as included. Like the null name above, this is an
  // ordinary answer and leaves primOk set.
  EXPECT_EQ(p.includesBehavior(splObj(ClassSmallInteger), nilOop), 1);
  EXPECT_EQ(primOk, 1);
}

TEST_F(ProxyTest, FormatTestsAnswerZeroForSmallIntegers) {
  oop small = smallIntFor(8 << FormatShift);
  // A braced list in a range-for needs elements of one type, so only slots with the same signature
  // can be listed here.
  for (auto test : {p.isByteFormat, p.isFloat, p.isIndexable, p.isPointerFormat, p.isWeakFormat, p.isWordFormat,
                    p.isWordOrByteFormat})
    EXPECT_EQ(test(small), 0);
  EXPECT_EQ(p.isSmallInt(small), 1);
  EXPECT_EQ(p.isByteFormat(byteString("x")), 1);
  EXPECT_EQ(p.fitsSmallInt(SmallIntegerMax), 1);
  EXPECT_EQ(p.fitsSmallInt(SmallIntegerMax + 1), 0);
  EXPECT_EQ(p.fitsSmallInt(SmallIntegerMin), 1);
  EXPECT_EQ(p.fitsSmallInt(SmallIntegerMin - 1), 0);
  // These slots answer questions, so a 0 for an unsuitable argument is not a failure.
  EXPECT_EQ(primOk, 1);
}

TEST_F(ProxyTest, FormatOneObjectsIndexedPartIsTheirEnd) {
  oop point = p.newPoint(3, 4);
  ASSERT_NE(point, 0u);
  // Fixed-format objects have no indexed part, so the pointer lands right after the named fields:
  // point + 12 for two fields behind a four-byte header.
  EXPECT_EQ(p.indexedFieldsPointerOf(point), bytePointer(point + 4 + 4 * fieldCountOf(point)));
  EXPECT_TRUE(fails([&] { p.newPoint(1 << 30, 0); }));
}

TEST_F(ProxyTest, InstantiationThatCannotBeMetFails) {
  // 0x7FFFFFFF fields of four bytes do not fit in 32 bits: the product wraps to 0xFFFFFFFC, and
  // adding a header word gives 0. The request must be refused, not met with a tiny object.
  EXPECT_TRUE(fails([&] { EXPECT_EQ(p.instantiateClassSized(splObj(ClassArray), 0x7FFFFFFF), 0u); }));
  EXPECT_TRUE(fails([&] { p.instantiateClassSized(splObj(ClassByteArray), 0x7FFFFFF0); }));
  EXPECT_TRUE(fails([&] { p.instantiateClassSized(splObj(ClassArray), -1); }));
  EXPECT_TRUE(fails([&] { p.instantiateClassSized(smallIntFor(1), 1); }));
  EXPECT_TRUE(fails([&] { p.instantiateClassSized(splObj(ClassPoint), 3); })) << "Points are not indexable";
  oop bytes = p.instantiateClassSized(splObj(ClassByteArray), 5);
  ASSERT_NE(bytes, 0u);
  EXPECT_EQ(byteCountOf(bytes), 5u);
  oop copy = p.cloneObject(bytes);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, bytes);
  EXPECT_EQ(byteCountOf(copy), 5u);
  EXPECT_EQ(classOf(copy), classOf(bytes));
  EXPECT_TRUE(fails([&] { p.cloneObject(smallIntFor(1)); }));
}

TEST_F(ProxyTest, SignedConversionsAtTheirLimits) {
  struct Case {
    int32_t value;
    bool small;
    // Looked at only when small is false; the zeros in the other rows are fillers.
    uint32_t classIndex;
  };
  const Case cases[] = {
      {SmallIntegerMax, true, 0},
      {SmallIntegerMax + 1, false, ClassLargePositiveInteger},
      {INT32_MAX, false, ClassLargePositiveInteger},
      {SmallIntegerMin, true, 0},
      {SmallIntegerMin - 1, false, ClassLargeNegativeInteger},
      {INT32_MIN, false, ClassLargeNegativeInteger},
  };
  for (const Case &c : cases) {
    oop object = p.signed32ObjectFor(c.value);
    ASSERT_EQ(primOk, 1) << c.value;
    EXPECT_EQ(isSmallInt(object), c.small) << c.value;
    if (!c.small) {
      EXPECT_EQ(classOf(object), splObj(c.classIndex)) << c.value;
      // The magnitude takes four bytes and the sign is carried by the class alone.
      EXPECT_EQ(byteCountOf(object), 4u);
    }
    EXPECT_EQ(p.signed32ValueOf(object), c.value);
    EXPECT_EQ(primOk, 1) << c.value;
  }
  oop magnitude = p.signed32ObjectFor(SmallIntegerMin - 1);
  // The magnitude of -2^30 - 1 is 0x40000001, stored low byte first as 01 00 00 40.
  EXPECT_EQ(firstByteOf(magnitude)[0], 1u);
  EXPECT_EQ(firstByteOf(magnitude)[3], 0x40u);
}

TEST_F(ProxyTest, MagnitudesBeyondThe32BitRangesFail) {
  // 2^31 is one above INT32_MAX, so the signed conversion fails while the unsigned one still
  // succeeds.
  oop above = largePositive32(0x80000000u);
  EXPECT_TRUE(fails([&] { p.signed32ValueOf(above); }));
  EXPECT_EQ(p.unsigned32ValueOf(above), 0x80000000u);
  oop negative = p.signed32ObjectFor(SmallIntegerMin - 1);
  // memcpy is used because the bytes include zeros, at which a string copy would stop. A magnitude
  // of 2^31 would still fit as INT32_MIN; one more does not.
  std::memcpy(firstByteOf(negative), "\x01\x00\x00\x80", 4);  // magnitude 2^31 + 1
  EXPECT_TRUE(fails([&] { p.signed32ValueOf(negative); }));
  EXPECT_TRUE(fails([&] { p.unsigned32ValueOf(smallIntFor(-1)); }));
  EXPECT_TRUE(fails([&] { p.unsigned32ValueOf(negative); }));
  // The value would fit easily, but a magnitude of three bytes is refused.
  EXPECT_TRUE(fails([&] { p.signed32ValueOf(largePositive({1, 2, 3})); }));
  oop large = p.unsigned32ObjectFor(1u << 30);
  EXPECT_EQ(classOf(large), splObj(ClassLargePositiveInteger));
  EXPECT_EQ(p.unsigned32ValueOf(p.unsigned32ObjectFor(0xFFFFFFFFu)), 0xFFFFFFFFu);
  // The largest value that still comes back as a SmallInteger; 1 << 30 above already needs a large
  // integer.
  EXPECT_EQ(p.unsigned32ObjectFor(SmallIntegerMax), smallIntFor(SmallIntegerMax));
  EXPECT_EQ(p.byteSwap32(0x11223344u), 0x44332211u);
}

TEST_F(ProxyTest, RemapStackKeepsObjectsAcrossCollections) {
  oop string = byteString("kept");
  EXPECT_EQ(p.remapPush(string), 0);
  p.collectAll();
  // The collection may have moved the string, so the oop held in the local variable is stale and
  // only the popped one may be used.
  oop moved = p.remapPop();
  EXPECT_EQ(std::string(reinterpret_cast<char *>(firstByteOf(moved)), 4), "kept");
  EXPECT_EQ(primOk, 1);
}

TEST_F(ProxyTest, PrimitiveFlagSlots) {
  EXPECT_EQ(p.primFailed(), 0);
  p.primSucceed(1);
  EXPECT_EQ(p.primFailed(), 0);
  p.primSucceed(0);
  EXPECT_EQ(p.primFailed(), 1);
  // Success never sets the flag again, so a plugin can report several conditions in a row and one
  // failure decides the outcome.
  p.primSucceed(1);
  EXPECT_EQ(p.primFailed(), 1) << "one failure survives later successes";
  EXPECT_EQ(p.isInHeap(bytePointer(heapBase)), 1);
  // spaceEnd is the exclusive end of the heap, whereas heapBase belongs to it.
  EXPECT_EQ(p.isInHeap(bytePointer(spaceEnd)), 0);
  EXPECT_EQ(p.compilerHookTable(), static_cast<void *>(nativeCompilerHooks));
}

}  // namespace
