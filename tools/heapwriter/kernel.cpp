// Building the kernel: objects that refer to each other are allocated first
// and filled in afterwards (nil's class, the classes' names and metaclasses).
#include "tools/heapwriter/kernel.h"

#include <cstddef>

namespace {

// One kernel class. The pointers to members name the field of classes that receives the new oop
// and the one that holds the superclass, so the same row serves both allocation and filling in. A
// compact index of 0 means the class is not compact.
struct ClassRow {
  oop KernelClasses::*slot;
  const char *name;
  oop KernelClasses::*superclass;  // nullptr: the root
  uint32_t format;
  uint32_t fixedFields;
  uint32_t compactIndex;
};

using K = KernelClasses;

// Superclasses come before their subclasses.
const ClassRow ClassTable[] = {
    {&K::protoObject, "ProtoObject", nullptr, FormatEmpty, 0, 0},
    {&K::object, "Object", &K::protoObject, FormatEmpty, 0, 0},
    {&K::behavior, "Behavior", &K::object, FormatFixed, 3, 0},
    {&K::classClass, "Class", &K::behavior, FormatFixed, ClassFieldCount, 0},
    {&K::metaclass, "Metaclass", &K::behavior, FormatFixed, MetaclassFieldCount, 0},
    {&K::undefinedObject, "UndefinedObject", &K::object, FormatEmpty, 0, 0},
    {&K::boolean, "Boolean", &K::object, FormatEmpty, 0, 0},
    {&K::trueClass, "True", &K::boolean, FormatEmpty, 0, 0},
    {&K::falseClass, "False", &K::boolean, FormatEmpty, 0, 0},
    {&K::magnitude, "Magnitude", &K::object, FormatEmpty, 0, 0},
    {&K::character, "Character", &K::magnitude, FormatFixed, 1, 0},
    {&K::number, "Number", &K::magnitude, FormatEmpty, 0, 0},
    {&K::integer, "Integer", &K::number, FormatEmpty, 0, 0},
    {&K::smallInteger, "SmallInteger", &K::integer, FormatEmpty, 0, 0},
    {&K::largePositiveInteger, "LargePositiveInteger", &K::integer, FormatBytes, 0, CompactLargePositiveInteger},
    {&K::largeNegativeInteger, "LargeNegativeInteger", &K::largePositiveInteger, FormatBytes, 0, 0},
    {&K::floatClass, "Float", &K::number, FormatWords, 0, CompactFloat},
    {&K::collection, "Collection", &K::object, FormatEmpty, 0, 0},
    {&K::arrayedCollection, "ArrayedCollection", &K::collection, FormatEmpty, 0, 0},
    {&K::array, "Array", &K::arrayedCollection, FormatIndexable, 0, CompactArray},
    {&K::string, "String", &K::arrayedCollection, FormatBytes, 0, CompactString},
    {&K::symbol, "Symbol", &K::string, FormatBytes, 0, 0},
    {&K::byteArray, "ByteArray", &K::arrayedCollection, FormatBytes, 0, 0},
    {&K::bitmap, "Bitmap", &K::arrayedCollection, FormatWords, 0, 0},
    {&K::point, "Point", &K::object, FormatFixed, 2, CompactPoint},
    {&K::message, "Message", &K::object, FormatFixed, 3, 0},
    {&K::compiledMethod, "CompiledMethod", &K::object, FormatFixedAndIndexable, 3, CompactCompiledMethod},
    {&K::methodDictionary, "MethodDictionary", &K::collection, FormatFixedAndIndexable, 2, 0},
    {&K::association, "Association", &K::magnitude, FormatFixed, 2, CompactAssociation},
    {&K::link, "Link", &K::object, FormatFixed, 1, 0},
    {&K::process, "Process", &K::link, FormatFixed, 4, 0},
    {&K::linkedList, "LinkedList", &K::collection, FormatFixed, 2, 0},
    {&K::semaphore, "Semaphore", &K::linkedList, FormatFixed, 3, 0},
    {&K::processorScheduler, "ProcessorScheduler", &K::object, FormatFixed, 2, 0},
    {&K::blockClosure, "BlockClosure", &K::object, FormatFixedAndIndexable, 2, CompactBlockClosure},
    {&K::contextHandle, "ContextHandle", &K::object, FormatFixed, 2, CompactContextHandle},
    {&K::stackChunk, "StackChunk", &K::object, FormatFixedAndIndexable, 3, CompactStackChunk},
    {&K::holder, "Holder", &K::object, FormatFixed, 1, CompactHolder},
};

// A selector sent by its own bytecode, with its argument count.
struct SpecialSelectorRow {
  const char *selector;
  uint32_t args;
};

// The order must be that of the SpecialSend enum, because a row's position is the operand that
// sendSpecial encodes. Moving a row would make existing bytecodes send another selector.
const SpecialSelectorRow SpecialSelectorTable[] = {
    {"+", 1},      {"-", 1},    {"<", 1},     {">", 1},        {"<=", 1},     {">=", 1},
    {"=", 1},      {"~=", 1},   {"*", 1},     {"/", 1},        {"\\\\", 1},   {"@", 1},
    {"bitShift:", 1}, {"//", 1}, {"bitAnd:", 1}, {"bitOr:", 1}, {"at:", 1},    {"at:put:", 2},
    {"size", 0},   {"next", 0}, {"nextPut:", 1}, {"atEnd", 0},  {"==", 1},     {"class", 0},
    {"value", 0},  {"value:", 1}, {"do:", 1},  {"new", 0},      {"new:", 1},   {"x", 0},
    {"y", 0},
};

// A selector symbol and its index in the special objects array.
struct SelectorRow {
  uint32_t index;
  const char *selector;
};

const SelectorRow SpecialSelectorObjects[] = {
    {SelectorDoesNotUnderstand, "doesNotUnderstand:"},
    {SelectorCannotReturn, "cannotReturn:"},
    {SelectorMustBeBoolean, "mustBeBoolean"},
    {SelectorCannotInterpret, "cannotInterpret:"},
    {SelectorAboutToReturn, "aboutToReturn:through:"},
    {SelectorUnwindPassesMarkedFrame, "aboutToUnwind:to:"},
    {SelectorStackOverflow, "stackOverflow"},
};

// A class and its index in the special objects array; the class is read through the member pointer
// once the classes exist.
struct ClassSlotRow {
  uint32_t index;
  oop KernelClasses::*slot;
};

const ClassSlotRow SpecialClasses[] = {
    {ClassBitmap, &K::bitmap},
    {ClassSmallInteger, &K::smallInteger},
    {ClassString, &K::string},
    {ClassArray, &K::array},
    {ClassFloat, &K::floatClass},
    {ClassContextHandle, &K::contextHandle},
    {ClassClosure, &K::blockClosure},
    {ClassPoint, &K::point},
    {ClassLargePositiveInteger, &K::largePositiveInteger},
    {ClassMessage, &K::message},
    {ClassCompiledMethod, &K::compiledMethod},
    {ClassSemaphore, &K::semaphore},
    {ClassCharacter, &K::character},
    {ClassByteArray, &K::byteArray},
    {ClassStackChunk, &K::stackChunk},
    {ClassLargeNegativeInteger, &K::largeNegativeInteger},
    {ClassHolder, &K::holder},
};

const uint32_t KernelSemaphores[] = {TheLowSpaceSemaphore, TheTimerSemaphore, TheInterruptSemaphore,
                                     TheFinalizationSemaphore};

}  // namespace

// Each step uses results of the ones before it: the classes need nil, instances need the classes
// and their layout words, and the special objects array collects what the other steps have made,
// so it comes last.
KernelBuilder::KernelBuilder(uint32_t baseAddress, uint32_t hashSeed) : heap(baseAddress, hashSeed) {
  makeCoreObjects();
  makeClasses();
  makeCharacterTable();
  makeSpecialSelectors();
  makeScheduler();
  makeSpecialObjects();
}

// No class exists yet, so the class is given as 0. Compact index 0 still reserves a class word,
// which makeClasses fills in through setClass; a one-word header would have no place for it.
void KernelBuilder::makeCoreObjects() {
  nil = heap.allocate(0, FormatEmpty, 0, 0);
  falseObject = heap.allocate(0, FormatEmpty, 0, 0);
  trueObject = heap.allocate(0, FormatEmpty, 0, 0);
}

// All classes and metaclasses exist before any is filled in, so that
// superclasses, metaclass chains and names can refer to any of them.
void KernelBuilder::makeClasses() {
  std::vector<oop> metas;
  for (const ClassRow &row : ClassTable) {
    // The metaclass is allocated first because its oop is the class word of the class that
    // follows. Its own class is Metaclass, which may not exist yet, so the oop is remembered in
    // metas and the class word is set after the loop.
    oop meta = heap.allocate(0, FormatFixed, 0, MetaclassFieldCount);
    classes.*row.slot = heap.allocate(meta, FormatFixed, 0, ClassFieldCount);
    metas.push_back(meta);
  }
  for (size_t i = 0; i < metas.size(); i++) heap.setClass(metas[i], classes.metaclass);
  heap.setClass(nil, classes.undefinedObject);
  heap.setClass(falseObject, classes.falseClass);
  heap.setClass(trueObject, classes.trueClass);
  // Compact instances need the compact classes array before they exist.
  compactClasses = heap.allocate(classes.array, FormatIndexable, CompactArray, CompactClassSlots);
  // allocate leaves fields at 0, which is no object, so unused compact slots are set to nil
  // explicitly.
  for (uint32_t i = 0; i < CompactClassSlots; i++) heap.setField(compactClasses, i, nil);
  // Layout words first: filling in makes dictionaries and symbols.
  for (const ClassRow &row : ClassTable) {
    oop cls = classes.*row.slot;
    for (uint32_t i = 0; i < ClassFieldCount; i++) heap.setField(cls, i, nil);
    // The layout word records the fixed field count, format and compact index of the instances. It
    // has to be present for all classes before the next loop, as filling in even the first class
    // creates a symbol and two dictionaries.
    heap.setField(cls, ClassLayout, layoutWordFor(row.fixedFields, row.format, row.compactIndex));
  }
  for (const ClassRow &row : ClassTable) {
    oop cls = classes.*row.slot;
    // The root row has no superclass member and gets nil, which fillClass treats as the top of the
    // hierarchy.
    oop superclass = row.superclass != nullptr ? classes.*row.superclass : nil;
    fillClass(cls, row.name, superclass, row.format, row.fixedFields, row.compactIndex);
  }
}

void KernelBuilder::fillClass(oop cls, const std::string &name, oop superclass, uint32_t format,
                              uint32_t fixedFields, uint32_t compactIndex, uint32_t classSideFields) {
  // The dictionaries and the name are made before any field is written:
  // making them reads the layout words of Array, MethodDictionary, Symbol.
  oop metaDictionary = methodDictionary({});
  oop dictionary = methodDictionary({});
  oop nameSymbol = symbol(name);
  // The metaclass is found through the class word, so cls must have been allocated with its
  // metaclass as class and compact index 0.
  oop meta = heap.classWordOf(cls);
  // Metaclasses inherit in parallel with their classes: the metaclass of Object has the metaclass
  // of ProtoObject as superclass. The root has no superclass to follow, so its metaclass inherits
  // from Class, which gives classes the behavior of Class itself.
  oop metaSuper = superclass == nil ? classes.classClass : heap.classWordOf(superclass);
  for (uint32_t i = 0; i < MetaclassFieldCount; i++) heap.setField(meta, i, nil);
  heap.setField(meta, ClassSuperclass, metaSuper);
  heap.setField(meta, ClassMethodDictionary, metaDictionary);
  // The metaclass describes the class object, its one instance, so the count is the standard class
  // fields plus the extra class-side fields, and not the fields of the class's own instances.
  heap.setField(meta, ClassLayout, layoutWordFor(ClassFieldCount + classSideFields, FormatFixed, 0));
  heap.setField(meta, MetaclassThisClassField, cls);
  // For a kernel class this also wipes the layout word that makeClasses stored. It is written
  // again below, and no object may be created in between.
  for (uint32_t i = 0; i < ClassFieldCount + classSideFields; i++) heap.setField(cls, i, nil);
  heap.setField(cls, ClassSuperclass, superclass);
  heap.setField(cls, ClassMethodDictionary, dictionary);
  heap.setField(cls, ClassLayout, layoutWordFor(fixedFields, format, compactIndex));
  heap.setField(cls, ClassNameField, nameSymbol);
  // A second class with the same name takes over the entry, so classNamed answers the later one.
  classesByName_[name] = cls;
  // Compact indexes count from 1 because 0 means none, so index 2 goes into array field 1. A class
  // that reuses an index replaces the earlier holder of that field.
  if (compactIndex != 0) heap.setField(compactClasses, compactIndex - 1, cls);
}

oop KernelBuilder::makeClass(const std::string &name, oop superclass, uint32_t format, uint32_t fixedFields,
                             uint32_t compactIndex, uint32_t classSideFields) {
  // Metaclass already exists by now, so the class word is right from the start and needs no later
  // setClass, unlike in makeClasses.
  oop meta = heap.allocate(classes.metaclass, FormatFixed, 0, MetaclassFieldCount);
  // The class-side fields must be included here, since fillClass sets that many fields to nil and
  // an object cannot grow after allocation.
  oop cls = heap.allocate(meta, FormatFixed, 0, ClassFieldCount + classSideFields);
  fillClass(cls, name, superclass, format, fixedFields, compactIndex, classSideFields);
  return cls;
}

oop KernelBuilder::classNamed(const std::string &name) const {
  auto found = classesByName_.find(name);
  // An unknown name gives 0, which is not nil and must be tested for before it is used as an
  // object.
  return found == classesByName_.end() ? 0 : found->second;
}

void KernelBuilder::makeCharacterTable() {
  // The table is indexed by character value: entry 80 holds the Character whose field is the
  // SmallInteger 80, the one for P.
  characterTable = instance(classes.array, 256);
  for (uint32_t i = 0; i < 256; i++) {
    oop c = instance(classes.character);
    heap.setField(c, 0, smallIntFor(static_cast<int32_t>(i)));
    heap.setField(characterTable, i, c);
  }
}

void KernelBuilder::makeSpecialSelectors() {
  constexpr uint32_t count = sizeof(SpecialSelectorTable) / sizeof(SpecialSelectorTable[0]);
  // Each selector takes two elements, the symbol at 2 * i and the argument count at 2 * i + 1. Row
  // 17, at:put:, therefore fills elements 34 and 35 with its symbol and 2.
  specialSelectors = instance(classes.array, 2 * count);
  for (uint32_t i = 0; i < count; i++) {
    heap.setField(specialSelectors, 2 * i, symbol(SpecialSelectorTable[i].selector));
    heap.setField(specialSelectors, 2 * i + 1, smallIntFor(static_cast<int32_t>(SpecialSelectorTable[i].args)));
  }
}

// Creates one list for each priority and a process that is active from the start. The active
// process is referred to by the scheduler and is not linked into a priority list.
void KernelBuilder::makeScheduler() {
  processLists = instance(classes.array, SchedulerPriorities);
  for (uint32_t i = 0; i < SchedulerPriorities; i++) heap.setField(processLists, i, instance(classes.linkedList));
  scheduler = instance(classes.processorScheduler);
  activeProcess = instance(classes.process);
  activeChunk = instance(classes.stackChunk, stackChunkSlots);
  // The chunk starts without a frame: top and frame are 0, and slot 0 holds the process, which
  // makes process and chunk refer to each other. startProcessIn later lays the first frame above
  // that slot.
  heap.setField(activeChunk, ChunkSavedTop, smallIntFor(0));
  heap.setField(activeChunk, ChunkSavedFrame, smallIntFor(0));
  heap.setField(activeChunk, ChunkFirstSlot, activeProcess);
  heap.setField(activeProcess, ProcessStackChunk, activeChunk);
  heap.setField(activeProcess, ProcessPriority, smallIntFor(ActivePriority));
  heap.setField(scheduler, SchedulerProcessLists, processLists);
  heap.setField(scheduler, SchedulerActiveProcess, activeProcess);
  // Methods reach the scheduler through an association, so the special objects array receives this
  // key and value pair instead of the scheduler itself.
  schedulerAssociation = association(symbol("Processor"), scheduler);
}

void KernelBuilder::makeSpecialObjects() {
  specialObjectsArray = instance(classes.array, SpecialObjectCount);
  auto put = [&](uint32_t index, oop value) { heap.setField(specialObjectsArray, index, value); };
  put(NilObject, nil);
  put(FalseObject, falseObject);
  put(TrueObject, trueObject);
  put(SchedulerAssociation, schedulerAssociation);
  // The member pointers are resolved here, after makeClasses has stored the oops; the tables
  // themselves hold no addresses and serve any number of builders.
  for (const ClassSlotRow &row : SpecialClasses) put(row.index, classes.*row.slot);
  for (const SelectorRow &row : SpecialSelectorObjects) put(row.index, symbol(row.selector));
  put(SpecialSelectors, specialSelectors);
  put(CharacterTable, characterTable);
  put(CompactClasses, compactClasses);
  put(ExternalObjects, instance(classes.array, 0));
  for (uint32_t index : KernelSemaphores) {
    // Each index gets a semaphore of its own, with no signals waiting. Sharing one object would
    // let a signal meant for one purpose wake a process waiting for another.
    oop semaphore = instance(classes.semaphore);
    heap.setField(semaphore, SemaphoreExcessSignals, smallIntFor(0));
    put(index, semaphore);
  }
  // imageBytes writes this oop into the image header; until it is set the header would carry 0.
  heap.specialObjects = specialObjectsArray;
}

// The frame is pushed as an activation pushes it, above the receiver (the fp
// slot: no arguments); then the info word is filled as a send would leave it.
void KernelBuilder::layFirstFrame(oop chunk, oop receiver, oop method) {
  constexpr uint32_t fp = 1;  // slot 0 holds the process
  uint32_t top = fp;
  // Top is raised before the store, so it names the last filled slot at each moment. For a method
  // with 2 temporaries the receiver is in slot 1, the method in 2, the info word in 3, the context
  // in 4 and the temporaries in 5 and 6.
  auto push = [&](oop value) { heap.setField(chunk, ChunkFirstSlot + ++top, value); };
  heap.setField(chunk, ChunkFirstSlot + fp, receiver);
  push(method);
  push(infoForActivation(0));
  push(nil);  // the context
  // The number of temporaries comes from the method's header, so the method must be complete
  // before its frame is laid.
  for (uint32_t i = headerTempCount(heap.field(method, MethodHeader)); i > 0; i--) push(nil);
  // Instruction offset 1: resuming advances onto byte 0. The stack offset
  // names the top slot (the last temporary or the context slot).
  uint32_t info = frameInfoAddress(slotAddress(chunk, fp));
  // The info word pushed above is read back and completed, because the stack offset is known just
  // after the temporaries are in place. With 2 temporaries the offset is 6 - 1 = 5.
  heap.setWord(info, infoWithOffsets(heap.word(info), 1, top - fp));
  // The saved top also limits which slots are relocated when the image is written for another
  // base, so it must cover the whole frame.
  heap.setField(chunk, ChunkSavedTop, smallIntFor(static_cast<int32_t>(top)));
  heap.setField(chunk, ChunkSavedFrame, smallIntFor(static_cast<int32_t>(fp)));
}

// Uses the chunk made by makeScheduler, so a second call lays its frame over the first one instead
// of adding a process.
void KernelBuilder::startProcessIn(oop receiver, oop method) { layFirstFrame(activeChunk, receiver, method); }

// Makes a process with a frame ready to run and appends it to the list of its priority, leaving
// the active process as it is.
oop KernelBuilder::runnableProcess(oop receiver, oop method, uint32_t priority) {
  oop process = instance(classes.process);
  oop chunk = instance(classes.stackChunk, stackChunkSlots);
  // layFirstFrame begins at slot 1, so the process in slot 0 has to be stored by the caller.
  heap.setField(chunk, ChunkFirstSlot, process);
  layFirstFrame(chunk, receiver, method);
  // Priorities count from 1 and list indexes from 0: priority 1 uses list 0. A priority of 0 or
  // above SchedulerPriorities has no list.
  oop list = heap.field(processLists, priority - 1);
  heap.setField(process, ProcessStackChunk, chunk);
  heap.setField(process, ProcessPriority, smallIntFor(static_cast<int32_t>(priority)));
  heap.setField(process, ProcessList, list);
  // The first link of a list and the next link of a process are the same field.
  static_assert(uint32_t(ListFirstLink) == uint32_t(ProcessNextLink), "one field links a list or a process on");
  // The old tail must be read before it is replaced below, or the new process would be linked to
  // itself.
  oop last = heap.field(list, ListLastLink);
  // In an empty list this sets the list's first link, otherwise the next link of the old tail.
  // Adding A and then B gives first link A, A's next link B and last link B, so processes of one
  // priority stay in the order they were added.
  heap.setField(last == nil ? list : last, ProcessNextLink, process);
  heap.setField(list, ListLastLink, process);
  return process;
}
