// The kernel heap: nil, false, true, the classes the virtual machine knows
// with their metaclasses, the special objects array, the character table,
// selectors, and a scheduler whose active process owns a fresh stack chunk.
// Every object it makes agrees with its class's layout word.
//
//   KernelBuilder k;                 // the whole kernel, ready to write
//   oop m = k.compiledMethod(parts);  // helpers for further objects
//   k.installMethods(k.classes.undefinedObject, {{k.symbol("run"), m}});
//   k.startProcessIn(k.nil, m);      // the active process will run m
//   writeImageFile(k.heap, path, {});
//
// A class has 7 fields: superclass, method dictionary, layout word, three
// left nil here (the image builder keeps reflection in them), name (a
// Symbol), then any class-side instance variables. A metaclass has 6: the
// same three first, two left nil, and its class in field 5.
#ifndef PLOVEX_TOOLS_KERNEL_H
#define PLOVEX_TOOLS_KERNEL_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/frames.h"
#include "objectmemory/objectmemory.h"
#include "tools/heapwriter/heapwriter.h"

constexpr uint32_t ClassFieldCount = 7;
constexpr uint32_t MetaclassFieldCount = 6;
constexpr uint32_t SchedulerPriorities = 8;
constexpr uint32_t ActivePriority = 4;

// Compact class indexes the kernel assigns (the compact classes array holds
// the class at field index - 1).
enum KernelCompactIndex : uint32_t {
  CompactCompiledMethod = 1,
  CompactArray = 2,
  CompactLargePositiveInteger = 3,
  CompactStackChunk = StackChunkCompactIndex,
  CompactFloat = 5,
  CompactString = 6,
  CompactPoint = 7,
  CompactAssociation = 8,
  CompactBlockClosure = 9,
  CompactContextHandle = 10,
  CompactHolder = 11,
  CompactClassSlots = 31,
};

struct KernelClasses {
  oop protoObject, object, behavior, classClass, metaclass;
  oop undefinedObject, boolean, trueClass, falseClass;
  oop magnitude, character, number, integer, smallInteger;
  oop largePositiveInteger, largeNegativeInteger, floatClass;
  oop collection, arrayedCollection, array, string, symbol, byteArray, bitmap;
  oop point, message, compiledMethod, methodDictionary, association;
  oop link, process, linkedList, semaphore, processorScheduler;
  oop blockClosure, contextHandle, stackChunk, holder;
};

// A compiled method's parts. The header's stack reserve counts units of 4
// slots.
struct MethodParts {
  uint32_t primitive = 0;
  uint32_t args = 0;
  uint32_t temps = 0;
  uint32_t stackReserve = 1;
  std::vector<uint8_t> bytecodes;
  std::vector<oop> literals;
  oop methodClass = 0;  // 0: nil
};

// The raw SmallInteger word of a method header.
oop methodHeaderFor(uint32_t primitive, uint32_t stackReserve, uint32_t temps, uint32_t args);

// Where the lookup starts probing for a selector in a dictionary of that
// capacity (a power of two).
uint32_t methodDictionaryStartIndex(uint32_t selectorHeader, oop selector, uint32_t capacity);

class KernelBuilder {
 public:
  explicit KernelBuilder(uint32_t baseAddress = DefaultBaseAddress, uint32_t hashSeed = DefaultHashSeed);

  HeapWriter heap;
  oop nil = 0, falseObject = 0, trueObject = 0;
  KernelClasses classes{};
  oop specialObjectsArray = 0, compactClasses = 0, characterTable = 0, specialSelectors = 0;
  oop schedulerAssociation = 0, scheduler = 0, processLists = 0;
  oop activeProcess = 0, activeChunk = 0;

  // A class with its metaclass and an empty method dictionary. A class with
  // class-side instance variables has that many fields after the usual ones.
  oop makeClass(const std::string &name, oop superclass, uint32_t format, uint32_t fixedFields,
                uint32_t compactIndex = 0, uint32_t classSideFields = 0);
  // Instances with pointer fields set to nil.
  oop instance(oop classOop, uint32_t indexable = 0);

  oop string(const std::string &text);
  oop symbol(const std::string &text);  // interned
  oop byteArray(const std::vector<uint8_t> &bytes);
  oop array(const std::vector<oop> &elements);
  oop wordObject(oop classOop, const std::vector<uint32_t> &words);
  oop largePositiveInteger(uint64_t value);  // little-endian bytes, no leading zeros
  oop largeNegativeInteger(uint64_t magnitude);
  oop floatObject(double value);              // most significant word first
  oop point(oop x, oop y);
  oop association(oop key, oop value);
  oop character(uint8_t value) const;         // from the character table

  // capacity 0 picks the smallest power of two at least twice the count
  // (and at least 4).
  oop methodDictionary(const std::vector<std::pair<oop, oop>> &entries, uint32_t capacity = 0);
  oop compiledMethod(const MethodParts &parts);
  // A fresh method dictionary in field 1 of the class; also sets each
  // method's last field to the class.
  void installMethods(oop classOop, const std::vector<std::pair<oop, oop>> &entries);

  // Lays the first frame of the active process's chunk: receiver, no
  // arguments, the method about to run its byte 0.
  void startProcessIn(oop receiver, oop method);
  // A process of that priority (1..SchedulerPriorities) whose own chunk holds
  // one frame running method; it waits at the end of its run queue.
  oop runnableProcess(oop receiver, oop method, uint32_t priority);

  oop classNamed(const std::string &name) const;  // 0 when unknown

 private:
  std::map<std::string, oop> symbols_;
  std::map<std::string, oop> classesByName_;
  void makeCoreObjects();
  void makeClasses();
  void makeCharacterTable();
  void makeSpecialSelectors();
  void makeScheduler();
  void makeSpecialObjects();
  void layFirstFrame(oop chunk, oop receiver, oop method);
  void fillClass(oop cls, const std::string &name, oop superclass, uint32_t format, uint32_t fixedFields,
                 uint32_t compactIndex, uint32_t classSideFields = 0);
};

#endif
