// The dispatcher and the table: unassigned numbers, quick primitives, the
// forwarded numbers and the old-name table, and the timer check after a
// primitive.
#include <cstring>
#include <set>

#include "host/hostinterface.h"
#include "interpreter/scheduler.h"
#include "primitives/forwarding.h"
#include "primitives/oldnames.h"
#include "primitives/routines.h"
#include "tests/primitives/fakelookup.h"
#include "tests/primitives/primitivefixture.h"

namespace {

using TableTest = PrimitiveFixture;

// Sends primitive numbers through the dispatcher and compares the tables behind it with known
// rows. The fixture's run() checks the stack after every call, so these tests add only the result,
// the lookups made and the timer countdown. Forwarded numbers keep what their first lookup found
// in global bindings, so a test that depends on a lookup flushes them first. The fake lookup
// supplies functions whose effect is known, while one test uses the real lookup.
TEST_F(TableTest, UnassignedNumbersFailWithTheStackUnchanged) {
  std::vector<int32_t> numbers = {0, 123, 167, 168, 186, 187, 188, 195, 197, 198, 199, 226, 229, 242, 248, 249, 520, 546,
                                  547, 700, 701, 2047, -1};
  for (int32_t n = 19; n <= 39; n++) numbers.push_back(n);
  for (int32_t n = 530; n <= 539; n++) numbers.push_back(n);
  for (int32_t n = 554; n <= 569; n++) numbers.push_back(n);
  for (int32_t n = 574; n <= 700; n++) numbers.push_back(n);
  for (int32_t n : numbers) {
    SCOPED_TRACE(n);
    // Run with one argument and then with none, because a failing primitive must leave either
    // stack as it was.
    EXPECT_FALSE(run(n, {smallIntFor(3), smallIntFor(4)}));
    EXPECT_FALSE(run(n, {smallIntFor(3)}));
  }
}

TEST_F(TableTest, QuickPrimitivesAnswerConstantsTheReceiverOrAField) {
  // A Point has its two fields by class, so the extra size asked for is 0.
  oop point = allocate(splObj(ClassPoint), 0);
  storePointer(point, 0, smallIntFor(11));
  storePointer(point, 1, smallIntFor(22));
  struct Row {
    int32_t primitive;
    oop expected;
  };
  for (const Row &row : std::vector<Row>{
           {256, point},
           {257, trueOop},
           {258, falseOop},
           {259, nilOop},
           {260, smallIntFor(-1)},
           {261, smallIntFor(0)},
           {262, smallIntFor(1)},
           {263, smallIntFor(2)},
           {264, smallIntFor(11)},
           {265, smallIntFor(22)},
       }) {
    SCOPED_TRACE(row.primitive);
    // From 264 on, the number encodes the field: 264 + n answers field n, so 265 answers field 1,
    // which is 22.
    ASSERT_TRUE(run(row.primitive, {point}));
    EXPECT_EQ(result, row.expected);
  }
  // Arguments are dropped with the receiver.
  ASSERT_TRUE(run(265, {point, smallIntFor(5)}));
  EXPECT_EQ(result, smallIntFor(22));
}

TEST_F(TableTest, QuickFieldLoadsFailWithoutThatField) {
  std::vector<oop> many(300, nilOop);
  many[255] = smallIntFor(255);
  oop big = arrayOf(many);
  // 519 is 264 + 255, the last quick field load, so the array needs at least 256 elements.
  ASSERT_TRUE(run(519, {big}));
  EXPECT_EQ(result, smallIntFor(255));

  oop point = allocate(splObj(ClassPoint), 0);
  oop bytes = allocate(splObj(ClassByteArray), 16);
  oop chunk = vmStack;
  uint32_t live = liveFieldCountOf(chunk);
  // Keeps 264 + live within the quick loads, which end at 519; a higher number would fail for
  // another reason and prove nothing about the field limit.
  ASSERT_LT(live + 264, 520u);
  // Field 2 of an object that has only fields 0 and 1.
  EXPECT_FALSE(run(266, {point}));
  EXPECT_FALSE(run(264, {smallIntFor(1)}));
  EXPECT_FALSE(run(264, {bytes}));
  // A Float does have two fields, but they hold raw bits. Answering one as an oop would put a
  // meaningless reference on the stack.
  EXPECT_FALSE(run(264, {floatObject(1.0)}));
  // Field number live is the first one past the live part of the stack chunk, while field 0 below
  // is within it.
  EXPECT_FALSE(run(static_cast<int32_t>(264 + live), {chunk}));
  EXPECT_TRUE(run(264, {chunk}));
}

TEST_F(TableTest, ForwardingTableHoldsTheForwardedNumbers) {
  EXPECT_EQ(forwardedFunctionCount(), 101u);
  uint32_t filled = 0;
  for (uint32_t n = 0; n <= MaxPrimitiveIndex; n++) {
    ForwardedFunction row = forwardedFunction(n);
    EXPECT_EQ(row.module == nullptr, row.function == nullptr) << n;
    // The two tables must agree in both directions: a row without the forwarding routine would be
    // unreachable, and the routine without a row would have no name to look up.
    EXPECT_EQ(row.module != nullptr, primitiveRoutine(n) == primitiveForwarded) << n;
    if (row.module) filled++;
  }
  EXPECT_EQ(filled, forwardedFunctionCount());
  struct Row {
    uint32_t number;
    const char *module, *function;
  };
  for (const Row &row : std::vector<Row>{
           {96, "ZuzOdaDededi", "primitiveCopyBits"},
           {147, "ZuzOdaDededi", "primitiveWarpBits"},
           {164, "FilePlugin", "primitiveDirectoryGetMacTypeAndCreator"},
           {169, "FilePlugin", "primitiveDirectorySetMacTypeAndCreator"},
           {185, "ZevezOreverudadOvavar", "primitiveMixSampledSound"},
           {218, "SocketPlugin", "primitiveSocketListenWithOrWithoutBacklog"},
           {246, "DeviVudevadadEderad", "primitiveFindSubstring"},
           {553, "ADPCMCodecPlugin", "primitiveEncodeStereo"},
       }) {
    ForwardedFunction f = forwardedFunction(row.number);
    ASSERT_NE(f.module, nullptr) << row.number;
    EXPECT_STREQ(f.module, row.module);
    EXPECT_STREQ(f.function, row.function);
  }
  // Numbers without a row give a null module, including 701.
  for (uint32_t n : {120u, 195u, 242u, 701u}) EXPECT_EQ(forwardedFunction(n).module, nullptr) << n;
}

int forwardedCalls;
void answerFortyTwo() {
  forwardedCalls++;
  popThenPush(static_cast<uint32_t>(sendArgCount) + 1, smallIntFor(42));
}

TEST_F(TableTest, ForwardedNumbersRememberWhatTheLookupFound) {
  FakeLookup::Installed fake;
  FakeLookup &lookup = FakeLookup::current();
  lookup.functions[{"FilePlugin", "primitiveFileSize"}] = answerFortyTwo;
  // A binding left by an earlier test would be used without asking the fake, and the request count
  // below would be wrong.
  flushExternalPrimitives();
  forwardedCalls = 0;

  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(run(157, {nilOop, smallIntFor(1)}));
    EXPECT_EQ(result, smallIntFor(42));
  }
  EXPECT_EQ(forwardedCalls, 2);
  // Both calls ran the function, but only the first needed a lookup.
  ASSERT_EQ(lookup.requests.size(), 1u);
  EXPECT_EQ(lookup.requests[0], std::make_pair(std::string("FilePlugin"), std::string("primitiveFileSize")));

  // A miss is remembered as well, until the bindings are flushed.
  EXPECT_FALSE(run(96, {nilOop}));
  EXPECT_FALSE(run(96, {nilOop}));
  // One request for 157 and one for 96; the second failing call added none.
  EXPECT_EQ(lookup.requests.size(), 2u);
  flushExternalPrimitives();
  EXPECT_FALSE(run(96, {nilOop}));
  ASSERT_TRUE(run(157, {nilOop, smallIntFor(1)}));
  // After the flush each number is looked up once more, which makes 2 + 2.
  EXPECT_EQ(lookup.requests.size(), 4u);
}

TEST_F(TableTest, ForwardedNumbersFailWhileNoModuleIsBuiltIn) {
  // No fake is installed here, so the real lookup answers, provided that no earlier binding is
  // left to answer first.
  flushExternalPrimitives();
  for (int32_t n : {96, 150, 225, 529, 553}) EXPECT_FALSE(run(n, {nilOop, smallIntFor(1)})) << n;
}

TEST_F(TableTest, OldNameTableMapsSeventyOldNames) {
  ASSERT_EQ(oldNameCount(), 70u);
  std::set<std::string> oldNames;
  std::map<std::string, int> perModule;
  for (uint32_t i = 0; i < oldNameCount(); i++) {
    oldNames.insert(oldNameAt(i).oldName);
    perModule[oldNameAt(i).module]++;
  }
  // A set drops duplicates, so 70 entries prove that no old name occurs twice. The module counts
  // below add up to the same: 42 + 13 + 7 + 5 + 3.
  EXPECT_EQ(oldNames.size(), 70u);
  EXPECT_EQ(perModule, (std::map<std::string, int>{{"R2IRurera", 42},
                                                    {"ZarovAzudaVezadu", 13},
                                                    {"Veduva2d3Ivuruz", 7},
                                                    {"DivOdizod", 5},
                                                    {"DUVAzodur", 3}}));
  struct Row {
    uint32_t index;
    const char *oldName, *module, *newName;
  };
  // The rows sit mostly at the edges of the module groups: 41 and 42 lie on either side of the
  // first boundary, 61 and 62 on either side of the third. An inserted or lost entry shifts them.
  for (const Row &row : std::vector<Row>{
           {0, "gePrimitiveMergeFillFrom", "R2IRurera", "primitiveMergeFillFrom"},
           {41, "gePrimitiveNeedsFlushPut", "R2IRurera", "primitiveNeedsFlushPut"},
           {42, "primitiveFloatArrayAt", "ZarovAzudaVezadu", "primitiveAt"},
           {47, "primitiveFloatArrayHash", "ZarovAzudaVezadu", "primitiveHashArray"},
           {54, "primitiveFloatArrayDotProduct", "ZarovAzudaVezadu", "primitiveDotProduct"},
           {61, "m23PrimitiveInvertPoint", "Veduva2d3Ivuruz", "primitiveInvertPoint"},
           {62, "primitiveDeflateBlock", "DivOdizod", "primitiveDeflateBlock"},
           {69, "primitiveFFTPermuteData", "DUVAzodur", "primitiveFFTPermuteData"},
       }) {
    const OldName &name = oldNameAt(row.index);
    EXPECT_STREQ(name.oldName, row.oldName) << row.index;
    EXPECT_STREQ(name.module, row.module) << row.index;
    EXPECT_STREQ(name.newName, row.newName) << row.index;
  }
  const char *name = "m23PrimitiveIsIdentity";
  // The length is passed separately, so the search does not depend on a terminating zero.
  const OldName *found = findOldName(reinterpret_cast<const uint8_t *>(name), std::strlen(name));
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->newName, "primitiveIsIdentity");
  // Same bytes and the same length: a prefix or an extension is no match.
  EXPECT_EQ(findOldName(reinterpret_cast<const uint8_t *>(name), std::strlen(name) - 1), nullptr);
  // 22 counts the added X; the first 21 characters alone are an old name in the table.
  EXPECT_EQ(findOldName(reinterpret_cast<const uint8_t *>("primitiveFFTScaleDataX"), 22), nullptr);
}

// Fails once the clock has ticked, as a primitive that outlasts a
// millisecond would.
void failAfterATick() {
  uint32_t start = hostMillisecondClock();
  // Waiting for a different value, not a larger one, also ends the loop when the clock wraps.
  while (hostMillisecondClock() == start) {
  }
  primFail();
}

TEST_F(TableTest, ATimerThatFellDueDuringAFailedPrimitiveForcesTheNextCheck) {
  FakeLookup::Installed fake;
  FakeLookup::current().functions[{"FilePlugin", "primitiveFileSize"}] = failAfterATick;
  flushExternalPrimitives();
  // The due time is a global, so it is put back at the end; a failed EXPECT does not leave the
  // test early.
  uint32_t savedDue = timerDueMs;

  // Due at the current reading, or at 1 if the clock still reads 0. The primitive spins into the
  // next millisecond, so the due time has been reached when it fails.
  timerDueMs = interruptClock() > 0 ? interruptClock() : 1;
  checkCountdown = 1000;
  EXPECT_FALSE(run(157, {nilOop}));
  // The countdown started at 1000, so 0 shows that the dispatcher noticed the due timer even
  // though the primitive failed.
  EXPECT_EQ(checkCountdown, 0);

  timerDueMs = 0x1FFFFFFF;  // not before the clock wraps
  // Set again because the first half left it at 0. With the timer far off, the same failure must
  // leave it untouched.
  checkCountdown = 1000;
  EXPECT_FALSE(run(157, {nilOop}));
  EXPECT_EQ(checkCountdown, 1000);
  timerDueMs = savedDue;
}

}  // namespace
