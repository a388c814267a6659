// Every storage primitive refuses receivers and arguments it cannot use, and
// the fixture checks that the stack is left exactly as it was.
#include <cctype>
#include <functional>

#include "tests/storage/storagefixture.h"

namespace {

using RefusalTest = StorageFixture;

// Feeds primitives one set of unusable operands per table row and expects failure. A row names the
// case, gives the primitive number and holds a function that builds the operands. The
// parameterized test calls that function after the fixture is set up and hands the result to
// run(), which also compares the stack. The row's text, turned into an identifier, becomes the
// test's name.
struct Refusal {
  const char *what;
  int32_t primitive;
  // A function and not a ready vector, because the table is initialized before main, when there is
  // no heap to allocate from and splObj has nothing to read. The objects are built when the test
  // body runs.
  std::function<std::vector<oop>()> operands;  // receiver first
};

oop i(int32_t v) { return smallIntFor(v); }
oop text() { return PrimitiveFixture::byteString("abc"); }
oop array() { return PrimitiveFixture::arrayOf({i(1), i(2)}); }
oop words() { return StorageFixture::wordObject({1, 2}); }

// The rows mix wrong receivers, wrong argument counts, nil where an integer is needed, and indexes
// out of range, such as 3 for the two-element array. Their texts must stay distinct after
// punctuation and spaces become underscores, since googletest rejects duplicate names.
const Refusal refusals[] = {
    {"at: SmallInteger", 60, [] { return std::vector<oop>{i(1), i(1)}; }},
    {"at: wrong argument count", 60, [] { return std::vector<oop>{array()}; }},
    {"at:put: nil index", 61, [] { return std::vector<oop>{array(), nilOop, i(0)}; }},
    {"size SmallInteger", 62, [] { return std::vector<oop>{i(1)}; }},
    {"string at: words", 63, [] { return std::vector<oop>{words(), i(1)}; }},
    {"string at:put: SmallInteger", 64, [] { return std::vector<oop>{i(1), i(1), i(1)}; }},
    {"stream next SmallInteger", 65, [] { return std::vector<oop>{i(1)}; }},
    {"stream next: bytes", 65, [] { return std::vector<oop>{text()}; }},
    {"stream next put: SmallInteger", 66, [] { return std::vector<oop>{i(1), i(1)}; }},
    {"stream at end SmallInteger", 67, [] { return std::vector<oop>{i(1)}; }},
    {"object at: SmallInteger", 68, [] { return std::vector<oop>{i(1), i(1)}; }},
    {"object at: nil index", 68, [] { return std::vector<oop>{array(), nilOop}; }},
    {"object at:put: beyond", 69, [] { return std::vector<oop>{array(), i(3), i(0)}; }},
    {"new SmallInteger", 70, [] { return std::vector<oop>{i(1)}; }},
    {"new: nil size", 71, [] { return std::vector<oop>{splObj(ClassArray), nilOop}; }},
    {"become forward non-arrays", 72, [] { return std::vector<oop>{text(), text()}; }},
    {"inst var at: SmallInteger", 73, [] { return std::vector<oop>{i(1), i(1)}; }},
    {"inst var at:put: bytes", 74, [] { return std::vector<oop>{text(), i(1), i(0)}; }},
    {"identity hash SmallInteger", 75, [] { return std::vector<oop>{i(1)}; }},
    {"set stack top Array", 76, [] { return std::vector<oop>{array(), i(0)}; }},
    {"some instance of a class without any", 77,
     [] { return std::vector<oop>{StorageFixture::makeClass(FormatFixed, 0)}; }},
    {"next instance SmallInteger", 78, [] { return std::vector<oop>{i(1)}; }},
    {"indexable size SmallInteger", 79, [] { return std::vector<oop>{i(1)}; }},
    {"scan characters SmallInteger", 103,
     [] { return std::vector<oop>{i(1), i(1), i(1), text(), i(1), array(), i(0)}; }},
    {"replace SmallInteger receiver", 105, [] { return std::vector<oop>{i(1), i(1), i(1), array(), i(1)}; }},
    {"identical wrong argument count", 110, [] { return std::vector<oop>{i(1)}; }},
    {"class wrong argument count", 111, [] { return std::vector<oop>{i(1), i(1)}; }},
    {"change class SmallInteger", 115, [] { return std::vector<oop>{i(1), array()}; }},
    {"become SmallIntegers", 128, [] { return std::vector<oop>{i(1), i(2)}; }},
    {"points to wrong argument count", 132, [] { return std::vector<oop>{array()}; }},
    {"next object SmallInteger", 139, [] { return std::vector<oop>{i(1)}; }},
    {"short at: Array", 143, [] { return std::vector<oop>{array(), i(1)}; }},
    {"short at:put: nil value", 144, [] { return std::vector<oop>{words(), i(1), nilOop}; }},
    {"constant fill SmallInteger", 145, [] { return std::vector<oop>{i(1), i(0)}; }},
    {"shallow copy SmallInteger", 148, [] { return std::vector<oop>{i(1)}; }},
    {"integer at: bytes", 165, [] { return std::vector<oop>{text(), i(1)}; }},
    {"integer at:put: Array", 166, [] { return std::vector<oop>{array(), i(1), i(0)}; }},
    {"store into fields SmallInteger", 255, [] { return std::vector<oop>{i(1), i(1)}; }},
};

// googletest constructs a new fixture for each row, so SetUp runs again and one refusal cannot
// lean on what an earlier row left behind.
class RefusalCases : public StorageFixture, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusalCases, FailsWithTheStackUnchanged) {
  const Refusal &refusal = GetParam();
  // The operands are built here, inside the test body, so they belong to the heap this row's SetUp
  // prepared.
  EXPECT_FALSE(run(refusal.primitive, refusal.operands()));
}

INSTANTIATE_TEST_SUITE_P(Storage, RefusalCases, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal> &info) {
                           std::string name;
                           // Test names may hold letters, digits and underscores, so "at:
                           // SmallInteger" becomes "at__SmallInteger". The cast matters because
                           // isalnum is undefined for negative char values.
                           for (const char *c = info.param.what; *c; c++)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
