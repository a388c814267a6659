// Compile errors name the file, line and column and say what is wrong;
// a file with an error installs nothing.
#include "tests/compiler/compilerfixture.h"

namespace {

// Gives the compiler broken source and checks that it answers with errors. The table rows go
// through CompilerFixture::compile as test.st, after the prelude that defines T, U and Bag, and
// must each yield exactly one error at a given place. The later tests cover several errors in one
// file, malformed text given straight to compileOne, and a method with too many bytecodes. Each
// test or loop pass builds its own fixture, so no classes or errors carry over between them.
struct ErrorCase {
  const char *name;
  const char *chunks;  // a whole file
  // Both count from 1 in the file as written, before doubled bangs are reduced. In
  // afterDoubledBang the four bangs take columns 7 to 10, which puts zork at 15; counted in the
  // reduced text it would be at 13.
  uint32_t line, column;
  const char *message;  // a part of it
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

// Rows may lean on the prelude: T already has the variables a and b, so a subclass that declares a
// is refused. The prelude text opens with a newline, which is why its definition of T is cited as
// prelude.st:2.
const ErrorCase errorCases[] = {
    {"missingOperand", "!T methodsFor: 'x'!\nfoo\n  ^3 +! !", 3, 7, "expression expected"},
    {"undeclared", "!T methodsFor: 'x'!\nfoo\n  ^zork + 1! !", 3, 4, "undeclared variable 'zork'"},
    {"undeclaredGlobal", "!T methodsFor: 'x'!\nfoo ^Zork! !", 2, 6, "undeclared variable 'Zork'"},
    {"assignArgument", "!T methodsFor: 'x'!\nfoo: x\n x := 3! !", 3, 2, "cannot assign to argument 'x'"},
    {"assignBlockArgument", "!T methodsFor: 'x'!\nfoo ^[:x | x := 3]! !", 2, 12, "cannot assign to argument 'x'"},
    {"assignSelf", "!T methodsFor: 'x'!\nfoo self := 3! !", 2, 5, "cannot assign to 'self'"},
    {"unterminatedString", "!T methodsFor: 'x'!\nfoo ^'abc! !", 2, 6, "unterminated string"},
    {"unterminatedArray", "!T methodsFor: 'x'!\nfoo ^#(1 2! !", 2, 11, "')' expected"},
    {"duplicateTemporary", "!T methodsFor: 'x'!\nfoo | a a | ^a! !", 2, 9, "already defined"},
    {"badPrimitive", "!T methodsFor: 'x'!\nfoo <primitive: bar> ^1! !", 2, 17, "primitive number or name expected"},
    {"unclosedBlock", "!T methodsFor: 'x'!\nfoo ^[1! !", 2, 8, "'.' or end of statements expected"},
    {"unknownClass", "!Zork methodsFor: 'x'!\nfoo ^1! !", 1, 2, "unknown class 'Zork'"},
    {"unknownSuperclass", "Zork subclass: #Q instanceVariableNames: '' classVariableNames: '' package: 'x'!", 1, 1,
     "unknown superclass 'Zork'"},
    {"duplicateInstanceVariable",
     "T subclass: #Q instanceVariableNames: 'a' classVariableNames: '' package: 'x'!", 1, 13, "'a' is already defined"},
    {"kernelFieldCount", "Object subclass: #Point instanceVariableNames: 'x' classVariableNames: '' package: 'x'!", 1, 18,
     "has 2 instance variables"},
    {"bytesWithFields", "Object variableByteSubclass: #Q instanceVariableNames: 'a' classVariableNames: '' package: 'x'!", 1,
     30, "cannot have instance variables"},
    {"strayExpression", "\n\n3 + 4!", 3, 1, "expected a class definition"},
    {"classSideOutsideTheDefiningFile", "T class instanceVariableNames: 'count'!", 1, 32,
     "differ from those it was made with at prelude.st:2"},
    {"classSideOfVirtualMachineClass", "Point class instanceVariableNames: 'z'!", 1, 36,
     "the virtual machine fixes the fields of 'Point class'"},
    {"classSideOfUnknownClass", "Zork class instanceVariableNames: 'a'!", 1, 1, "unknown class 'Zork'"},
    {"classSideTwice",
     "T subclass: #Q instanceVariableNames: '' classVariableNames: '' package: 'x'!\n"
     "Q class instanceVariableNames: 'a'!\nQ class instanceVariableNames: 'b'!",
     3, 32, "differ from those it was made with at test.st:1"},
    {"classSideInherited",
     "T subclass: #Q instanceVariableNames: '' classVariableNames: '' package: 'x'!\n"
     "Q class instanceVariableNames: 'a'!\n"
     "Q subclass: #R instanceVariableNames: '' classVariableNames: '' package: 'x'!\n"
     "R class instanceVariableNames: 'a'!",
     3, 13, "class-side instance variable 'a' is already defined"},
    {"definedTwice",
     "T subclass: #Q instanceVariableNames: 'x' classVariableNames: '' package: 'x'!\n"
     "T subclass: #Q instanceVariableNames: 'y' classVariableNames: '' package: 'x'!",
     2, 13, "class 'Q' is defined twice, first at test.st:1"},
    {"definedTwiceAcrossFiles", "Object subclass: #T instanceVariableNames: 'a' classVariableNames: '' package: 'x'!",
     1, 18, "class 'T' is defined twice, first at prelude.st:2"},
    {"methodsOfAFailedDefinition",
     "T subclass: #Q instanceVariableNames: 'a' classVariableNames: '' package: 'x'!\n!Q methodsFor: 'x'!\nfoo ^1! !",
     1, 13, "'a' is already defined"},
    {"malformedComment", "T comment: 3!", 1, 1, "expected Name comment: 'text'"},
    {"commentOfUnknownClass", "Zork comment: 'z'!", 1, 1, "unknown class 'Zork'"},
    {"cascadeWithoutMessage", "!T methodsFor: 'x'!\nfoo ^a; b! !", 2, 7, "cascade needs a message"},
    {"braceUnclosed", "!T methodsFor: 'x'!\nfoo ^{1. 2! !", 2, 11, "'.' or '}' expected"},
    {"afterDoubledBang", "!T methodsFor: 'x'!\nfoo ^'!!!!' , zork! !", 2, 15, "undeclared variable 'zork'"},
};

// Holds no state beyond the row. Several rows define a class Q, which works only because each run
// starts from a new program.
class CompileErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CompileErrors, NamePlaceAndProblem) {
  const ErrorCase &c = GetParam();
  CompilerFixture f;
  EXPECT_FALSE(f.compile(c.chunks));
  // Exactly one error also means no follow-on errors: in methodsOfAFailedDefinition the methods of
  // Q must not add an "unknown class" to the failure of Q itself. The assertion also guards the
  // access to errors[0].
  ASSERT_EQ(f.p.errors.size(), 1u) << f.errors();
  const CompileError &e = f.p.errors[0];
  // A clash with a prelude class is charged to the later file; the earlier place appears only in
  // the message.
  EXPECT_EQ(e.fileName, "test.st");
  EXPECT_EQ(e.position.line, c.line) << describe(e);
  EXPECT_EQ(e.position.column, c.column) << describe(e);
  EXPECT_NE(e.message.find(c.message), std::string::npos) << describe(e);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Compiler, CompileErrors, ::testing::ValuesIn(errorCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CompileErrorsAll, EveryBrokenMethodIsReported) {
  CompilerFixture f;
  EXPECT_FALSE(f.compile("!T methodsFor: 'x'!\nfoo ^x! bar ^y! ok ^1! !"));
  ASSERT_EQ(f.p.errors.size(), 2u) << f.errors();
  EXPECT_EQ(describe(f.p.errors[1]), "test.st:2:14: T>>bar: undeclared variable 'y'");
}

// Malformed and hostile method text: an error, never a crash.
TEST(CompileErrorsAll, MalformedSourceFails) {
  // These are bare method texts for compileOne, not chunk files, so they carry no methodsFor: line
  // and no closing bangs. The long runs of brackets test nesting thousands deep, which must end in
  // an error and not exhaust the stack.
  std::vector<std::string> sources = {
      "", "foo: ", "+", "foo ^[:", "foo ^#(", "foo ^$", "foo <primitive: 60", "foo ^16r", "foo ^1e99999",
      "foo ^99999999999999999999r1", "foo ^37r1", "foo ^ 3 ; 4", "foo [:x x]", "foo ^#[256]", "foo ^#[1 a]",
      "foo ^)", "foo | a", "foo ^{1 2}", "foo ^#", "foo ^\"open comment", "foo <primitive: 0>",
      "foo <primitive: 'f' module: 3>", "foo ^super", "foo: a bar: a ^a", "foo ^thisContext := 1",
      std::string(5000, '(') + "1" + std::string(5000, ')'),
      "foo ^" + std::string(3000, '[') + std::string(3000, ']'),
      "foo ^#" + std::string(3000, '(') + std::string(3000, ')'),
  };
  // Grammatical, unlike most of the list, but still expected to be refused: 3000 operators in one
  // expression, with no brackets to show the depth.
  std::string chain = "foo ^1";
  for (int i = 0; i < 3000; i++) chain += " + 1";
  sources.push_back(chain);
  // Each assignment is the value of the one before it, so this chain nests to the right, where the
  // sums and the unary sends nest to the left.
  std::string assigns = "foo | x | ";
  for (int i = 0; i < 3000; i++) assigns += "x := ";
  sources.push_back(assigns + "1");
  std::string unary = "foo ^1";
  for (int i = 0; i < 3000; i++) unary += " yourself";
  sources.push_back(unary);
  for (const std::string &source : sources) {
    CompilerFixture f;
    f.p.addFile("prelude.st", TestPrelude);
    // Counted after the prelude, so that growth can only come from the source under test.
    size_t before = f.p.errors.size();
    oop method = f.p.compileOne("T", false, source);
    // Still compiled above, which shows that it does not crash, but its result is not checked.
    bool allowed = source == "foo ^super";  // super alone is the receiver
    if (allowed) continue;
    // A failed compile answers 0 and must also record an error; either one alone is not enough.
    // Only the first 40 characters are shown, as some sources run to thousands.
    EXPECT_EQ(method, 0u) << source.substr(0, 40);
    EXPECT_GT(f.p.errors.size(), before) << source.substr(0, 40);
  }
}

}  // namespace

namespace {

// A frame resumes at an instruction offset of 13 bits: a method whose
// bytecodes pass that is refused, by class and selector, and one just short
// of it compiles.
TEST(CompileErrorsAll, BytecodesLongerThanAFrameCanResumeAreRefused) {
  // Every added line compiles to the same bytecodes, so the count sets the method's length
  // directly. The method is never run, so the prelude need not define printString.
  auto counting = [](int lines) {
    std::string source = "long | x | x := 0.\n";
    for (int i = 0; i < lines; i++) source += "x := x + 1.\n";
    return source + "^x printString";
  };
  CompilerFixture f;
  f.p.addFile("prelude.st", TestPrelude);
  EXPECT_NE(f.p.compileOne("T", false, counting(2000)), 0u) << f.errors();
  // An offset of 13 bits reaches 8191. The 47 extra statements are all that separates this method
  // from the one that compiled, so the two calls close in on the limit from both sides.
  EXPECT_EQ(f.p.compileOne("T", false, counting(2047)), 0u);
  // Calling back() on an empty list would be undefined, so the test stops here if nothing was
  // recorded.
  ASSERT_FALSE(f.p.errors.empty());
  const std::string &message = f.p.errors.back().message;
  EXPECT_NE(message.find("T>>long"), std::string::npos) << message;
  EXPECT_NE(message.find("too long"), std::string::npos) << message;
}

}  // namespace
