// The shape of emitted code where it matters: headers, primitive records,
// closures and their copied values, holders, inlined control structures,
// literal encodings.
#include <algorithm>

#include "tests/compiler/compilerfixture.h"

namespace {

// Compiles one method on the instance side of T and reads the result straight out of the heap
// being built. The method is never run, so the values of its fields do not matter. A test must
// check method against 0 before it uses the accessors, because they read the object at that
// address. Opcodes are checked by number, so renumbering them means changing these tests too.
struct Shape {
  CompilerFixture f;
  oop method = 0;

  // T comes from the prelude, so the prelude is filed in first, then the extra classes, and the
  // method last. After a compile error method is 0 and f.errors() has the text.
  explicit Shape(const std::string &source, const std::string &classes = "") {
    f.p.addFile("prelude.st", TestPrelude);
    if (!classes.empty()) f.p.addFile("classes.st", classes);
    method = f.p.compileOne("T", false, source);
  }
  HeapWriter &heap() { return f.p.k.heap; }
  // Field 0 packs the counts into one word: primitive in bits 1 to 11, stack reserve in 12 to 15,
  // temporaries in 22 to 27, arguments in 28 to 31. For at: i with primitive 60, the primitive
  // adds 60 << 1 = 0x78 and the one argument 0x10000000; shifting right by one and masking gives
  // 60 back.
  uint32_t header() { return heap().field(method, 0); }
  uint32_t primitive() { return (header() >> 1) & 0x7FF; }
  // Counted in groups of four stack slots, which is why the test below multiplies it by 4.
  uint32_t reserve() { return (header() >> 12) & 0xF; }
  // Arguments are not included: with two arguments and three temporaries this is 3.
  uint32_t temps() { return (header() >> 22) & 0x3F; }
  uint32_t args() { return header() >> 28; }
  std::vector<uint8_t> code(oop m) {
    oop bytes = heap().field(m, 1);
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < heap().byteCount(bytes); i++) out.push_back(heap().byteAt(bytes, i));
    return out;
  }
  std::vector<uint8_t> code() { return code(method); }
  uint32_t literalCount(oop m) { return heap().fieldCount(m) - 4; }  // header, bytes, unused, class
  // The class sits right behind the last literal, so i may equal literalCount(m) and then answers
  // the class.
  oop literal(oop m, uint32_t i) { return heap().field(m, 3 + i); }
  // An object either names its class in a class word or, when that word is 0, has a compact index
  // in header bits 12 to 16. The index counts from 1, hence the subtraction. A SmallInteger has no
  // header, so obj must be a heap object.
  oop classOf(oop obj) {
    oop cls = heap().classWordOf(obj);
    uint32_t compact = (heap().header(obj) >> 12) & 0x1F;
    return cls != 0 ? cls : heap().field(f.p.k.compactClasses, compact - 1);
  }
  // Picks out the literals whose compact index is that of a compiled method, passing over
  // SmallIntegers first because they have no header to read. It does not descend: a block inside a
  // block is found by calling this on the outer one.
  std::vector<oop> blocks(oop m) {
    std::vector<oop> out;
    for (uint32_t i = 0; i < literalCount(m); i++)
      if (!isSmallInt(literal(m, i)) && ((heap().header(literal(m, i)) >> 12) & 0x1F) == CompactCompiledMethod)
        out.push_back(literal(m, i));
    return out;
  }
  std::string bytes(oop obj) {
    std::string s;
    for (uint32_t i = 0; i < heap().byteCount(obj); i++) s += static_cast<char>(heap().byteAt(obj, i));
    return s;
  }
};

// Compares bytes without decoding them, so operands count as well as opcodes.
bool contains(const std::vector<uint8_t> &code, std::vector<uint8_t> seq) {
  return std::search(code.begin(), code.end(), seq.begin(), seq.end()) != code.end();
}

TEST(CompilerShape, HeaderCountsArgumentsTemporariesAndStack) {
  Shape s("with: x with: y | p q r | p := x. ^p");
  ASSERT_NE(s.method, 0u) << s.f.errors();
  EXPECT_EQ(s.args(), 2u);
  EXPECT_EQ(s.temps(), 3u);
  EXPECT_EQ(s.primitive(), 0u);
  EXPECT_GE(s.reserve(), 1u);
  Shape deep("deep ^1 + (2 + (3 + (4 + (5 + (6 + (7 + (8 + (9 + (10 + (11 + (12 + (13 + 14))))))))))))");
  // The 14 constants are pushed before the first addition runs, so 14 slots are needed, and in
  // groups of four the reserve must be at least 4.
  EXPECT_GE(deep.reserve() * 4, 14u);
  EXPECT_GT(deep.reserve(), s.reserve());
  // The last literal is the class.
  EXPECT_EQ(s.literal(s.method, s.literalCount(s.method)), s.f.p.classInfo("T")->cls);
}

TEST(CompilerShape, InlinedBlockTemporariesCountAsMethodTemporaries) {
  Shape s("sum | t | t := 0. 1 to: 3 do: [:i | | u | u := i. t := t + u]. ^t");
  ASSERT_NE(s.method, 0u) << s.f.errors();
  // t, the limit, i and u all live in the method's frame.
  EXPECT_EQ(s.temps(), 4u);
  EXPECT_TRUE(s.blocks(s.method).empty());
}

TEST(CompilerShape, NumberedPrimitive) {
  Shape s("at: i <primitive: 60> ^nil");
  ASSERT_NE(s.method, 0u) << s.f.errors();
  // The declared number stands, although the body ^nil by itself would get 259.
  EXPECT_EQ(s.primitive(), 60u);
  EXPECT_EQ(s.args(), 1u);
}

// Bodies the send path can answer without a frame carry a quick-return
// primitive and keep their bytecodes; anything more, or a name that is not
// the receiver's field, carries none.
struct QuickCase {
  const char *source;
  // 0 means an ordinary method. 256 to 259 answer self, true, false and nil. The integers -1 to 2
  // use 261 plus the value, and fields use 264 plus their index, so b, field 1, gives 265.
  uint32_t primitive;
};

// The rows with 0 mark the edges: 3 and -2 lie just outside the integer range, an argument a or a
// temporary b hides the field of that name, and a statement before the return rules the shortcut
// out.
TEST(CompilerShape, QuickReturnPrimitives) {
  const QuickCase cases[] = {
      {"m", 256},           {"m ^self", 256},       {"m \"only a comment\" ^self", 256},
      {"m ^true", 257},     {"m ^false", 258},      {"m ^nil", 259},
      {"m ^-1", 260},       {"m ^0", 261},          {"m ^2", 263},
      {"m ^a", 264},        {"m ^b", 265},          {"m: x ^self", 256},
      {"m ^3", 0},          {"m ^-2", 0},           {"m ^1.0", 0},
      {"m ^#a", 0},         {"m ^super", 0},        {"m ^thisContext", 0},
      {"m: a ^a", 0},       {"m | b | ^b", 0},      {"m ^Shared", 0},
      {"m ^a yourself", 0}, {"m a := 1. ^a", 0},    {"m a. ^b", 0},
      {"m ^[a] value", 0},  {"m <primitive: 60> ^a", 60},
  };
  for (const QuickCase &c : cases) {
    Shape s(c.source);
    ASSERT_NE(s.method, 0u) << c.source << ": " << s.f.errors();
    EXPECT_EQ(s.primitive(), c.primitive) << c.source;
    // This must end the test on empty code, because back() on an empty vector is undefined.
    ASSERT_FALSE(s.code().empty()) << c.source;
    uint8_t last = s.code().back();
    EXPECT_TRUE(last == 219 || last == 223) << c.source << " ends in " << int(last);
  }
}

// The engine stores for a setter without a frame when its code is exactly
// push the argument, push the receiver, pop into the field, return self.
TEST(CompilerShape, SetterCode) {
  for (const char *source : {"m: x a := x", "m: x a := x. ^self"}) {
    Shape s(source);
    ASSERT_NE(s.method, 0u) << s.f.errors();
    EXPECT_EQ(s.primitive(), 0u) << source;
    // One byte for each of the four steps, with 69 as the pop into field 0, which is a. The
    // implicit and the explicit ^self must give the same bytes, or one spelling would miss the
    // fast path.
    EXPECT_EQ(s.code(), (std::vector<uint8_t>{3, 5, 69, 219})) << source;
  }
}

TEST(CompilerShape, NamedPrimitiveRecord) {
  for (bool withModule : {true, false}) {
    Shape s(withModule ? "beep <primitive: 'primBeep' module: 'SoundPlugin'> ^self" : "beep <primitive: 'primBeep'> ^self");
    ASSERT_NE(s.method, 0u) << s.f.errors();
    EXPECT_EQ(s.primitive(), 117u);
    oop record = s.literal(s.method, 0);
    ASSERT_EQ(s.classOf(record), s.f.p.k.classes.array);
    ASSERT_EQ(s.heap().fieldCount(record), 4u);
    if (withModule)
      EXPECT_EQ(s.bytes(s.heap().field(record, 0)), "SoundPlugin");
    else
      EXPECT_EQ(s.heap().field(record, 0), s.f.p.k.nil);
    EXPECT_EQ(s.bytes(s.heap().field(record, 1)), "primBeep");
    // These two slots start at 0, the state to which the flush of external primitives returns
    // them.
    EXPECT_EQ(s.heap().field(record, 2), smallIntFor(0));
    EXPECT_EQ(s.heap().field(record, 3), smallIntFor(0));
  }
}

TEST(CompilerShape, ClosureCopiesWhatItReads) {
  Shape s("m | x y | x := 3. y := 4. ^[x + y]");
  ASSERT_NE(s.method, 0u) << s.f.errors();
  // The operand of 202 is the number of copied values, here x and y. The block contains no ^, so
  // no context (211) is pushed for it.
  EXPECT_TRUE(contains(s.code(), {202, 2}));
  EXPECT_FALSE(contains(s.code(), {211}));
  std::vector<oop> blocks = s.blocks(s.method);
  ASSERT_EQ(blocks.size(), 1u);
  // Both copies are read from the closure in the receiver slot: fields 2 and 3.
  std::vector<uint8_t> block = s.code(blocks[0]);
  EXPECT_TRUE(std::count(block.begin(), block.end(), 45 + 2) == 1 && std::count(block.begin(), block.end(), 45 + 3) == 1);
  EXPECT_EQ(s.literal(blocks[0], s.literalCount(blocks[0])), s.f.p.classInfo("T")->cls);
  for (uint8_t op : s.code()) EXPECT_FALSE(op == 195 || op == 196);
}

// A copy is enough as long as the variable is not assigned after the closure took it; otherwise
// method and block must share a holder. Loops make this harder to see: in the sixth row the
// assignment comes before the block in the text, but the next pass runs it again after the
// capture, so x needs a holder. A loop index, or a temporary declared in the body and set before
// the capture, belongs to one pass and is copied.
TEST(CompilerShape, HoldersForVariablesAssignedAcrossBlocks) {
  struct Case {
    const char *source;
    bool boxed;
  } cases[] = {
      {"m | x | x := 0. [x := 1] value. ^x", true},
      {"m | x b | x := 0. b := [x]. x := 2. ^b", true},
      {"m | x b | x := 0. b := [x]. ^b", false},
      {"m | x b | [x < 5] whileTrue: [b := [x]. x := x + 1]. ^b", true},
      {"m | b | 1 to: 3 do: [:i | b := [i]]. ^b", false},
      {"m | x b | [x := 1. b := [x]. x < 5] whileTrue. ^b", true},
      {"m | b | 1 to: 3 do: [:i | | t | t := i. b := [t]]. ^b", false},
  };
  for (const Case &c : cases) {
    Shape s(c.source);
    ASSERT_NE(s.method, 0u) << s.f.errors();
    std::vector<uint8_t> code = s.code();
    // 196 makes a holder around the value on the stack, so its presence shows that a variable was
    // boxed.
    bool holder = std::find(code.begin(), code.end(), 196) != code.end();
    EXPECT_EQ(holder, c.boxed) << c.source;
    if (c.boxed) {
      EXPECT_EQ(code[0], 214) << "the holder starts out holding nil: " << c.source;
    }
  }
}

TEST(CompilerShape, NonLocalReturnNeedsTheHomeContext) {
  Shape s("m ^#(1) do: [:e | ^e]");
  ASSERT_NE(s.method, 0u) << s.f.errors();
  // 211 pushes the running context, the home from which ^e must return, and 203 makes a closure
  // that keeps it, here with no copied values.
  EXPECT_TRUE(contains(s.code(), {211}));
  EXPECT_TRUE(contains(s.code(), {203, 0}));
  std::vector<uint8_t> block = s.code(s.blocks(s.method)[0]);
  // The answer of a cannot-return send is the block's.
  ASSERT_GE(block.size(), 2u);
  // 224 tries to return from the home. If that cannot be done, the answer of the cannot-return
  // send is left on the stack, and 223 passes it to the caller of the block.
  EXPECT_EQ(block[block.size() - 2], 224);
  EXPECT_EQ(block.back(), 223);
  // A nested block passes the home on: the outer closure's field 1.
  Shape nested("m ^[:a | [:b | ^b] value: a] value: 1");
  ASSERT_NE(nested.method, 0u) << nested.f.errors();
  oop outer = nested.blocks(nested.method)[0];
  std::vector<uint8_t> outerCode = nested.code(outer);
  // The outer block has no ^ of its own but must carry the home for the inner one. It pushes the
  // home it was given; with its own context (211) instead, ^b would return from the outer block
  // and not from the method.
  EXPECT_TRUE(contains(outerCode, {45 + 1}));
  EXPECT_TRUE(contains(outerCode, {203, 0}));
  EXPECT_FALSE(contains(outerCode, {211}));
}

TEST(CompilerShape, InlinedControlStructuresMakeNoClosures) {
  const char *sources[] = {
      "m ^a ifTrue: [1]",
      "m ^a ifFalse: [1]",
      "m ^a ifTrue: [1] ifFalse: [2]",
      "m ^a ifFalse: [1] ifTrue: [2]",
      "m ^a and: [b]",
      "m ^a or: [b]",
      "m [a] whileTrue: [b]",
      "m [a] whileFalse: [b]",
      "m [a] whileTrue",
      "m [a] whileFalse",
      "m 1 to: 10 do: [:i | a := i]",
      "m 10 to: 1 by: -2 do: [:i | a := i]",
      "m ^a ifNil: [1]",
      "m ^a ifNotNil: [:x | x]",
      "m ^a ifNil: [1] ifNotNil: [:x | x]",
      "m ^a ifNotNil: [:x | x] ifNil: [1]",
      "m 3 timesRepeat: [a := 1]",
  };
  for (const char *source : sources) {
    Shape s(source);
    ASSERT_NE(s.method, 0u) << s.f.errors();
    EXPECT_TRUE(s.blocks(s.method).empty()) << source;
    std::vector<uint8_t> code = s.code();
    // 204 to 209 are the jumps. Requiring a jump as well as the absence of closures rules out a
    // method that merely dropped its block.
    bool jumps = std::any_of(code.begin(), code.end(), [](uint8_t op) { return op >= 204 && op <= 209; });
    EXPECT_TRUE(jumps) << source;
    for (uint8_t op : code) EXPECT_FALSE(op == 202 || op == 203) << source;
  }
}

TEST(CompilerShape, NotNilArgumentIsStoredBelowTheReceiverValue) {
  // The tested value sits on the stack above the temporaries; the argument
  // is the first temporary, one below it.
  for (const char *source : {"m ^a ifNotNil: [:v | v]", "m ^a ifNil: [1] ifNotNil: [:v | v]",
                             "m ^a ifNotNil: [:v | v] ifNil: [1]"}) {
    Shape s(source);
    ASSERT_NE(s.method, 0u) << s.f.errors();
    // Popping the tested value leaves the temporary on top of the stack, so the slot written at
    // depth 1 is read at depth 0.
    EXPECT_TRUE(contains(s.code(), {34, 0})) << source;  // pop into depth 1, then push it
  }
}

TEST(CompilerShape, ControlSelectorsWithoutLiteralBlocksAreSent) {
  // Each row misses one condition for inlining: the argument is a variable, the receiver of
  // whileTrue: is not a literal block, the step is not a literal and so its direction is unknown
  // at compile time, or the block takes a parameter that ifTrue: does not supply.
  const char *sources[] = {"m ^a ifTrue: b", "m ^a and: b", "m ^b whileTrue: [1]",
                           "m 1 to: 5 by: a do: [:i | i]", "m ^a ifTrue: [:x | x]"};
  for (const char *source : sources) {
    Shape s(source);
    ASSERT_NE(s.method, 0u) << s.f.errors();
    bool sends = false;
    for (uint32_t i = 0; i < s.literalCount(s.method); i++)
      if (s.classOf(s.literal(s.method, i)) == s.f.p.k.classes.symbol) sends = true;
    EXPECT_TRUE(sends) << source;
  }
}

TEST(CompilerShape, ComparisonsFeedShortConditionalJumps) {
  Shape s("m ^a < b ifTrue: [1] ifFalse: [2]");
  ASSERT_NE(s.method, 0u) << s.f.errors();
  EXPECT_TRUE(contains(s.code(), {227, 206}));
}

TEST(CompilerShape, LoopsJumpBackward) {
  Shape s("m [a] whileTrue: [b := 1]");
  std::vector<uint8_t> code = s.code();
  bool back = false;
  // Writing the bound as i + 1 keeps the operand in range and avoids a wrap-around on empty code.
  // After 204, an operand below 128 means a jump backward.
  for (size_t i = 0; i + 1 < code.size(); i++)
    if (code[i] == 204 && code[i + 1] < 128) back = true;
  EXPECT_TRUE(back);
}

TEST(CompilerShape, SpecialSelectorsUseTheirBytecodes) {
  struct Case {
    const char *source;
    uint8_t opcode;
  } cases[] = {
      {"m ^a + b", 225},  {"m ^a - b", 226},  {"m ^a < b", 227},   {"m ^a \\\\ b", 235}, {"m ^a // b", 238},
      {"m ^a @ b", 236},  {"m ^a at: b", 241}, {"m ^a at: b put: 1", 242}, {"m ^a size", 243},
      {"m ^a == b", 247}, {"m ^a class", 248}, {"m ^a value", 249}, {"m ^a value: b", 250}, {"m ^a new: 3", 253},
      {"m ^a y", 255},
  };
  for (const Case &c : cases) {
    Shape s(c.source);
    ASSERT_NE(s.method, 0u) << s.f.errors();
    EXPECT_TRUE(contains(s.code(), {c.opcode})) << c.source;
  }
  // This selector has no opcode of its own, so it is sent through the literal frame.
  Shape plain("m ^a foo: b");
  EXPECT_TRUE(contains(plain.code(), {109}));  // literal 0, one argument
}

TEST(CompilerShape, SuperSendsAndThisContext) {
  Shape s("m ^super foo: thisContext");
  ASSERT_NE(s.method, 0u) << s.f.errors();
  EXPECT_TRUE(contains(s.code(), {211}));
  EXPECT_TRUE(contains(s.code(), {201, 1}));
}

TEST(CompilerShape, FieldAccessAndStores) {
  Shape s("m a := b. ^a");
  ASSERT_NE(s.method, 0u) << s.f.errors();
  // push receiver; field 1; push receiver; store into field 0 keeping the value
  std::vector<uint8_t> code = s.code();
  EXPECT_TRUE(contains(code, {45 + 1}));
  // Either store into field 0 is accepted here: 85 keeps the value and 69 pops it. The next test
  // settles which one an assignment for effect must use.
  EXPECT_TRUE(contains(code, {85}) || contains(code, {69}));
}

// An assignment whose value is dropped pops into its variable; one whose
// value is used stores and keeps it.
bool storesThenPops(const std::vector<uint8_t> &code) {
  // 23 to 33 store into the temporary at depth 1 to 11 and keep the value, and 210 then drops it.
  // The opcodes from 34 up do both in one byte.
  for (size_t i = 0; i + 1 < code.size(); i++)
    if (code[i] >= 23 && code[i] <= 33 && code[i + 1] == 210) return true;
  return false;
}

TEST(CompilerShape, AssignmentsForEffectPopIntoTheirVariable) {
  struct Case {
    const char *source;
    // Empty when the row tests only that no store is followed by a pop. For t := u := 3, 23 stores
    // 3 into u at depth 1 and keeps it, then 35 pops it into t at depth 2.
    std::vector<uint8_t> wanted;
  } cases[] = {
      {"m | t | t := 3. ^t", {191, 3, 34}},          // pop into the temporary at depth 1
      {"m | t | 1 to: 2 do: [:i | t := i]. ^t", {}},  // the loop body too
      {"m | t u | t := u := 3. ^t", {23, 35}},        // the inner assignment keeps its value
      {"m a := 3. ^a", {69}},                         // pop into field 0
  };
  for (const Case &c : cases) {
    Shape s(c.source);
    ASSERT_NE(s.method, 0u) << s.f.errors();
    EXPECT_FALSE(storesThenPops(s.code())) << c.source;
    if (!c.wanted.empty()) {
      EXPECT_TRUE(contains(s.code(), c.wanted)) << c.source;
    }
  }
  Shape field("m a := 3. ^a");
  EXPECT_FALSE(contains(field.code(), {85})) << "no store into field 0 that keeps the value";
  Shape boxed("m | t | [t := 3] value. ^t");
  std::vector<oop> blocks = boxed.blocks(boxed.method);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(contains(boxed.code(blocks[0]), {85})) << "the block's value is the stored one";
}

// SmallIntegers span -1073741824 to 1073741823, so the rows sit on both limits and one step
// beyond. Large integers keep the magnitude, lowest byte first, and put the sign in the class:
// -1073741825 is 0x40000001, stored as 1, 0, 0, 0x40. The rows avoid tiny numbers, because a 3 is
// pushed from an operand byte (191, 3) and would leave no literal to read.
TEST(CompilerShape, IntegerLiteralsOfEverySize) {
  struct Case {
    const char *literal;
    const char *className;  // nullptr: a SmallInteger
    std::vector<uint8_t> bytes;
    int32_t small;
  } cases[] = {
      {"1073741823", nullptr, {}, 1073741823},
      {"-1073741824", nullptr, {}, -1073741824},
      {"1073741824", "LargePositiveInteger", {0, 0, 0, 0x40}, 0},
      {"-1073741825", "LargeNegativeInteger", {1, 0, 0, 0x40}, 0},
      {"16rFFFFFFFFFF", "LargePositiveInteger", {255, 255, 255, 255, 255}, 0},
      {"123456789012345678901234567890", "LargePositiveInteger",
       {0xD2, 0x0A, 0x3F, 0x4E, 0xEE, 0xE0, 0x73, 0xC3, 0xF6, 0x0F, 0xE9, 0x8E, 0x01}, 0},
      {"2r10000000000", nullptr, {}, 1024},
      {"-300", nullptr, {}, -300},
      {"1e3", nullptr, {}, 1000},
      {"300", nullptr, {}, 300},
  };
  for (const Case &c : cases) {
    Shape s(std::string("m ^") + c.literal);
    ASSERT_NE(s.method, 0u) << s.f.errors();
    oop lit = s.literal(s.method, 0);
    if (!c.className) {
      ASSERT_TRUE(isSmallInt(lit)) << c.literal << " " << s.literalCount(s.method);
      EXPECT_EQ(smallIntValue(lit), c.small) << c.literal;
      continue;
    }
    EXPECT_EQ(s.classOf(lit), s.f.p.k.classNamed(c.className)) << c.literal;
    std::string bytes = s.bytes(lit);
    // The string holds char, which may be signed; converting to uint8_t restores a byte such as
    // 0xD2 before the comparison.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.bytes) << c.literal;
  }
}

}  // namespace
