// The image builder: chunk files to an image whose process starts in
// System class>>start, and the command line that writes nothing on error.
#include <cstdlib>
#include <fstream>

#include "tests/compiler/compilerfixture.h"
#include "tools/compiler/chunks.h"

namespace {

// Feeds chunk source to an ImageProgram and checks what comes out, at three depths. Some tests
// read the classes and layouts straight from the builder's heap after addFile, some call finish
// first, and one also turns the heap into image bytes, loads them and runs the interpreter. That
// order matters: addFile, finish, imageBytes, loadBytes, then the run. When PLOVEX_BUILD_TOOL is
// defined, further tests run the builder as a command and look at its exit status, its image file
// and its error output.
const char *SystemStart = R"("A start-up that leaves its answer in a global."
Object subclass: #System instanceVariableNames: '' classVariableNames: 'Ran' package: 'Kernel'!
Smalltalk at: #Answer put: nil!

!System class methodsFor: 'start-up'!
start
	Answer := self compute: 6.
	[true] whileTrue!
compute: n
	"Doubled bangs in chunks: !!"
	^n * 7! !
)";

TEST(ImageBuilder, ProcessStartsInSystemStart) {
  ImageProgram p;
  p.addFile("system.st", SystemStart);
  // The message is evaluated only when the assertion fails, so at(0) is not reached with an empty
  // error list after a successful finish.
  ASSERT_TRUE(p.finish()) << describe(p.errors.at(0));
  oop answer = p.globals.at("Answer");
  ImageLoadResult loaded = loadBytes(imageBytes(p.k.heap, {}));
  ASSERT_EQ(loaded.status, ImageLoaded);
  // The start method ends in an endless loop and never returns, so the step bound is what ends the
  // run. It must leave room for the send of compute: and the store into Answer.
  runInterpreterSteps(10000);
  // The oop was taken from the builder's heap, so it is rebased: its offset from that heap's base
  // is added to the base of the loaded heap. Field 1 of the global's entry holds the value, here 6
  // * 7 = 42.
  EXPECT_EQ(fetchPointer(answer - p.k.heap.base() + heapBase, 1), smallIntFor(42));
}

TEST(ImageBuilder, ChunksUndoubleBangsAndKeepFilePositions) {
  std::vector<SourceText> chunks = splitChunks("f.st", "a!!b!\n  c! !");
  // The third chunk is the single space between the last two bangs. It is kept as a blank chunk,
  // not dropped, because a blank chunk is what ends a list of methods.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].text, "a!b");
  EXPECT_EQ(chunks[1].text, "\n  c");
  EXPECT_TRUE(isBlankChunk(chunks[2]));
  SourcePosition c = positionAt(chunks[1], 3);
  EXPECT_EQ(c.line, 2u);
  EXPECT_EQ(c.column, 3u);
  SourcePosition b = positionAt(chunks[0], 2);
  EXPECT_EQ(b.column, 4u);  // after the doubled bang
}

TEST(ImageBuilder, MissingStartIsAnError) {
  ImageProgram p;
  p.addFile("empty.st", "Object subclass: #Other instanceVariableNames: '' classVariableNames: '' package: 'x'!");
  EXPECT_FALSE(p.finish());
  ASSERT_EQ(p.errors.size(), 1u);
  EXPECT_NE(p.errors[0].message.find("System class>>start"), std::string::npos);
}

TEST(ImageBuilder, ClassesMayBeUsedBeforeTheyAreDefined) {
  ImageProgram p;
  // The method names Later before b.st has been added, so an unknown global cannot be reported
  // while a.st is read; it has to wait until finish has seen all files.
  p.addFile("a.st", "Object subclass: #System instanceVariableNames: '' classVariableNames: '' package: 'x'!\n"
                    "!System class methodsFor: 'x'!\nstart ^Later new! !");
  p.addFile("b.st", "Object subclass: #Later instanceVariableNames: '' classVariableNames: '' package: 'x'!");
  EXPECT_TRUE(p.finish()) << describe(p.errors.at(0));
}

TEST(ImageBuilder, ClassFormats) {
  ImageProgram p;
  p.addFile("f.st", R"(Object subclass: #Plain instanceVariableNames: 'a b' classVariableNames: '' package: 'x'!
Object subclass: #Empty instanceVariableNames: '' classVariableNames: '' package: 'x'!
Object variableSubclass: #Slots instanceVariableNames: 'n' classVariableNames: '' package: 'x'!
Slots subclass: #MoreSlots instanceVariableNames: 'm' classVariableNames: '' package: 'x'!
Object variableByteSubclass: #Bytes instanceVariableNames: '' classVariableNames: '' package: 'x'!
Object variableWordSubclass: #Words instanceVariableNames: '' classVariableNames: '' package: 'x'!
Object weakSubclass: #Weak instanceVariableNames: '' classVariableNames: '' package: 'x'!
Point subclass: #Point3 instanceVariableNames: 'z' classVariableNames: '' package: 'x'!
Plain class instanceVariableNames: ''!
)");
  // The fixed counts include inherited variables: MoreSlots has n and m, and Point3 adds z to the
  // two of Point. MoreSlots is made with plain subclass: and must still be indexable, like its
  // superclass.
  struct Row {
    const char *name;
    uint32_t format, fixed;
  } rows[] = {{"Plain", FormatFixed, 2},     {"Empty", FormatEmpty, 0},    {"Slots", FormatFixedAndIndexable, 1},
              {"MoreSlots", FormatFixedAndIndexable, 2}, {"Bytes", FormatBytes, 0}, {"Words", FormatWords, 0},
              {"Weak", FormatWeak, 0},       {"Point3", FormatFixed, 3}};
  ASSERT_TRUE(p.errors.empty()) << describe(p.errors[0]);
  for (const Row &r : rows) {
    // The low bit of the stored word is cleared before the layout is decoded. No finish is needed,
    // as addFile has already laid out the classes.
    uint32_t layout = p.k.heap.field(p.classInfo(r.name)->cls, ClassLayout) & ~1u;
    EXPECT_EQ(layoutFormat(layout), r.format) << r.name;
    // Rows whose format does not hold pointers are checked for their format alone; their fixed
    // value is not compared.
    if (isPointerFormat(r.format)) {
      EXPECT_EQ(layoutFixedFields(layout), r.fixed) << r.name;
    }
  }
}

// A class object grows by its class-side instance variables and its
// subclasses' by theirs too, even when the declaration follows them.
TEST(ImageBuilder, ClassSideVariablesGrowTheClassObjects) {
  ImageProgram p;
  p.addFile("f.st", R"(Object subclass: #Base instanceVariableNames: '' classVariableNames: '' package: 'x'!
Base subclass: #Derived instanceVariableNames: '' classVariableNames: '' package: 'x'!
Derived class instanceVariableNames: 'extra'!
Base class instanceVariableNames: 'count cache'!
Object subclass: #Plain instanceVariableNames: '' classVariableNames: '' package: 'x'!
)");
  ASSERT_TRUE(p.errors.empty()) << describe(p.errors[0]);
  // Derived counts its own extra plus the two that Base declares one line later, so 2 + 1 = 3
  // fields beyond the common ones. Plain shows that a class without such variables does not grow.
  struct Row {
    const char *name;
    uint32_t fields;
  } rows[] = {{"Base", ClassFieldCount + 2}, {"Derived", ClassFieldCount + 3}, {"Plain", ClassFieldCount}};
  for (const Row &r : rows) {
    oop cls = p.classInfo(r.name)->cls;
    EXPECT_EQ(p.k.heap.fieldCount(cls), r.fields) << r.name;
    // The class of the class object describes its instances, so the fixed count in its layout must
    // match the number of fields the class object really has.
    EXPECT_EQ(layoutFixedFields(p.k.heap.field(p.k.heap.classWordOf(cls), ClassLayout) & ~1u), r.fields) << r.name;
  }
  // Inherited names come first, although Derived declared extra before Base declared count and
  // cache.
  EXPECT_EQ(p.classInfo("Derived")->classSideVariables, (std::vector<std::string>{"count", "cache", "extra"}));
}

// The same definition twice is no error; a kernel class named by a program
// keeps its layout and takes the program's field names.
TEST(ImageBuilder, RepeatedAndKernelDefinitions) {
  ImageProgram p;
  // The origin is set before each addFile because it decides how a repeated definition is taken:
  // Kept may be named again by a program with other field names, where a second differing program
  // definition would be an error.
  p.reading = ClassOrigin::Kernel;
  p.addFile("kernel.st", "Object subclass: #Kept instanceVariableNames: 'a b' classVariableNames: '' package: 'k'!");
  p.reading = ClassOrigin::Program;
  p.addFile("a.st", R"(Object subclass: #Kept instanceVariableNames: 'one two' classVariableNames: 'X' package: 'p'!
Object subclass: #Twice instanceVariableNames: 'a  b' classVariableNames: '' package: 'p'!)");
  // The spacing differs from the one in a.st, both between the keywords and inside 'a  b', so the
  // two definitions have to be compared by their parsed parts and not by their text.
  p.addFile("b.st", "Object  subclass: #Twice\n\tinstanceVariableNames: 'a b' classVariableNames: '' package: 'p'!");
  ASSERT_TRUE(p.errors.empty()) << describe(p.errors[0]);
  EXPECT_EQ(p.classInfo("Kept")->instanceVariables, (std::vector<std::string>{"one", "two"}));
  // The package stays that of the kernel file, while the field names and the class variable X come
  // from the program.
  EXPECT_EQ(p.classInfo("Kept")->package, "k");
  EXPECT_EQ(p.classInfo("Kept")->classVariableOrder, (std::vector<std::string>{"X"}));
  EXPECT_EQ(p.definitionOrder, (std::vector<std::string>{"Kept", "Twice"}));
}

// StartUpClasses: the classes with their own class-side initialize, in the
// order the files define them, a class the virtual machine made included
// where a file defines it; a subclass that inherits initialize is not.
TEST(ImageBuilder, StartUpClassesInDefinitionOrder) {
  ImageProgram p;
  // This source has no System class>>start, which finish would otherwise report as an error.
  p.layStartFrame = false;
  // The methods come in the order Last, Point, First, the reverse of the definitions, so a list
  // built in method order would fail the comparison.
  p.addFile("f.st", R"(Object subclass: #First instanceVariableNames: '' classVariableNames: '' package: 'x'!
First subclass: #Inherits instanceVariableNames: '' classVariableNames: '' package: 'x'!
Object subclass: #Point instanceVariableNames: 'x y' classVariableNames: '' package: 'x'!
Object subclass: #Last instanceVariableNames: '' classVariableNames: '' package: 'x'!
!Last class methodsFor: 'x'!
initialize ^3! !
!Point class methodsFor: 'x'!
initialize ^2! !
!First class methodsFor: 'x'!
initialize ^1! !
)");
  ASSERT_TRUE(p.finish()) << describe(p.errors.at(0));
  oop list = p.k.heap.field(p.globals.at("StartUpClasses"), 1);
  std::vector<oop> classes;
  for (uint32_t i = 0; i < p.k.heap.fieldCount(list); i++) classes.push_back(p.k.heap.field(list, i));
  // Point is compared with the class the kernel heap already had, which shows that the file's
  // definition did not make a second one.
  EXPECT_EQ(classes, (std::vector<oop>{p.classInfo("First")->cls, p.k.classes.point, p.classInfo("Last")->cls}));
}

#ifdef PLOVEX_BUILD_TOOL
bool exists(const std::string &path) { return std::ifstream(path).good(); }

// The temporary stream is closed at the end of the statement, so the text is in the file before a
// command reads it.
void writeText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

TEST(ImageBuilderCommand, WritesAnImageThatLoads) {
  std::string source = tempPath("ok.st"), image = tempPath("ok.image");
  writeText(source, SystemStart);
  // An image left by an earlier run would otherwise pass for the output of this one.
  std::remove(image.c_str());
  std::string command = std::string(PLOVEX_BUILD_TOOL) + " --bare -o " + image + " " + source;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(image, std::ios::binary);
  // These iterators read raw bytes and skip no white space. The extra parentheses keep the line
  // from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(loadBytes(bytes).status, ImageLoaded);
  std::remove(source.c_str());
  std::remove(image.c_str());
}

TEST(ImageBuilderCommand, NothingIsWrittenOnError) {
  std::string good = tempPath("good.st"), bad = tempPath("bad.st"), image = tempPath("bad.image");
  std::string log = tempPath("bad.log");
  writeText(good, SystemStart);
  writeText(bad, "!System methodsFor: 'x'!\nbroken\n  ^1 +! !\n");
  std::remove(image.c_str());
  // The good file alone would build, so the failure can only come from the bad one. Standard error
  // goes to the log, where the position is looked up.
  std::string command = std::string(PLOVEX_BUILD_TOOL) + " --bare -o " + image + " " + good + " " + bad + " 2>" + log;
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_FALSE(exists(image));
  EXPECT_NE(readTextFile(log).find(bad + ":3:7: expression expected"), std::string::npos) << readTextFile(log);
  for (const std::string &path : {good, bad, log}) std::remove(path.c_str());
}
#endif

}  // namespace
