// The kernel heap: every object agrees with its class, and the objects the
// virtual machine finds through the special objects array are in place.
#include <gtest/gtest.h>

#include <string>

#include "tools/heapwriter/heapwriter.h"

namespace {

// Builds a fresh kernel heap for each test and inspects it through the writer's own accessors,
// without loading it. The small helpers follow the paths the virtual machine relies on: from a
// header to the class, from a class to its name, and from an index to a special object. The tests
// start with rules that hold for the whole heap and go on to single structures: classes, compact
// classes, selectors, the scheduler, the first stack frame and numbers.
struct Kernel : ::testing::Test {
  KernelBuilder k;
  // Refers into k, which therefore has to be declared, and so constructed, before it.
  HeapWriter &heap = k.heap;

  // Index 0 in the header means the class stands in a word of its own; otherwise the compact class
  // table holds it, one entry lower because 0 is taken.
  oop classOfObject(oop obj) const {
    uint32_t index = (heap.header(obj) >> CompactClassShift) & CompactClassMask;
    return index != 0 ? heap.field(k.compactClasses, index - 1) : heap.classWordOf(obj);
  }
  uint32_t formatOf(oop obj) const { return (heap.header(obj) >> FormatShift) & FormatMask; }
  // Relies on byteCount leaving out the unused bytes of the last word.
  std::string bytesOf(oop obj) const {
    std::string text;
    for (uint32_t i = 0; i < heap.byteCount(obj); i++) text += static_cast<char>(heap.byteAt(obj, i));
    return text;
  }
  std::string nameOf(oop cls) const { return bytesOf(heap.field(cls, ClassNameField)); }
  oop special(uint32_t index) const { return heap.field(k.specialObjectsArray, index); }
};

TEST_F(Kernel, EveryObjectAgreesWithItsClass) {
  for (oop obj : heap.objects()) {
    oop cls = classOfObject(obj);
    ASSERT_TRUE(heap.contains(cls)) << std::hex << obj;
    // A class must be a pointer object with enough fields before its layout can be read, hence the
    // assertions that end the test here.
    ASSERT_LE(formatOf(cls), FormatWeak) << std::hex << obj;
    ASSERT_GE(heap.fieldCount(cls), 3u);
    oop layout = heap.field(cls, ClassLayout);
    ASSERT_TRUE(isSmallInt(layout));
    uint32_t classFormat = layoutFormat(layout & ~1u), format = formatOf(obj);
    if (isByteFormat(format)) {
      // The two low bits of a byte format count unused bytes and vary from object to object, so
      // FormatBytes + 3 still agrees with a class that says FormatBytes.
      EXPECT_EQ(format >> 2, classFormat >> 2) << nameOf(cls);
    } else {
      EXPECT_EQ(format, classFormat) << std::hex << obj;
    }
    // The two formats left out have no fixed fields to count. The others may hold more than the
    // class names, as the indexable ones do, but not fewer.
    if (isPointerFormat(format) && format != FormatIndexable && format != FormatEmpty) {
      EXPECT_GE(heap.fieldCount(obj), layoutFixedFields(layout & ~1u)) << std::hex << obj;
    }
  }
}

TEST_F(Kernel, ClassesAndMetaclassesNameEachOther) {
  for (const char *name : {"Object", "Array", "StackChunk", "Metaclass", "SmallInteger", "Symbol"}) {
    oop cls = k.classNamed(name);
    // The lookup answers 0 for a name it does not know, and reading fields from that would be
    // meaningless.
    ASSERT_NE(cls, 0u) << name;
    EXPECT_EQ(heap.fieldCount(cls), ClassFieldCount);
    EXPECT_EQ(nameOf(cls), name);
    EXPECT_EQ(classOfObject(heap.field(cls, ClassNameField)), k.classes.symbol);
    oop meta = classOfObject(cls);
    // 28 bytes are the base header and six fields, so adding a field to metaclasses would break
    // the distinction.
    EXPECT_EQ(heap.byteSize(meta), 28u) << name;  // how a metaclass is told apart
    EXPECT_EQ(heap.field(meta, MetaclassThisClassField), cls);
    EXPECT_EQ(classOfObject(meta), k.classes.metaclass);
    EXPECT_EQ(formatOf(heap.field(cls, ClassMethodDictionary)), FormatFixedAndIndexable);
  }
  // Metaclass chains parallel class chains up to Class.
  oop arrayMeta = classOfObject(k.classes.array);
  EXPECT_EQ(heap.field(arrayMeta, ClassSuperclass), classOfObject(k.classes.arrayedCollection));
  // At the top the two chains part: the superclass of ProtoObject is nil, but that of its
  // metaclass is Class.
  EXPECT_EQ(heap.field(classOfObject(k.classes.protoObject), ClassSuperclass), k.classes.classClass);
  EXPECT_EQ(heap.field(k.classes.protoObject, ClassSuperclass), k.nil);
}

TEST_F(Kernel, SpecialObjectsArrayIsComplete) {
  ASSERT_EQ(heap.fieldCount(k.specialObjectsArray), SpecialObjectCount);
  EXPECT_EQ(special(NilObject), k.nil);
  EXPECT_EQ(special(FalseObject), k.falseObject);
  EXPECT_EQ(special(TrueObject), k.trueObject);
  EXPECT_EQ(nameOf(classOfObject(k.nil)), "UndefinedObject");
  EXPECT_EQ(nameOf(classOfObject(k.trueObject)), "True");

  const std::pair<uint32_t, const char *> classes[] = {
      {ClassBitmap, "Bitmap"}, {ClassSmallInteger, "SmallInteger"}, {ClassString, "String"},
      {ClassArray, "Array"}, {ClassFloat, "Float"}, {ClassContextHandle, "ContextHandle"},
      {ClassClosure, "BlockClosure"}, {ClassPoint, "Point"}, {ClassLargePositiveInteger, "LargePositiveInteger"},
      {ClassMessage, "Message"}, {ClassCompiledMethod, "CompiledMethod"}, {ClassSemaphore, "Semaphore"},
      {ClassCharacter, "Character"}, {ClassByteArray, "ByteArray"}, {ClassStackChunk, "StackChunk"},
      {ClassLargeNegativeInteger, "LargeNegativeInteger"}, {ClassHolder, "Holder"}};
  for (const auto &row : classes) EXPECT_EQ(nameOf(special(row.first)), row.second);

  const std::pair<uint32_t, const char *> selectors[] = {
      {SelectorDoesNotUnderstand, "doesNotUnderstand:"}, {SelectorCannotReturn, "cannotReturn:"},
      {SelectorMustBeBoolean, "mustBeBoolean"}, {SelectorCannotInterpret, "cannotInterpret:"},
      {SelectorAboutToReturn, "aboutToReturn:through:"}, {SelectorUnwindPassesMarkedFrame, "aboutToUnwind:to:"}};
  for (const auto &row : selectors) {
    EXPECT_EQ(bytesOf(special(row.first)), row.second);
    // Compared by identity: asking for the same text again has to give the object already in the
    // array, not an equal copy.
    EXPECT_EQ(special(row.first), k.symbol(row.second));  // interned
  }
  for (uint32_t index : {TheLowSpaceSemaphore, TheTimerSemaphore, TheInterruptSemaphore, TheFinalizationSemaphore})
    EXPECT_EQ(classOfObject(special(index)), k.classes.semaphore);
  EXPECT_EQ(special(TheDisplay), k.nil);
}

TEST_F(Kernel, CompactClassesMatchTheirLayoutWords) {
  oop compact = special(CompactClasses);
  ASSERT_EQ(heap.fieldCount(compact), 31u);
  EXPECT_EQ(heap.field(compact, StackChunkCompactIndex - 1), k.classes.stackChunk);
  uint32_t used = 0;
  for (uint32_t i = 0; i < 31; i++) {
    oop cls = heap.field(compact, i);
    // Unused entries hold nil and are skipped.
    if (cls == k.nil) continue;
    used++;
    // Table and layout word have to agree in both directions. If they differed, objects made with
    // the index from the layout would be read back as instances of another class.
    EXPECT_EQ(layoutCompactIndex(heap.field(cls, ClassLayout) & ~1u), i + 1) << nameOf(cls);
  }
  EXPECT_GE(used, 4u);
  oop chunkLayout = heap.field(k.classes.stackChunk, ClassLayout) & ~1u;
  EXPECT_EQ(layoutFormat(chunkLayout), FormatFixedAndIndexable);
  // These three come before the stack slots, which is why slot i is field 3 + i in the tests
  // below.
  EXPECT_EQ(layoutFixedFields(chunkLayout), 3u);
}

TEST_F(Kernel, CharacterTableAndSpecialSelectors) {
  oop table = special(CharacterTable);
  ASSERT_EQ(heap.fieldCount(table), 256u);
  for (uint32_t i = 0; i < 256; i++) {
    oop c = heap.field(table, i);
    ASSERT_EQ(classOfObject(c), k.classes.character);
    // The position in the table is the character's value, so a character can be found by indexing
    // alone.
    ASSERT_EQ(heap.field(c, 0), smallIntFor(static_cast<int32_t>(i)));
  }
  oop selectors = special(SpecialSelectors);
  // 31 pairs of selector and argument count: the selector of send n is at 2n and its count at 2n +
  // 1. The numbers match the assembler's special sends, where y is 225 + 30 = 255.
  ASSERT_EQ(heap.fieldCount(selectors), 62u);
  const std::pair<uint32_t, const char *> spots[] = {{0, "+"}, {17, "at:put:"}, {22, "=="}, {30, "y"}};
  for (const auto &spot : spots) EXPECT_EQ(bytesOf(heap.field(selectors, 2 * spot.first)), spot.second);
  EXPECT_EQ(heap.field(selectors, 2 * 17 + 1), smallIntFor(2));
  EXPECT_EQ(heap.field(selectors, 2 * 30 + 1), smallIntFor(0));
}

TEST_F(Kernel, SchedulerHoldsTheActiveProcessAndItsChunk) {
  oop assoc = special(SchedulerAssociation);
  // Field 1 of the association is its value; the scheduler keeps the process lists in field 0 and
  // the active process in field 1.
  oop scheduler = heap.field(assoc, 1);
  oop lists = heap.field(scheduler, 0);
  EXPECT_EQ(heap.fieldCount(lists), SchedulerPriorities);
  oop process = heap.field(scheduler, 1);
  EXPECT_EQ(classOfObject(process), k.classes.process);
  oop chunk = heap.field(process, 1);
  EXPECT_EQ(heap.field(process, 2), smallIntFor(ActivePriority));
  // The three fixed fields are part of the count, and the rest is stack.
  EXPECT_EQ(heap.fieldCount(chunk), 3 + stackChunkSlots);
  EXPECT_EQ((heap.header(chunk) >> CompactClassShift) & CompactClassMask, StackChunkCompactIndex);
  EXPECT_EQ(formatOf(chunk), FormatFixedAndIndexable);
  // Fields 0 and 1 are the top and the frame position, both still 0 because no method has been
  // started.
  EXPECT_EQ(heap.field(chunk, 0), smallIntFor(0));
  EXPECT_EQ(heap.field(chunk, 1), smallIntFor(0));
  EXPECT_EQ(heap.field(chunk, 2), k.nil);
  EXPECT_EQ(heap.field(chunk, 3), process);
}

TEST_F(Kernel, StartFrameResumesAtTheFirstBytecode) {
  MethodParts parts;
  parts.temps = 2;
  // A single return of the receiver, enough to give the frame a first bytecode.
  parts.bytecodes = {219};
  oop method = k.compiledMethod(parts);
  oop receiver = k.string("me");
  k.startProcessIn(receiver, method);
  oop chunk = k.activeChunk;
  // Frame positions count stack slots, so the fixed fields have to be added to reach them.
  auto slot = [&](uint32_t i) { return heap.field(chunk, 3 + i); };
  uint32_t fp = smallIntValue(heap.field(chunk, 1));
  uint32_t top = smallIntValue(heap.field(chunk, 0));
  EXPECT_EQ(slot(fp), receiver);
  EXPECT_EQ(slot(fp + 1), method);
  // From fp the slots are receiver, method, info word, context and two temporaries, so the last is
  // fp + 5.
  EXPECT_EQ(top, fp + 3 + 2);  // context slot and two temporaries
  // A raw word of packed bit fields, not an object pointer, so it is taken apart by shifts.
  oop info = slot(fp + 2);
  EXPECT_EQ(info >> 25, 0u);   // first frame of its chunk
  EXPECT_EQ((info >> 3) & 0x1FFF, 1u);  // resuming advances onto byte 0
  // Seven bits give the distance from the frame to its top, 5 here.
  EXPECT_EQ((info >> 18) & 0x7F, top - fp);
  for (uint32_t i = fp + 3; i <= top; i++) EXPECT_EQ(slot(i), k.nil);
}

TEST_F(Kernel, NumbersHoldTheirValues) {
  oop f = k.floatObject(1.5);
  EXPECT_EQ(formatOf(f), FormatWords);
  // As a double 1.5 is 0x3FF8000000000000, and its lower half is zero.
  EXPECT_EQ(heap.field(f, 0), 0x3FF80000u);  // most significant word first
  EXPECT_EQ(heap.field(f, 1), 0u);
  oop large = k.largePositiveInteger(0x123456789ull);
  EXPECT_EQ(heap.byteCount(large), 5u);
  EXPECT_EQ(formatOf(large), FormatBytes + 3);
  // Least significant byte first. Five bytes take two words and leave three unused, which is the 3
  // in the format above.
  const uint8_t expected[] = {0x89, 0x67, 0x45, 0x23, 0x01};
  for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(heap.byteAt(large, i), expected[i]);
  EXPECT_EQ(classOfObject(k.largeNegativeInteger(1ull << 32)), k.classes.largeNegativeInteger);
  // The bytes hold the magnitude, and 2^32 is the first that four of them cannot.
  EXPECT_EQ(heap.byteCount(k.largeNegativeInteger(1ull << 32)), 5u);
}

}  // namespace
