// Operands of the mixing primitives, read through the proxy and checked for
// kind, range and size before any sample is mixed.
#include "plugins/ZevezOreverudadOvavar/synth.h"

// Turns stack slots and object fields into checked C++ values, and writes results back, all
// through this one proxy pointer. It is null until synthSetInterpreter accepts a proxy, so nothing
// else that goes through vm() may run earlier. Checks are chained with &&: the first failure marks
// the primitive failed and stops the rest, so outputs may be partly filled when false comes back.
const InterpreterProxy *synthProxy;

namespace {

const InterpreterProxy &vm() { return *synthProxy; }

// The range of a 31-bit signed integer, -1073741824 .. 1073741823.
constexpr int64_t SmallMin = -(int64_t(1) << 30);
constexpr int64_t SmallMax = (int64_t(1) << 30) - 1;

bool asInt(ProxyOop value, int64_t *out) {
  if (!vm().isSmallInt(value)) return synthFail();
  *out = vm().smallIntValueOf(value);
  return true;
}

// The SmallInteger test comes first because such a value has no slots to ask about. Only the upper
// bound of index is checked; callers pass constants.
bool fieldOf(ProxyOop object, int32_t index, ProxyOop *out) {
  if (vm().isSmallInt(object) || !vm().isPointerFormat(object) || index >= vm().slotCountOf(object))
    return synthFail();
  *out = vm().fieldAt(index, object);
  return true;
}

}  // namespace

bool synthFail() {
  vm().primFail();
  return false;
}

bool synthArgCountIs(int32_t count) { return vm().currentArgCount() == count || synthFail(); }

bool synthIntArg(int32_t depth, int64_t *out) { return asInt(vm().stackAt(depth), out); }

bool synthReceiverAt(int32_t depth, ProxyOop *out) {
  *out = vm().stackAt(depth);
  return (!vm().isSmallInt(*out) && vm().isPointerFormat(*out)) || synthFail();
}

bool synthRangeArgs(int32_t bufferDepth, int64_t start, int64_t n, StereoRange *out) {
  ProxyOop buffer = vm().stackAt(bufferDepth);
  if (!vm().isWordOrByteFormat(buffer)) return synthFail();
  // Four bytes make a frame, two 16-bit samples. A 400-byte buffer holds 100 frames, so start 91
  // with n = 10 just fits and left begins 180 samples in.
  int64_t frames = vm().dataByteSizeOf(buffer) / 4;
  if (start < 1 || n < 0 || start - 1 + n > frames) return synthFail();
  out->left = static_cast<int16_t *>(vm().dataPointerOf(buffer)) + 2 * (start - 1);
  out->count = n;
  return true;
}

bool synthIntField(ProxyOop object, int32_t index, int64_t *out) {
  ProxyOop value;
  return fieldOf(object, index, &value) && asInt(value, out);
}

bool synthSamplesField(ProxyOop object, int32_t index, Samples16 *out) {
  ProxyOop value;
  if (!fieldOf(object, index, &value)) return false;
  if (!vm().isWordOrByteFormat(value)) return synthFail();
  out->at = static_cast<int16_t *>(vm().dataPointerOf(value));
  // An odd trailing byte is dropped by the division.
  out->size = vm().dataByteSizeOf(value) / 2;
  return true;
}

bool synthWordsField(ProxyOop object, int32_t index, Words32 *out) {
  ProxyOop value;
  if (!fieldOf(object, index, &value)) return false;
  if (!vm().isWordFormat(value)) return synthFail();
  out->at = static_cast<int32_t *>(vm().dataPointerOf(value));
  out->size = vm().dataByteSizeOf(value) / 4;
  return true;
}

// Checks nothing itself: both fields must already have been read successfully.
bool synthSameField(ProxyOop object, int32_t a, int32_t b) { return vm().fieldAt(a, object) == vm().fieldAt(b, object); }

void synthStoreInt(ProxyOop object, int32_t index, int64_t value) {
  int64_t fitted = value < SmallMin ? SmallMin : value > SmallMax ? SmallMax : value;
  vm().storeSmallIntField(index, object, static_cast<int32_t>(fitted));
}

// Only the lower bound needs a test, as count was read as a SmallInteger and n is not negative
// once synthRangeArgs has passed.
bool synthCountAfter(int64_t count, int64_t n) { return count - n >= SmallMin || synthFail(); }

// Drops the arguments only, which leaves the receiver on top as the answer.
void synthAnswerReceiver() { vm().stackDrop(vm().currentArgCount()); }

// The extra one drops the receiver too, so the value takes its place.
void synthAnswerInt(int32_t value) { vm().stackDropThenPush(vm().currentArgCount() + 1, vm().smallIntFor(value)); }

bool synthEnvelope(ProxyOop sound, Envelope *out) {
  return synthIntField(sound, 3, &out->v) && synthIntField(sound, 4, &out->d) && synthIntField(sound, 5, &out->limit);
}

// The limit is not written back because stepping never changes it.
void synthStoreEnvelope(ProxyOop sound, const Envelope &e) {
  synthStoreInt(sound, 3, e.v);
  synthStoreInt(sound, 4, e.d);
}

// Depth 0 is the last argument, so the right volume is on top and the sound lies below all five.
// The order matters: n is read before the range check uses it, and that check rejects a negative n
// before the count is tested.
bool synthCurrentCall(CurrentCall *out) {
  int64_t start;
  return synthArgCountIs(5) && synthReceiverAt(5, &out->sound) && synthIntArg(4, &out->n) &&
         synthIntArg(2, &start) && synthIntArg(1, &out->lv) && synthIntArg(0, &out->rv) &&
         synthRangeArgs(3, start, out->n, &out->range) && synthEnvelope(out->sound, &out->envelope) &&
         synthIntField(out->sound, 7, &out->count) && synthCountAfter(out->count, out->n);
}

void synthFinishCurrent(const CurrentCall &call) {
  synthStoreEnvelope(call.sound, call.envelope);
  synthStoreInt(call.sound, 7, call.count - call.n);
}

// The pan must stay within 0 .. 1000, or one of the two channel weights in mixPanned would be
// negative or exceed the whole.
bool synthPannedCall(PannedCall *out) {
  int64_t start;
  return synthArgCountIs(4) && synthReceiverAt(4, &out->sound) && synthIntArg(3, &out->n) &&
         synthIntArg(1, &start) && synthIntArg(0, &out->pan) && ((out->pan >= 0 && out->pan <= 1000) || synthFail()) &&
         synthRangeArgs(2, start, out->n, &out->range);
}

int32_t synthSetInterpreter(const InterpreterProxy *proxy) {
  // A refused proxy leaves the stored one as it was, and 0 reports the refusal.
  if (!proxyIsCompatible(proxy)) return 0;
  synthProxy = proxy;
  return 1;
}

const char *synthModuleName() { return "ZevezOreverudadOvavar 22 January 2002 (i)"; }
