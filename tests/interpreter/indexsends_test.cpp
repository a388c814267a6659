// The at: and at:put: special sends through the engine: the first send runs
// the primitive, which fills the object's index line, and the next ones are
// answered from the line without a call. Each format of element (pointers
// after named fields, words beyond SmallInteger range, bytes, characters),
// indexes and values the object cannot take (the method then runs as
// written), and the store barrier of an old Array given a young value.
#include "objectmemory/collector.h"
#include "objectmemory/floatobjects.h"
#include "primitives/primitives.h"
#include "tests/interpreter/enginefixture.h"

namespace {

using S = SpecialSend;

struct IndexFixture : EngineFixture {
  oop asWritten = symbol("asWritten");
  oop atSelector = symbol("at:");
  oop atPutSelector = symbol("at:put:");

  // A primitive method whose code, run when the primitive fails, answers
  // asWritten.
  oop primitiveMethod(uint32_t primitive, uint32_t args) {
    MethodAssembler m;
    m.pushLiteral(0);
    m.returnTop();
    return method(m, {asWritten}, args, 0, primitive);
  }
  // at: and at:put: with the given primitives in cls.
  void installIndexing(oop cls, uint32_t at, uint32_t atPut) {
    k.installMethods(cls, {{atSelector, primitiveMethod(at, 1)}, {atPutSelector, primitiveMethod(atPut, 2)}});
  }

  // Runs each step in turn on receiver: {index, 0} reads the element at
  // index, {index, value} stores value there; each answer goes to the next
  // result slot.
  struct Step {
    oop index;
    oop value;  // 0 for a read
  };
  void runSteps(oop receiver, const std::vector<Step> &steps) {
    MethodAssembler a;
    std::vector<oop> literals{receiver};
    uint32_t slot = 0;
    for (const Step &step : steps) {
      a.pushLiteral(0);
      literals.push_back(step.index);
      a.pushLiteral(static_cast<uint32_t>(literals.size() - 1));
      if (step.value) {
        literals.push_back(step.value);
        a.pushLiteral(static_cast<uint32_t>(literals.size() - 1));
        a.sendSpecial(S::AtPut);
      } else {
        a.sendSpecial(S::At);
      }
      storeResult(a, 1, slot++);
    }
    spin(a);
    start(method(a, literals));
    run();
  }
  oop written() const { return at(asWritten); }
};

oop small(int32_t n) { return smallIntFor(n); }

// Named fields come before the elements: element 1 of an instance with two
// named fields is its third field.
TEST(IndexSends, PointerElementsAfterNamedFields) {
  IndexFixture f;
  oop cls = f.k.makeClass("Pair", f.k.classes.object, FormatFixedAndIndexable, 2);
  f.installIndexing(cls, 60, 61);
  oop obj = f.k.instance(cls, 3);
  f.runSteps(obj, {{small(1), small(7)}, {small(3), small(9)}, {small(1), 0}, {small(3), 0}, {small(2), 0},
                   {small(4), 0}, {small(0), 0}, {small(4), small(1)}});
  EXPECT_EQ(f.result(0), small(7));
  EXPECT_EQ(f.result(1), small(9));
  EXPECT_EQ(f.result(2), small(7));
  EXPECT_EQ(f.result(3), small(9));
  EXPECT_EQ(f.result(4), nilOop);
  EXPECT_EQ(f.result(5), f.written()) << "past the last element";
  EXPECT_EQ(f.result(6), f.written()) << "index 0";
  EXPECT_EQ(f.result(7), f.written()) << "past the last element";
  oop o = f.at(obj);
  EXPECT_EQ(fetchPointer(o, 0), nilOop) << "the named fields are untouched";
  EXPECT_EQ(fetchPointer(o, 1), nilOop);
  EXPECT_EQ(fetchPointer(o, 2), small(7));
}

// A word above the SmallInteger range reads as a large integer, made by the
// allocator; a negative value or a non-integer cannot be stored.
TEST(IndexSends, WordsBeyondSmallIntegers) {
  IndexFixture f;
  f.installIndexing(f.k.classes.bitmap, 60, 61);
  oop words = f.k.wordObject(f.k.classes.bitmap, {0xC0000005u, 12});
  f.runSteps(words, {{small(2), 0}, {small(1), 0}, {small(1), 0}, {small(2), small(-1)}, {small(2), f.k.nil},
                     {small(2), small(0x3FFFFFFF)}, {small(2), 0}});
  EXPECT_EQ(f.result(0), small(12));
  for (uint32_t slot : {1u, 2u}) {
    oop large = f.result(slot);
    ASSERT_FALSE(isSmallInt(large));
    EXPECT_EQ(classOf(large), f.at(f.k.classes.largePositiveInteger));
    EXPECT_EQ(positive32BitValueOf(large), 0xC0000005u);
  }
  EXPECT_EQ(f.result(3), f.written()) << "negative";
  EXPECT_EQ(f.result(4), f.written()) << "not an integer";
  EXPECT_EQ(f.result(5), small(0x3FFFFFFF));
  EXPECT_EQ(f.result(6), small(0x3FFFFFFF));
}

TEST(IndexSends, BytesTakeOnlyIntegersOfEightBits) {
  IndexFixture f;
  f.installIndexing(f.k.classes.byteArray, 60, 61);
  oop bytes = f.k.byteArray({1, 2, 3});
  f.runSteps(bytes, {{small(3), 0}, {small(3), small(255)}, {small(1), small(256)}, {small(1), small(-1)},
                     {small(2), f.k.character('a')}, {small(3), 0}, {small(1), 0}});
  EXPECT_EQ(f.result(0), small(3));
  EXPECT_EQ(f.result(1), small(255));
  EXPECT_EQ(f.result(2), f.written());
  EXPECT_EQ(f.result(3), f.written());
  EXPECT_EQ(f.result(4), f.written()) << "a Character into bytes";
  EXPECT_EQ(f.result(5), small(255));
  EXPECT_EQ(f.result(6), small(1));
}

// The string forms answer and take Characters, not integers.
TEST(IndexSends, StringsAnswerAndTakeCharacters) {
  IndexFixture f;
  f.installIndexing(f.k.classes.string, 63, 64);
  oop text = f.k.string("abc");
  f.runSteps(text, {{small(2), 0}, {small(2), 0}, {small(1), f.k.character('z')}, {small(1), small(65)},
                    {small(1), f.k.nil}, {small(1), 0}});
  EXPECT_EQ(f.result(0), f.at(f.k.character('b')));
  EXPECT_EQ(f.result(1), f.at(f.k.character('b')));
  EXPECT_EQ(f.result(2), f.at(f.k.character('z')));
  EXPECT_EQ(f.result(3), f.written()) << "an integer into a String";
  EXPECT_EQ(f.result(4), f.written());
  EXPECT_EQ(f.result(5), f.at(f.k.character('z')));
}

// A class overriding at: without the primitive runs its method every time,
// even for an object whose line another class's send filled.
TEST(IndexSends, AnOverridingSubclassRunsItsMethod) {
  IndexFixture f;
  f.installIndexing(f.k.classes.array, 60, 61);
  oop cls = f.k.makeClass("Odd", f.k.classes.array, FormatIndexable, 0);
  f.installIndexing(cls, 0, 0);
  oop odd = f.k.instance(cls, 2);
  f.runSteps(odd, {{small(1), 0}, {small(1), 0}, {small(1), small(5)}, {small(1), small(5)}});
  for (uint32_t slot = 0; slot < 4; slot++) EXPECT_EQ(f.result(slot), f.written()) << slot;
  EXPECT_EQ(fetchPointer(f.at(odd), 0), nilOop);
}

// An old Array given a young Float through its line is recorded as a root
// of the young space, so the next young collection keeps the Float.
TEST(IndexSends, AnOldArrayGivenAYoungValueIsRemembered) {
  IndexFixture f;
  f.installIndexing(f.k.classes.array, 60, 61);
  oop array = f.k.array({f.k.nil});
  MethodAssembler a;
  for (bool young : {false, true}) {  // the first fills the line through the primitive
    a.pushLiteral(0);
    a.pushLiteral(1);
    a.pushLiteral(young ? 2 : 1);
    if (young) {
      a.pushLiteral(2);
      a.sendSpecial(S::Multiply);
    }
    a.sendSpecial(S::AtPut);
    a.pop();
  }
  EngineFixture::spin(a);
  f.start(f.method(a, {array, small(1), f.k.floatObject(2.5)}));
  oop old = f.at(array);
  ASSERT_LT(old, youngBase);
  f.run(100);
  oop stored = fetchPointer(old, 0);
  ASSERT_FALSE(isSmallInt(stored));
  ASSERT_GE(stored, youngBase);
  EXPECT_NE(baseHeader(old) & RootBit, 0u);
  collectYoung();
  stored = fetchPointer(old, 0);
  ASSERT_FALSE(isSmallInt(stored));
  EXPECT_EQ(classOf(stored), splObj(ClassFloat));
  EXPECT_EQ(floatBitsOf(stored), 6.25);
}

}  // namespace
