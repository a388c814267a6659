// Number 117: the external-call record in a method's first literal, the
// external primitive table and the send cache's fallback.
#include "interpreter/send.h"
#include "primitives/externalcall.h"
#include "primitives/routines.h"
#include "tests/primitives/fakelookup.h"
#include "tests/primitives/primitivefixture.h"

namespace {

// Drives primitive 117 through the dispatcher with hand-made methods. The record in the method's
// first literal holds module, function, lookup flag and index, and the index steers the call: 0
// asks for a lookup, a positive n uses table entry n - 1, and a negative one fails. A lookup goes
// to the fake, which logs it, so the tests can tell a remembered function from one searched again.
// The table, the send cache and the call counter are globals, which is why each test starts by
// resetting them.
constexpr int32_t ExternalCall = 117;
constexpr uint32_t FirstLiteralField = 3;

int calls;
// Follows the stack rule for primitives: with one argument, sendArgCount is 1, so two slots
// (receiver and argument) are replaced by the single result 7.
void answerSeven() {
  calls++;
  popThenPush(static_cast<uint32_t>(sendArgCount) + 1, smallIntFor(7));
}

class ExternalCallTest : public PrimitiveFixture {
 protected:
  // The base SetUp loads the heap and has to come first. The flushes drop entries left by an
  // earlier test, which could otherwise satisfy a call without a lookup.
  void SetUp() override {
    PrimitiveFixture::SetUp();
    flushExternalPrimitives();
    flushCache();
    calls = 0;
    lookup().functions[{"Mod", "found"}] = answerSeven;
    lookup().functions[{"R2IRurera", "primitiveAddLine"}] = answerSeven;
  }

  static FakeLookup &lookup() { return FakeLookup::current(); }

  // A method whose first literal is the given object, found by a send that
  // the send cache remembers with primitive 117.
  void useMethodWithLiteral(oop literal) {
    // Allocating the method may collect and move the literal, so it is protected meanwhile and its
    // oop is taken back from unprotect().
    protect(literal);
    oop method = allocate(splObj(ClassCompiledMethod), 2);
    literal = unprotect();
    storePointer(method, 0, methodHeaderFor(ExternalCall, 1, 0, 0));
    storePointer(method, FirstLiteralField, literal);
    // fillCache() takes no arguments, so what it stores has to be in these globals before it is
    // called.
    foundMethod = method;
    sendSelector = byteString("callOut");
    lookupClass = splObj(ClassArray);
    primIndex = ExternalCall;
    fillCache();
  }
  oop useRecord(oop module, const std::string &function, int32_t index) {
    oop name = byteString(function);
    // The third element starts as 5, so a test can see that a lookup sets it to 0.
    oop record = arrayOf({module, name, smallIntFor(5), smallIntFor(index)});
    useMethodWithLiteral(record);
    return record;
  }
  // The primitive number the send cache holds for the send.
  static int32_t cachedPrimitive() {
    // Cache entries are 8 words long; this reads the selector at word 1, the class at word 2 and
    // the primitive number at word 4.
    for (uint32_t e = 0; e < MethodCacheWords; e += 8)
      if (sendCache[e + 1] == sendSelector && sendCache[e + 2] == lookupClass) return static_cast<int32_t>(sendCache[e + 4]);
    // ADD_FAILURE does not leave the function, so a number that no test expects is returned after
    // it.
    ADD_FAILURE() << "the send is not in the cache";
    return -99;
  }
  oop record() const { return fetchPointer(foundMethod, FirstLiteralField); }
  int32_t recordIndex() const { return smallIntValue(fetchPointer(record(), RecordIndex)); }
  bool call() { return run(ExternalCall, {nilOop, smallIntFor(1)}); }

  // Constructed before SetUp() runs, so the functions registered there go into an emptied fake.
  FakeLookup::Installed fake;
};

// Each row spoils one property of the record. Mod and found are registered, so a call that
// overlooked the fault could succeed and raise the counter.
TEST_F(ExternalCallTest, MalformedRecordsFailWithoutALookup) {
  oop module = byteString("Mod"), function = byteString("found");
  struct Row {
    const char *what;
    oop literal;
  };
  for (const Row &row : std::vector<Row>{
           {"3 elements", arrayOf({module, function, smallIntFor(0)})},
           {"5 elements", arrayOf({module, function, smallIntFor(0), smallIntFor(0), nilOop})},
           {"a String", byteString("Mod")},
           {"a SmallInteger", smallIntFor(4)},
           {"index nil", arrayOf({module, function, smallIntFor(0), nilOop})},
           {"module a SmallInteger", arrayOf({smallIntFor(1), function, smallIntFor(0), smallIntFor(0)})},
           {"module an Array", arrayOf({arrayOf({}), function, smallIntFor(0), smallIntFor(0)})},
           {"function nil", arrayOf({module, nilOop, smallIntFor(0), smallIntFor(0)})},
       }) {
    SCOPED_TRACE(row.what);
    useMethodWithLiteral(row.literal);
    EXPECT_FALSE(call());
  }
  EXPECT_TRUE(lookup().requests.empty());
  EXPECT_EQ(calls, 0);
}

TEST_F(ExternalCallTest, AMethodWithoutLiteralsFails) {
  oop method = allocate(splObj(ClassCompiledMethod), 0);
  storePointer(method, 0, methodHeaderFor(ExternalCall, 1, 0, 0));
  foundMethod = method;
  EXPECT_FALSE(call());
  // A SmallInteger has no fields at all, so the method itself must be checked before its literal
  // is read.
  foundMethod = smallIntFor(3);
  EXPECT_FALSE(call());
}

TEST_F(ExternalCallTest, AFoundFunctionIsRememberedAndCalled) {
  useRecord(byteString("Mod"), "found", 0);
  ASSERT_TRUE(call());
  EXPECT_EQ(result, smallIntFor(7));
  // Record indices count from 1 and table entries from 0, which leaves 0 free to mean not looked
  // up yet.
  EXPECT_EQ(recordIndex(), 1);
  EXPECT_EQ(fetchPointer(record(), RecordLookupFlag), smallIntFor(0));
  EXPECT_EQ(externalPrimitiveAt(0), answerSeven);
  ASSERT_TRUE(call());
  EXPECT_EQ(calls, 2);
  // Two calls but one request: the second call went through the table entry.
  EXPECT_EQ(lookup().requests.size(), 1u);

  // A second function takes the next entry.
  useRecord(byteString("Mod"), "found", 0);
  // The table is not searched by name. A fresh record for the same function is looked up again and
  // gets entry 1, recorded as index 2.
  ASSERT_TRUE(call());
  EXPECT_EQ(recordIndex(), 2);
}

TEST_F(ExternalCallTest, AMissingFunctionIsRememberedAsMinusOne) {
  useRecord(byteString("Mod"), "missing", 0);
  EXPECT_FALSE(call());
  EXPECT_EQ(recordIndex(), -1);
  EXPECT_EQ(fetchPointer(record(), RecordLookupFlag), smallIntFor(0));
  // The failed call also changed the cached primitive number from 117 to 0.
  EXPECT_EQ(cachedPrimitive(), 0);
  ASSERT_EQ(lookup().requests.size(), 1u);
  EXPECT_EQ(lookup().requests[0], std::make_pair(std::string("Mod"), std::string("missing")));
}

TEST_F(ExternalCallTest, ANegativeIndexFailsAtOnce) {
  useRecord(byteString("Mod"), "found", -1);
  EXPECT_EQ(cachedPrimitive(), ExternalCall);
  EXPECT_FALSE(call());
  EXPECT_EQ(cachedPrimitive(), 0);
  EXPECT_EQ(recordIndex(), -1);
  EXPECT_TRUE(lookup().requests.empty());
  // The smallest SmallInteger shows that the test is for any sign below zero, not just for -1.
  useRecord(byteString("Mod"), "found", SmallIntegerMin);
  EXPECT_FALSE(call());
  EXPECT_TRUE(lookup().requests.empty());
}

TEST_F(ExternalCallTest, AnIndexToAnEmptyEntryFailsWithoutALookup) {
  useRecord(byteString("Mod"), "found", 1);
  EXPECT_FALSE(call());
  // The capacity itself is still a valid index, naming the last entry, which is empty here. One
  // more is out of range and is treated like 0.
  useRecord(byteString("Mod"), "found", ExternalPrimitiveCapacity);
  EXPECT_FALSE(call());
  EXPECT_TRUE(lookup().requests.empty());
  // Beyond the table the record counts as not looked up.
  useRecord(byteString("Mod"), "found", ExternalPrimitiveCapacity + 1);
  EXPECT_TRUE(call());
  EXPECT_EQ(recordIndex(), 1);
}

TEST_F(ExternalCallTest, FlushingForgetsTheTable) {
  useRecord(byteString("Mod"), "found", 0);
  ASSERT_TRUE(call());
  flushExternalPrimitives();
  EXPECT_EQ(externalPrimitiveAt(0), nullptr);
  // The record still says 1, but entry 0 is now empty, and a positive index does not start a new
  // lookup.
  EXPECT_FALSE(call());
}

TEST_F(ExternalCallTest, OldNamesWithoutAModuleFindTheNewFunction) {
  for (oop module : {nilOop, byteString("")}) {
    useRecord(module, "gePrimitiveAddLine", 0);
    ASSERT_TRUE(call());
    EXPECT_GT(recordIndex(), 0);
  }
  ASSERT_EQ(lookup().requests.size(), 2u);
  // The old-name table supplies both the module and the new function name, so the request does not
  // mention gePrimitiveAddLine.
  EXPECT_EQ(lookup().requests[0], std::make_pair(std::string("R2IRurera"), std::string("primitiveAddLine")));

  // A named module is searched as it is, without the old-name table.
  lookup().requests.clear();
  useRecord(byteString("Other"), "gePrimitiveAddLine", 0);
  EXPECT_FALSE(call());
  ASSERT_EQ(lookup().requests.size(), 1u);
  EXPECT_EQ(lookup().requests[0], std::make_pair(std::string("Other"), std::string("gePrimitiveAddLine")));
}

TEST_F(ExternalCallTest, NamesThatCannotNameAFunctionFindNothing) {
  std::string longName(256, 'f');
  // The 255-character prefix is registered as well, so cutting the long name down to fit would
  // find a function and be noticed.
  lookup().functions[{"Mod", longName}] = answerSeven;
  lookup().functions[{"Mod", longName.substr(0, 255)}] = answerSeven;
  useRecord(byteString("Mod"), longName, 0);
  EXPECT_FALSE(call());
  EXPECT_EQ(recordIndex(), -1);
  useRecord(byteString(std::string(256, 'm')), "found", 0);
  EXPECT_FALSE(call());
  // These 7 bytes are "found", a zero byte and "x". Read as a C string they would match the
  // registered function, so the embedded zero must be refused before the lookup.
  useRecord(byteString("Mod"), std::string("found\0x", 7), 0);
  EXPECT_FALSE(call());
  EXPECT_EQ(recordIndex(), -1);
  EXPECT_TRUE(lookup().requests.empty());

  useRecord(byteString("Mod"), longName.substr(0, 255), 0);
  EXPECT_TRUE(call());
}

TEST_F(ExternalCallTest, AFullTableStillCallsTheFunctionButKeepsIndexZero) {
  useRecord(byteString("Mod"), "found", 0);
  for (uint32_t i = 1; i <= ExternalPrimitiveCapacity; i++) {
    // Setting the index back to 0 forces a new lookup, so pass i fills entry i - 1 until none is
    // free.
    storePointer(record(), RecordIndex, smallIntFor(0));
    ASSERT_TRUE(call());
    ASSERT_EQ(recordIndex(), static_cast<int32_t>(i));
  }
  storePointer(record(), RecordIndex, smallIntFor(0));
  uint32_t requests = static_cast<uint32_t>(lookup().requests.size());
  ASSERT_TRUE(call());
  EXPECT_EQ(recordIndex(), 0);
  ASSERT_TRUE(call());
  EXPECT_EQ(recordIndex(), 0);
  // With no entry to remember the function in, each of the last two calls has to look it up again.
  EXPECT_EQ(lookup().requests.size(), requests + 2);
  EXPECT_EQ(calls, static_cast<int>(ExternalPrimitiveCapacity) + 2);
}

}  // namespace
