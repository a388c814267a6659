// Checked loads of stream fields and primitive arguments through the proxy.
#include "plugins/DivOdizod/zipfields.h"

#include "plugins/DivOdizod/zip.h"

// The range is -1073741824 to 1073741823. Taking 64 bits lets a caller test a sum or buffer before
// narrowing it: 0x40000000 fits an int32_t but is refused here.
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
  // The size counts 32-bit words, not bytes, as callers index the words with it.
  area->size = zipProxy->slotCountOf(object);
  return area->words != nullptr;
}

int32_t CheckedLoads::integer(int32_t position) {
  ProxyOop value = fetch(position);
  // ok_ is tested first because a failed fetch hands back a placeholder 0, not an object to
  // inspect.
  if (!ok_ || !zipProxy->isSmallInt(value)) return ok_ = false, 0;
  return zipProxy->smallIntValueOf(value);
}

ByteArea CheckedLoads::bytes(int32_t position) {
  ByteArea area;
  ProxyOop value = fetch(position);
  if (ok_ && !byteAreaOf(value, &area)) ok_ = false;
  return area;
}

WordArea CheckedLoads::words(int32_t position) {
  WordArea area;
  ProxyOop value = fetch(position);
  if (ok_ && !wordAreaOf(value, &area)) ok_ = false;
  return area;
}

// The base is built before object_ is set, so the checks use the parameter. The format test comes
// first, and a failed one keeps fetch from reading fields.
StreamFields::StreamFields(ProxyOop object, int32_t slots)
    : CheckedLoads(zipProxy->isPointerFormat(object) && zipProxy->slotCountOf(object) >= slots), object_(object) {}

ProxyOop StreamFields::fetch(int32_t slot) {
  if (!ok_) return 0;
  ProxyOop value = zipProxy->fieldAt(slot, object_);
  if (zipProxy->primFailed()) {
    zipProxy->primSucceed(1);
    ok_ = false;
  }
  return value;
}

ProxyOop StreamFields::pointers(int32_t slot, int32_t slots) {
  ProxyOop value = fetch(slot);
  // The inner object must be a pointers object with enough slots too, or the outer load goes bad.
  if (ok_ && !(zipProxy->isPointerFormat(value) && zipProxy->slotCountOf(value) >= slots)) ok_ = false;
  return value;
}

void StreamFields::store(int32_t slot, int32_t value) const { zipProxy->storeSmallIntField(slot, object_, value); }

// A wrong argument count starts the load bad, so no later fetch touches the stack.
StackArguments::StackArguments(int32_t argumentCount)
    : CheckedLoads(zipProxy->currentArgCount() == argumentCount), count_(argumentCount) {}

ProxyOop StackArguments::fetch(int32_t position) {
  if (!ok_) return 0;
  // Stack depth counts from the last argument: with 4 arguments, position 0 reads depth 4 and
  // position 4 reads depth 0.
  return zipProxy->stackAt(count_ - position);
}

void StackArguments::answer(ProxyOop value) const { zipProxy->stackDropThenPush(count_ + 1, value); }
