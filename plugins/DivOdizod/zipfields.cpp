// Checked loads of stream fields and primitive arguments through the proxy.
#include "plugins/DivOdizod/zipfields.h"

#include "plugins/DivOdizod/zip.h"

bool fitsSmallInt(int64_t value) { return value >= -0x40000000LL && value <= 0x3FFFFFFFLL; }

bool byteAreaOf(ProxyOop object, ByteArea *area) {
  // Word-or-byte minus words leaves the plain byte formats, not methods.
  if (!zipProxy->isWordOrByteFormat(object) || zipProxy->isWordFormat(object)) return false;
  area->bytes = static_cast<uint8_t *>(zipProxy->dataPointerOf(object));
  area->size = zipProxy->slotCountOf(object);
  return area->bytes != nullptr;
}

bool wordAreaOf(ProxyOop object, WordArea *area) {
  if (!zipProxy->isWordFormat(object)) return false;
  area->words = static_cast<uint32_t *>(zipProxy->dataPointerOf(object));
  area->size = zipProxy->slotCountOf(object);
  return area->words != nullptr;
}

StreamFields::StreamFields(ProxyOop object, int32_t slots)
    : object_(object), ok_(zipProxy->isPointerFormat(object) && zipProxy->slotCountOf(object) >= slots) {}

ProxyOop StreamFields::field(int32_t slot) {
  if (!ok_) return 0;
  ProxyOop value = zipProxy->fieldAt(slot, object_);
  if (zipProxy->primFailed()) {
    zipProxy->primSucceed(1);
    ok_ = false;
  }
  return value;
}

int32_t StreamFields::integer(int32_t slot) {
  ProxyOop value = field(slot);
  if (!ok_ || !zipProxy->isSmallInt(value)) return ok_ = false, 0;
  return zipProxy->smallIntValueOf(value);
}

ByteArea StreamFields::bytes(int32_t slot) {
  ByteArea area;
  ProxyOop value = field(slot);
  if (ok_ && !byteAreaOf(value, &area)) ok_ = false;
  return area;
}

WordArea StreamFields::words(int32_t slot) {
  WordArea area;
  ProxyOop value = field(slot);
  if (ok_ && !wordAreaOf(value, &area)) ok_ = false;
  return area;
}

ProxyOop StreamFields::pointers(int32_t slot, int32_t slots) {
  ProxyOop value = field(slot);
  if (ok_ && !(zipProxy->isPointerFormat(value) && zipProxy->slotCountOf(value) >= slots)) ok_ = false;
  return value;
}

void StreamFields::store(int32_t slot, int32_t value) const { zipProxy->storeSmallIntField(slot, object_, value); }

StackArguments::StackArguments(int32_t argumentCount)
    : count_(argumentCount), ok_(zipProxy->currentArgCount() == argumentCount) {}

ProxyOop StackArguments::at(int32_t position) {
  if (!ok_) return 0;
  return zipProxy->stackAt(count_ - position);
}

int32_t StackArguments::integer(int32_t position) {
  ProxyOop value = at(position);
  if (!ok_ || !zipProxy->isSmallInt(value)) return ok_ = false, 0;
  return zipProxy->smallIntValueOf(value);
}

WordArea StackArguments::words(int32_t position) {
  WordArea area;
  ProxyOop value = at(position);
  if (ok_ && !wordAreaOf(value, &area)) ok_ = false;
  return area;
}

ByteArea StackArguments::bytes(int32_t position) {
  ByteArea area;
  ProxyOop value = at(position);
  if (ok_ && !byteAreaOf(value, &area)) ok_ = false;
  return area;
}

void StackArguments::answer(ProxyOop value) const { zipProxy->stackDropThenPush(count_ + 1, value); }
