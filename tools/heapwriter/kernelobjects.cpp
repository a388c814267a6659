// Instances of the kernel classes, shaped by their classes' layout words.
#include <cstring>

#include "tools/heapwriter/kernel.h"

// Turns host values into heap objects. Makers such as string, array and point pass through
// instance, which reads format, compact index and fixed field count from the class's layout word,
// so the class must be filled in first. They then overwrite the fresh contents with bytes, words
// or oops. symbol shares a map of earlier results, and character only reads a table built
// beforehand.
oop KernelBuilder::instance(oop classOop, uint32_t indexable) {
  uint32_t layout = heap.field(classOop, ClassLayout) & ~1u;
  uint32_t format = layoutFormat(layout);
  uint32_t fixed = isPointerFormat(format) ? layoutFixedFields(layout) : 0;
  oop obj = heap.allocate(classOop, format, layoutCompactIndex(layout), fixed + indexable);
  // Byte and word objects hold raw data, so nil is stored in pointer formats alone; other callers
  // fill the contents themselves.
  if (isPointerFormat(format))
    for (uint32_t i = 0; i < fixed + indexable; i++) heap.setField(obj, i, nil);
  return obj;
}

static oop byteInstance(KernelBuilder &k, oop classOop, const void *data, uint32_t count) {
  oop obj = k.instance(classOop, count);
  k.heap.setBytes(obj, data, count);
  return obj;
}

oop KernelBuilder::string(const std::string &text) {
  return byteInstance(*this, classes.string, text.data(), static_cast<uint32_t>(text.size()));
}

// Equal text gives the same oop, which methodDictionary relies on when it compares selectors by
// identity.
oop KernelBuilder::symbol(const std::string &text) {
  auto found = symbols_.find(text);
  if (found != symbols_.end()) return found->second;
  oop sym = byteInstance(*this, classes.symbol, text.data(), static_cast<uint32_t>(text.size()));
  symbols_[text] = sym;
  return sym;
}

oop KernelBuilder::byteArray(const std::vector<uint8_t> &bytes) {
  return byteInstance(*this, classes.byteArray, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

oop KernelBuilder::array(const std::vector<oop> &elements) {
  oop obj = instance(classes.array, static_cast<uint32_t>(elements.size()));
  for (uint32_t i = 0; i < elements.size(); i++) heap.setField(obj, i, elements[i]);
  return obj;
}

oop KernelBuilder::wordObject(oop classOop, const std::vector<uint32_t> &words) {
  oop obj = instance(classOop, static_cast<uint32_t>(words.size()));
  for (uint32_t i = 0; i < words.size(); i++) heap.setField(obj, i, words[i]);
  return obj;
}

// The loop body runs before its test, so 0 still gets one byte. 256 becomes the bytes 0, 1.
static oop largeInteger(KernelBuilder &k, oop classOop, uint64_t magnitude) {
  std::vector<uint8_t> bytes;
  do {
    bytes.push_back(static_cast<uint8_t>(magnitude & 0xFF));
    magnitude >>= 8;
  } while (magnitude != 0);
  return byteInstance(k, classOop, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

oop KernelBuilder::largePositiveInteger(uint64_t value) {
  return largeInteger(*this, classes.largePositiveInteger, value);
}

// The sign lives in the class alone: pass 5 to get -5.
oop KernelBuilder::largeNegativeInteger(uint64_t magnitude) {
  return largeInteger(*this, classes.largeNegativeInteger, magnitude);
}

oop KernelBuilder::floatObject(double value) {
  uint64_t bits;
  // Copies the bit pattern without converting the number; 1.0 gives the words 0x3FF00000 and 0.
  std::memcpy(&bits, &value, sizeof bits);
  return wordObject(classes.floatClass, {static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)});
}

oop KernelBuilder::point(oop x, oop y) {
  oop obj = instance(classes.point);
  heap.setField(obj, 0, x);
  heap.setField(obj, 1, y);
  return obj;
}

oop KernelBuilder::association(oop key, oop value) {
  oop obj = instance(classes.association);
  heap.setField(obj, 0, key);
  heap.setField(obj, 1, value);
  return obj;
}

oop KernelBuilder::character(uint8_t value) const { return heap.field(characterTable, value); }
