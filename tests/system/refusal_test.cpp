// Every system primitive refuses arguments of the wrong kind or number with
// the stack as it was (the fixture checks the stack).
#include "tests/primitives/fakelookup.h"
#include "tests/system/systemfixture.h"

namespace {

using RefusalTest = SystemFixture;

struct Refusal {
  const char *what;
  int32_t primitive;
  std::vector<oop> stack;  // receiver, then the arguments
};

// Each row is meant to break one rule, so the other values in it are ones the primitive would
// take. The lookup is installed with no functions, which is what makes the call-out row fail.
// Checking the rows with EXPECT lets the rest run after a failure, and the label tells which one
// it was.
TEST_F(RefusalTest, BadArgumentsFailWithTheStackUnchanged) {
  FakeLookup::Installed nothingToFind;
  oop r = smallIntFor(1);
  oop goodCursor = cursor();
  // The same Float is a wrong argument for the relinquish time but a proper scale for printing,
  // where another value in the row is the bad one.
  oop f = floatObject(1.5);
  // The local name hides the fixture's function, which is why the rows call it with its class
  // name. This form is printable in itself, with exactly 20 words for 33 by 10 at depth 1, so the
  // print rows using it can only be refused for their arguments.
  oop form = SystemFixture::form(bitmap(20), 33, 10, 1);
  // The size, depth and offset suit a cursor; it is the byte object in place of a word bitmap that
  // must be refused.
  oop wrongBits = SystemFixture::form(byteString("sixteen words?"), 16, 16, 1, point(0, 0));
  std::vector<Refusal> rows = {
      {"depth not an integer", 91, {r, nilOop}},
      {"mode depth", 92, {r, nilOop, smallIntFor(640), smallIntFor(480), trueOop}},
      {"mode flag", 92, {r, smallIntFor(8), smallIntFor(640), smallIntFor(480), nilOop}},
      {"event array short", 94, {r, arrayOf(std::vector<oop>(7, nilOop))}},
      {"event not an array", 94, {r, nilOop}},
      {"snapshot with an argument", 97, {r, nilOop}},
      {"cursor not a form", 101, {smallIntFor(3)}},
      {"cursor bits not words", 101, {wrongBits}},
      {"cursor too wide", 101, {SystemFixture::form(bitmap(16), 17, 16, 1, point(0, 0))}},
      {"cursor depth", 101, {SystemFixture::form(bitmap(16), 16, 16, 2, point(0, 0))}},
      {"cursor offset positive", 101, {cursor(1, 0)}},
      {"cursor offset too far", 101, {cursor(0, -17)}},
      {"cursor without a point", 101, {SystemFixture::form(bitmap(16), 16, 16, 1, smallIntFor(0))}},
      {"cursor mask malformed", 101, {goodCursor, SystemFixture::form(bitmap(15), 16, 16, 1)}},
      {"cursor two arguments", 101, {goodCursor, goodCursor, goodCursor}},
      {"display a SmallInteger", 102, {smallIntFor(4)}},
      {"display three fields", 102, {arrayOf({nilOop, nilOop, nilOop})}},
      {"bytes left flag", 112, {r, nilOop}},
      {"bytes left two arguments", 112, {r, trueOop, trueOop}},
      {"callout not found", 120, {r}},
      {"image name not a string", 121, {r, smallIntFor(5)}},
      {"image name a byte array of pointers", 121, {r, arrayOf({nilOop})}},
      {"image name two arguments", 121, {r, byteString("a"), byteString("b")}},
      {"low space threshold nil", 125, {r, nilOop}},
      {"defer flag", 126, {r, smallIntFor(1)}},
      {"show rect bottom", 127, {r, smallIntFor(0), smallIntFor(10), smallIntFor(0), nilOop}},
      {"interrupt key", 133, {r, trueOop}},
      {"timer time", 136, {r, nilOop, nilOop}},
      {"clipboard not a string", 141, {r, smallIntFor(2)}},
      {"clipboard two arguments", 141, {r, byteString("a"), byteString("b")}},
      {"attribute index", 149, {r, byteString("1")}},
      {"relinquish time", 230, {r, f}},
      {"print scale not a float", 232, {form, smallIntFor(72), f, trueOop}},
      {"print landscape", 232, {form, f, f, nilOop}},
      {"print receiver", 232, {smallIntFor(0), f, f, trueOop}},
      {"print depth zero", 232, {SystemFixture::form(bitmap(20), 33, 10, 0), f, f, trueOop}},
      {"print negative width", 232, {SystemFixture::form(bitmap(0), -1, 10, 1), f, f, trueOop}},
      {"full screen flag", 233, {r, smallIntFor(1)}},
      {"hook with an argument", 250, {r, nilOop}},
      {"vm parameter three arguments", 254, {r, smallIntFor(1), smallIntFor(1), smallIntFor(1)}},
      {"clock with an argument", 135, {r, nilOop}},
  };
  for (const Refusal &row : rows) EXPECT_FALSE(run(row.primitive, row.stack)) << row.what;
}

// The lookup of the call-out is tried again after a miss.
TEST_F(RefusalTest, CalloutIsLookedUpUntilFound) {
  FakeLookup::Installed fake;
  EXPECT_FALSE(run(120, {nilOop}));
  EXPECT_FALSE(run(120, {nilOop}));
  // Two misses make two requests; had the first miss been remembered, there would be one. The kept
  // surface function in the display tests is the opposite case, with one request for four calls.
  EXPECT_EQ(FakeLookup::current().requests.size(), 2u);
  EXPECT_EQ(FakeLookup::current().requests[0],
            (std::pair<std::string, std::string>{"PlovexFFIPrims", "primitiveCallout"}));
}

// The call-out is a plain function without arguments, so the count has to live in a global and be
// set to 0 by the test that uses it.
int calloutCalls = 0;
void countingCallout() { ++calloutCalls; }

// Unloading a module may take the call-out's code with it: the found function
// is looked up again, not called where it was.
TEST_F(RefusalTest, CalloutIsForgottenWhenAModuleIsUnloaded) {
  FakeLookup::Installed fake;
  FakeLookup::current().functions[{"PlovexFFIPrims", "primitiveCallout"}] = countingCallout;
  calloutCalls = 0;
  EXPECT_TRUE(run(120, {nilOop}));
  EXPECT_EQ(calloutCalls, 1);
  // With the fake emptied, a new lookup must miss. If the primitive still used the pointer it
  // found earlier, the last run would succeed and the count would reach 2.
  FakeLookup::current().functions.clear();
  EXPECT_TRUE(run(571, {nilOop, byteString("PlovexFFIPrims")}));
  // The run has to fail and the count stay at 1. Ending on a miss also leaves no pointer to the
  // counting function for a later test.
  EXPECT_FALSE(run(120, {nilOop}));
  EXPECT_EQ(calloutCalls, 1);
}

}  // namespace
