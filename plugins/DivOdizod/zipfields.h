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

// Values loaded by position, each checked for its kind: SmallIntegers, byte
// areas and word areas. The first position that cannot be read or holds the
// wrong kind marks the whole load bad.
class CheckedLoads {
 public:
  bool ok() const { return ok_; }
  void spoil() { ok_ = false; }
  int32_t integer(int32_t position);
  ByteArea bytes(int32_t position);
  WordArea words(int32_t position);

 protected:
  explicit CheckedLoads(bool ok) : ok_(ok) {}
  ~CheckedLoads() = default;
  // The value at the position, or 0 with the load marked bad.
  virtual ProxyOop fetch(int32_t position) = 0;
  bool ok_;
};

// The slots of a stream object.
class StreamFields : public CheckedLoads {
 public:
  // A pointers object of at least `slots` slots.
  StreamFields(ProxyOop object, int32_t slots);
  ProxyOop object() const { return object_; }
  ProxyOop pointers(int32_t slot, int32_t slots);
  // Only after a good load; the value must be a SmallInteger.
  void store(int32_t slot, int32_t value) const;

 private:
  ProxyOop fetch(int32_t slot) override;
  ProxyOop object_;
};

// The primitive's receiver and arguments, read by position from the
// receiver (0) on.
class StackArguments : public CheckedLoads {
 public:
  explicit StackArguments(int32_t argumentCount);
  ProxyOop at(int32_t position) { return fetch(position); }
  // Replaces the receiver and arguments by the answer.
  void answer(ProxyOop value) const;

 private:
  ProxyOop fetch(int32_t position) override;
  int32_t count_;
};

bool fitsSmallInt(int64_t value);

#endif
