// The frame primitive: the synthesizer object's 22 fields loaded and checked,
// one frame synthesised into the buffer, the state written back. Nothing is
// written unless every operand has passed.
#include "plugins/Klatt/klatt.h"
#include "plugins/builtinmodules.h"

namespace {

const InterpreterProxy *proxy;
const InterpreterProxy &vm() { return *proxy; }

constexpr int32_t StateFields = 22;
constexpr int64_t SmallMax = (int64_t(1) << 30) - 1;
constexpr int64_t SmallMin = -(int64_t(1) << 30);

// Answers false so that a check can fail the primitive and return in one expression.
bool fail() {
  vm().primFail();
  return false;
}

bool floatField(ProxyOop object, int32_t index, float *out) {
  ProxyOop value = vm().fieldAt(index, object);
  if (!vm().isFloat(value)) return fail();
  *out = static_cast<float>(vm().floatOf(value));
  return true;
}

bool intField(ProxyOop object, int32_t index, int64_t *out) {
  ProxyOop value = vm().fieldAt(index, object);
  if (!vm().isSmallInt(value)) return fail();
  *out = vm().smallIntValueOf(value);
  return true;
}

// The least size counts 32-bit floats, so 52 of them need 208 bytes. The pointer leads straight
// into the object's data and must not be used after an allocation, which may move the object.
bool floatsAt(ProxyOop value, int64_t least, float **out) {
  if (vm().isSmallInt(value) || !vm().isWordFormat(value) || vm().dataByteSizeOf(value) / 4 < least) return fail();
  *out = static_cast<float *>(vm().dataPointerOf(value));
  return true;
}

// Floats, then SmallIntegers, in field order.
bool loadState(ProxyOop r, KlattState *s) {
  if (vm().isSmallInt(r) || !vm().isPointerFormat(r) || vm().slotCountOf(r) != StateFields) return fail();
  // Pointers and field indices pair up by position: the fourth, x1, is field 9. storeState repeats
  // the float order, so a change here must be made there too. Field 0 holds the filter table and
  // is fetched by the primitive; field 1 is not used.
  float *floats[] = {&s->pitch, &s->a1, &s->a2, &s->x1, &s->x2, &s->decay, &s->offset,
                     &s->previousParallel, &s->lastSource, &s->noiseMemory};
  const int32_t floatIndices[] = {2, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  int64_t *ints[] = {&s->periodLength, &s->position, &s->openLength, &s->noisePoint, &s->periodCount,
                     &s->sampleCount,  &s->seed,     &s->cascadeCount, &s->samplesPerFrame, &s->rate};
  const int32_t intIndices[] = {3, 4, 5, 6, 16, 17, 18, 19, 20, 21};
  for (int i = 0; i < 10; i++)
    if (!floatField(r, floatIndices[i], floats[i]) || !intField(r, intIndices[i], ints[i])) return false;
  // Brings any stored integer into the generator's 16 bits: -1 becomes 65535.
  s->seed &= 0xFFFF;
  // The rate is a divisor in the filter and pitch formulas, so zero must not get through.
  return (s->rate > 0 && s->samplesPerFrame >= 0) || fail();
}

// Holds a value to the 31-bit SmallInteger range: 1073741824 is stored as 1073741823.
int32_t fitted(int64_t v) { return static_cast<int32_t>(v < SmallMin ? SmallMin : v > SmallMax ? SmallMax : v); }

// The ten Floats are made first, each kept on the protect stack behind the
// receiver while the next is made; then all fields are stored.
bool storeState(ProxyOop r, const KlattState &s) {
  const float floats[] = {s.pitch, s.a1, s.a2, s.x1, s.x2, s.decay, s.offset, s.previousParallel, s.lastSource,
                          s.noiseMemory};
  const int32_t floatIndices[] = {2, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  vm().remapPush(r);
  ProxyOop made[10];
  for (int i = 0; i < 10; i++) {
    made[i] = vm().newFloat(floats[i]);
    // The tenth Float needs no protection, since nothing is allocated after it.
    if (i < 9) vm().remapPush(made[i]);
  }
  // Pops run in reverse order of the pushes, with the receiver last. They replace the earlier
  // references, which a later allocation may have made stale.
  for (int i = 8; i >= 0; i--) made[i] = vm().remapPop();
  r = vm().remapPop();
  for (int i = 0; i < 10; i++) vm().storeField(floatIndices[i], r, made[i]);
  // The cascade count, samples per frame and rate are loaded but not written back, so the object
  // keeps its own values.
  const int64_t ints[] = {s.periodLength, s.position, s.openLength, s.noisePoint, s.periodCount, s.sampleCount, s.seed};
  const int32_t intIndices[] = {3, 4, 5, 6, 16, 17, 18};
  for (int i = 0; i < 7; i++) vm().storeSmallIntField(intIndices[i], r, fitted(ints[i]));
  return true;
}

}  // namespace

void primitiveSynthesizeFrameIntoStartingAt() {
  if (vm().currentArgCount() != 3) return static_cast<void>(fail());
  ProxyOop receiver = vm().stackAt(3), frameObject = vm().stackAt(2), buffer = vm().stackAt(1);
  ProxyOop start = vm().stackAt(0);
  KlattState s;
  float *frame;
  if (!vm().isSmallInt(start)) return static_cast<void>(fail());
  if (!floatsAt(frameObject, FrameFloats, &frame) || !loadState(receiver, &s)) return;
  ProxyOop table = vm().fieldAt(0, receiver);
  // The filters are used in place, so changes to them land in the table object and storeState has
  // nothing to copy for them.
  if (!floatsAt(table, ResonatorFloats, &s.filters)) return;
  if (vm().isSmallInt(buffer) || !vm().isWordFormat(buffer)) return static_cast<void>(fail());
  // The start counts 16-bit samples from 1, not words. A buffer of 100 words holds 200 samples, so
  // a frame of 100 may start at 101 but not at 102.
  int64_t first = vm().smallIntValueOf(start), capacity = int64_t(vm().dataByteSizeOf(buffer)) / 2;
  if (first < 1 || first - 1 + s.samplesPerFrame > capacity) return static_cast<void>(fail());
  int16_t *out = static_cast<int16_t *>(vm().dataPointerOf(buffer)) + (first - 1);
  synthesizeFrame(s, frame, out);
  // This must come after the synthesis: it allocates, and the frame, filter and output pointers
  // may be stale from then on.
  storeState(receiver, s);
  // Dropping the three arguments leaves the receiver on the stack as the answer.
  vm().stackDrop(3);
}

int32_t klattSetInterpreter(const InterpreterProxy *p) {
  if (!proxyIsCompatible(p)) return 0;
  proxy = p;
  return 1;
}

const char *klattModuleName() { return "Klatt 22 January 2002 (i)"; }

const BuiltinExport KlattExports[] = {
    {"setInterpreter", exportAddress(klattSetInterpreter)},
    {"getModuleName", exportAddress(klattModuleName)},
    {"primitiveSynthesizeFrameIntoStartingAt", exportAddress(primitiveSynthesizeFrameIntoStartingAt)},
    {nullptr, nullptr},
};
