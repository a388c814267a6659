// Checked access to the image's stream objects and the primitive's stack.
// The first field that is missing or of the wrong kind marks the whole load
// bad; the primitive checks once, after loading everything, and fails
// before it has changed anything.
#ifndef PLOVEX_ZIPFIELDS_H
#define PLOVEX_ZIPFIELDS_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

struct ByteArea {
  uint8_t *bytes = nullptr;
  int32_t size = 0;
};

struct WordArea {
  uint32_t *words = nullptr;
  int32_t size = 0;
};

// Plain byte objects and word arrays only; anything else answers false.
bool byteAreaOf(ProxyOop object, ByteArea *area);
bool wordAreaOf(ProxyOop object, WordArea *area);

class StreamFields {
 public:
  // A pointers object of at least `slots` slots.
  StreamFields(ProxyOop object, int32_t slots);
  bool ok() const { return ok_; }
  void spoil() { ok_ = false; }
  ProxyOop object() const { return object_; }

  int32_t integer(int32_t slot);
  ByteArea bytes(int32_t slot);
  WordArea words(int32_t slot);
  ProxyOop pointers(int32_t slot, int32_t slots);
  // Only after a good load; the value must be a SmallInteger.
  void store(int32_t slot, int32_t value) const;

 private:
  ProxyOop field(int32_t slot);
  ProxyOop object_;
  bool ok_;
};

// The primitive's receiver and arguments, read by position from the
// receiver (0) on.
class StackArguments {
 public:
  explicit StackArguments(int32_t argumentCount);
  bool ok() const { return ok_; }
  void spoil() { ok_ = false; }
  ProxyOop at(int32_t position);
  int32_t integer(int32_t position);
  WordArea words(int32_t position);
  ByteArea bytes(int32_t position);
  // Replaces the receiver and arguments by the answer.
  void answer(ProxyOop value) const;

 private:
  int32_t count_;
  bool ok_;
};

bool fitsSmallInt(int64_t value);

#endif
