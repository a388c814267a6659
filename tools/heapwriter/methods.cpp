// Compiled methods and method dictionaries, laid out for the lookup.
#include "tools/heapwriter/kernel.h"

// Packs method headers and builds the dictionaries that map selectors to methods. methodDictionary
// gets a size from capacityFor and a first slot from methodDictionaryStartIndex, then probes
// onward. installMethods stores such a dictionary in a class and points its methods back at that
// class.
oop methodHeaderFor(uint32_t primitive, uint32_t stackReserve, uint32_t temps, uint32_t args) {
  // Bit 0 is the SmallInteger tag. Values are masked to their widths, so primitive must stay below
  // 2048, temps below 64, and stackReserve and args below 16. Reserve 1, temps 2, args 1 and no
  // primitive give 0x10801001.
  return 1 | ((primitive & 0x7FF) << 1) | ((stackReserve & 0xF) << 12) | ((temps & 0x3F) << 22) |
         ((args & 0xF) << 28);
}

uint32_t methodDictionaryStartIndex(uint32_t selectorHeader, oop selector, uint32_t capacity) {
  uint32_t mask = capacity - 1;
  // A SmallInteger has no header to take a hash from, so its value serves: -1 with capacity 8
  // starts at slot 7.
  if (isSmallInt(selector)) return static_cast<uint32_t>(smallIntValue(selector)) & mask;
  return (selectorHeader >> HashShift) & mask & HashMask;
}

static uint32_t capacityFor(size_t count, uint32_t requested) {
  // A requested size must exceed the count, so one slot stays nil and probing ends. Otherwise the
  // size is computed: 5 entries get 16.
  if (requested != 0 && (requested & (requested - 1)) == 0 && requested > count) return requested;
  uint32_t capacity = 4;
  while (capacity < 2 * count) capacity *= 2;
  return capacity;
}

oop KernelBuilder::methodDictionary(const std::vector<std::pair<oop, oop>> &entries, uint32_t capacity) {
  capacity = capacityFor(entries.size(), capacity);
  oop methods = instance(classes.array, capacity);
  oop dict = instance(classes.methodDictionary, capacity);
  heap.setField(dict, 1, methods);
  uint32_t tally = 0;
  for (const auto &entry : entries) {
    oop selector = entry.first;
    uint32_t header = isSmallInt(selector) ? 0 : heap.header(selector);
    uint32_t index = methodDictionaryStartIndex(header, selector, capacity);
    // Linear probing with wrap-around, as the lookup probes; an equal
    // selector is replaced.
    while (heap.field(dict, 2 + index) != nil && heap.field(dict, 2 + index) != selector)
      index = (index + 1) & (capacity - 1);
    // A repeated selector finds its own slot, so it is counted once and its later method wins.
    if (heap.field(dict, 2 + index) == nil) tally++;
    heap.setField(dict, 2 + index, selector);
    heap.setField(methods, index, entry.second);
  }
  heap.setField(dict, 0, smallIntFor(static_cast<int32_t>(tally)));
  return dict;
}

oop KernelBuilder::compiledMethod(const MethodParts &parts) {
  oop bytecodes = byteArray(parts.bytecodes);
  uint32_t literals = static_cast<uint32_t>(parts.literals.size());
  // The extra slot after the literals holds the method's class.
  oop method = instance(classes.compiledMethod, literals + 1);
  heap.setField(method, MethodHeader, methodHeaderFor(parts.primitive, parts.stackReserve, parts.temps, parts.args));
  heap.setField(method, MethodBytecodes, bytecodes);
  for (uint32_t i = 0; i < literals; i++) heap.setField(method, MethodFirstLiteral + i, parts.literals[i]);
  heap.setField(method, MethodFirstLiteral + literals, parts.methodClass != 0 ? parts.methodClass : nil);
  return method;
}

void KernelBuilder::installMethods(oop classOop, const std::vector<std::pair<oop, oop>> &entries) {
  heap.setField(classOop, ClassMethodDictionary, methodDictionary(entries));
  for (const auto &entry : entries) {
    oop method = entry.second;
    // A method installed in two classes keeps the class written last.
    heap.setField(method, heap.fieldCount(method) - 1, classOop);
  }
}
