// The sound primitives: every count, index, rate and object the image hands
// in is checked here, before a back end sees it.
#include <cmath>

#include "plugins/SoundPlugin/soundformat.h"
#include "plugins/SoundPlugin/soundplugin.h"
#include "plugins/SoundPlugin/soundsystem.h"

namespace {

// Set by soundSetInterpreter alone and used without a null check below, so it must be in place
// before the first primitive runs.
const InterpreterProxy *proxy;

// Rates and sizes past these are no device's.
constexpr int32_t MaxRate = 192000;
// At 4 bytes a frame this is 4 MiB, which keeps the 32-bit size arithmetic in soundformat.cpp from
// overflowing.
constexpr int32_t MaxFrameCount = 1 << 20;

bool argumentsAre(int32_t count) {
  if (proxy->currentArgCount() == count) return true;
  proxy->primFail();
  return false;
}

// Drops the arguments and the receiver, then pushes the value in their place; answerReceiver drops
// the arguments only, which leaves the receiver on top. Either must be the last stack access of a
// primitive, since depths shift afterwards.
void answer(ProxyOop value) { proxy->stackDropThenPush(proxy->currentArgCount() + 1, value); }
void answerReceiver() { proxy->stackDrop(proxy->currentArgCount()); }
void answerUnsigned(uint32_t value) { answer(proxy->unsigned32ObjectFor(value)); }

// A SmallInteger argument within [low, high], else the primitive fails.
bool intAt(int32_t depth, int32_t low, int32_t high, int32_t *value) {
  *value = proxy->stackSmallIntAt(depth);
  // The failure flag comes first: after a failed fetch the value means nothing, even if it happens
  // to lie in range.
  if (proxy->primFailed()) return false;
  if (*value >= low && *value <= high) return true;
  proxy->primFail();
  return false;
}

bool booleanAt(int32_t depth, bool *value) {
  *value = proxy->booleanOf(proxy->stackAt(depth)) != 0;
  return !proxy->primFailed();
}

// A word array argument: its words and their number.
bool wordsAt(int32_t depth, uint32_t **words, uint32_t *count) {
  ProxyOop object = proxy->stackAt(depth);
  // The format is checked before the pointer is taken, because callers treat the contents as
  // 32-bit words and the count as a number of such words.
  if (!proxy->isWordFormat(object)) {
    proxy->primFail();
    return false;
  }
  *words = static_cast<uint32_t *>(proxy->indexedFieldsPointerOf(object));
  *count = uint32_t(proxy->slotCountOf(object));
  return !proxy->primFailed();
}

// Frame count, rate and stereo at depths base+2, base+1, base.
bool startArguments(int32_t base, int32_t *frameCount, int32_t *rate, bool *stereo) {
  // The base makes room for arguments pushed later: at base 0 the frame count is at depth 2, at
  // base 1 a semaphore sits at depth 0 and the frame count at depth 3. The chain stops at the
  // first argument that fails.
  return intAt(base + 2, 1, MaxFrameCount, frameCount) && intAt(base + 1, 1, MaxRate, rate) &&
         booleanAt(base, stereo);
}

void start(int32_t semaphore, int32_t base) {
  int32_t frameCount, rate;
  bool stereo;
  if (!startArguments(base, &frameCount, &rate, &stereo)) return;
  // On failure the arguments stay on the stack; they are dropped only once the back end has
  // started.
  if (!soundStart(frameCount, rate, stereo, semaphore)) return proxy->primFail();
  answerReceiver();
}

// A volume argument: a Float or an integer, anything else 0.
double volumeAt(int32_t depth) {
  ProxyOop value = proxy->stackAt(depth);
  if (proxy->isFloat(value)) return proxy->floatOf(value);
  if (proxy->isSmallInt(value)) return proxy->smallIntValueOf(value);
  return 0.0;
}

}  // namespace

int32_t soundSetInterpreter(const InterpreterProxy *p) {
  if (!proxyIsCompatible(p)) return 0;
  proxy = p;
  return 1;
}

const char *soundModuleName() { return "SoundPlugin 22 January 2002 (i)"; }
int32_t soundInitialiseModule() { return 1; }
int32_t soundShutdownModule() {
  soundShutdown();
  return 1;
}
int32_t soundModuleUnloaded(const char *) { return 1; }

void primitiveSoundStart() {
  // Semaphore 0 stands for none; the rings signal only indices above 0.
  if (argumentsAre(3)) start(0, 0);
}

void primitiveSoundStartWithSemaphore() {
  int32_t semaphore;
  if (argumentsAre(4) && intAt(0, 0, 0x3FFFFFFF, &semaphore)) start(semaphore, 1);
}

void primitiveSoundStop() {
  if (!argumentsAre(0)) return;
  soundStop();
  answerReceiver();
}

void primitiveSoundAvailableSpace() {
  if (argumentsAre(0)) answerUnsigned(soundAvailableSpace());
}

void primitiveSoundPlaySamples() {
  int32_t count, startIndex;
  uint32_t *words, size;
  if (!argumentsAre(3) || !intAt(2, 0, 0x3FFFFFFF, &count) || !wordsAt(1, &words, &size) ||
      !intAt(0, 1, 0x3FFFFFFF, &startIndex))
    return;
  // startIndex counts from 1, so the last word read is startIndex + count - 1. With 100 words,
  // start 91 and count 10 just fit, and count 11 fails. A count of 0 may start one past the end.
  if (int64_t(startIndex) + count - 1 > int64_t(size)) return proxy->primFail();
  int32_t taken = soundPlay(words + (startIndex - 1), uint32_t(count));
  // A negative result is a failure; otherwise the answer may be less than count, and the image has
  // to offer the remaining frames again.
  if (taken < 0) return proxy->primFail();
  answerUnsigned(uint32_t(taken));
}

void primitiveSoundPlaySilence() {
  if (!argumentsAre(0)) return;
  int32_t frames = soundPlaySilence();
  if (frames < 0) return proxy->primFail();
  answerUnsigned(uint32_t(frames));
}

void primitiveSoundInsertSamples() {
  int32_t count, lead;
  uint32_t *words, size;
  if (!argumentsAre(3) || !intAt(2, 0, 0x3FFFFFFF, &count) || !wordsAt(1, &words, &size) ||
      !intAt(0, 0, 0x3FFFFFFF, &lead))
    return;
  // Samples are taken from the first word on, so only count is held against the size; the last
  // argument is a lead in frames, not an index into the array.
  if (uint32_t(count) > size) return proxy->primFail();
  int32_t mixed = soundInsert(words, uint32_t(count), uint32_t(lead));
  if (mixed < 0) return proxy->primFail();
  answerUnsigned(uint32_t(mixed));
}

void primitiveSoundStartRecording() {
  int32_t rate, semaphore;
  bool stereo;
  if (!argumentsAre(3) || !intAt(2, 1, MaxRate, &rate) || !booleanAt(1, &stereo) ||
      !intAt(0, 0, 0x3FFFFFFF, &semaphore))
    return;
  if (!soundStartRecording(rate, stereo, semaphore)) return proxy->primFail();
  answerReceiver();
}

void primitiveSoundStopRecording() {
  if (!argumentsAre(0)) return;
  soundStopRecording();
  answerReceiver();
}

// startIndex and the answer count 16-bit samples of the buffer.
void primitiveSoundRecordSamples() {
  int32_t startIndex;
  uint32_t *words, size;
  if (!argumentsAre(2) || !wordsAt(1, &words, &size) || !intAt(0, 1, 0x3FFFFFFF, &startIndex)) return;
  // Each word holds two 16-bit samples, so 100 words give 200. Start 201 is let through with room
  // for 0 samples, and 202 fails.
  uint32_t samples = 2 * size;
  if (uint32_t(startIndex) > samples + 1) return proxy->primFail();
  int16_t *into = reinterpret_cast<int16_t *>(words) + (startIndex - 1);
  answerUnsigned(soundRecord(into, samples - uint32_t(startIndex - 1)));
}

void primitiveSoundGetRecordingSampleRate() {
  if (argumentsAre(0)) answer(proxy->newFloat(soundRecordingRate()));
}

// The level is the system mixer's business: taken and ignored.
void primitiveSoundSetRecordLevel() {
  if (argumentsAre(1)) answerReceiver();
}

void primitiveSoundGetVolume() {
  if (!argumentsAre(0)) return;
  uint32_t word = soundVolume();
  ProxyOop pair = proxy->instantiateClassSized(proxy->arrayClass(), 2);
  if (proxy->primFailed()) return;
  // Allocating a Float can move the array, so it waits on the remap stack during each newFloat and
  // is fetched back at its current address. The left Float is stored before the second allocation
  // and needs no such protection of its own.
  proxy->remapPush(pair);
  ProxyOop left = proxy->newFloat(volumeLeft(word));
  pair = proxy->remapPop();
  proxy->storeField(0, pair, left);
  proxy->remapPush(pair);
  ProxyOop right = proxy->newFloat(volumeRight(word));
  pair = proxy->remapPop();
  proxy->storeField(1, pair, right);
  if (!proxy->primFailed()) answer(pair);
}

void primitiveSoundSetLeftVolume() {
  if (!argumentsAre(2)) return;
  // Both channels are set: left comes from depth 1, right from depth 0. An argument that is not a
  // number silences its channel instead of failing the primitive.
  soundSetVolume(volumeWord(volumeAt(1), volumeAt(0)));
  answerReceiver();
}
