// The sound primitives through the real proxy, on SDL2's file devices: the
// output device writes what it plays to a file at the real rate and the
// input device reads one. The image's counts, indexes and objects are
// checked; playback ends after what is queued without closing the device
// from its own thread; recording counts 16-bit samples.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "tests/primitives/threadedmodule.h"
#include "tests/sound/soundfixture.h"

namespace {

// Plays and records through SDL2's disk audio driver, so that output can be read back as exact
// frames and input is known beforehand. The file names and environment variables are set during
// static initialisation, in the order written, before a test can open a device. Each test then
// calls primitives by name, waits on semaphore counts or free space where the device works in its
// own time, and unloads the module at the end. One 32-bit word holds a stereo frame of two 16-bit
// samples; playback counts frames, recording counts samples.
const std::string Directory = [] {
  char name[] = "/tmp/plovex-sound-XXXXXX";
  std::string made = mkdtemp(name) ? name : "/tmp";
  return made;
}();
const std::string Played = Directory + "/played.raw", Fed = Directory + "/fed.raw";

// The devices are chosen when the library starts, once per process.
const bool FileDevices = [] {
  // The last argument overwrites a value already in the environment, so a developer's own setting
  // cannot send the tests to a real device.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", Played.c_str(), 1);
  setenv("SDL_DISKAUDIOFILEIN", Fed.c_str(), 1);
  return true;
}();

// Indexes into the external semaphores; SetUp has to install at least as many as the highest one.
constexpr int32_t PlaySemaphore = 1, RecordSemaphore = 2;

// Built on the threaded fixture, so it borrows the array makers from SoundFixture, whose static
// members are public for this.
class SoundPrimitivesTest : public ThreadedModuleFixture {
 protected:
  void SetUp() override {
    ThreadedModuleFixture::SetUp();
    installExternalSemaphores(2);
  }
  void TearDown() override { EXPECT_EQ(unloadModule("SoundPlugin"), 1); }

  bool call(const char *function, const std::vector<oop> &receiverAndArguments) {
    return runModuleFunction("SoundPlugin", function, receiverAndArguments);
  }
  static oop integer(int32_t v) { return smallIntFor(v); }
  // An answer that is no SmallInteger becomes the largest unsigned value, which fails the equality
  // and upper-bound checks made on it.
  uint32_t unsignedAnswer() { return isSmallInt(result) ? uint32_t(smallIntValue(result)) : 0xFFFFFFFFu; }
  bool start(int32_t frames) {
    return call("primitiveSoundStartWithSemaphore",
                {nilOop, integer(frames), integer(44100), trueOop, integer(PlaySemaphore)});
  }
  // Free room in frames; the tests take 0 to mean that the device is closed.
  uint32_t space() {
    EXPECT_TRUE(call("primitiveSoundAvailableSpace", {nilOop}));
    return unsignedAnswer();
  }
};

// Random words make a chance match in the played file practically impossible.
std::vector<uint32_t> noise(size_t frames, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> f(frames);
  for (uint32_t &w : f) w = random();
  return f;
}

// A missing file gives no words, and spare bytes after the last whole word are dropped.
std::vector<uint32_t> fileWords(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), 4 * words.size());
  return words;
}

TEST_F(SoundPrimitivesTest, ArgumentsOutsideTheObjectsFail) {
  // The device is opened first, so that playing and inserting are not refused merely for want of
  // one.
  ASSERT_TRUE(start(1024));
  oop words = SoundFixture::words(Words(16, 0));
  // As many bytes as the 16 words hold, so the kind of object is what is wrong, not its length.
  oop bytes = allocate(splObj(ClassByteArray), 64);
  struct Case {
    const char *what, *function;
    std::vector<oop> arguments;
  } cases[] = {
      {"a negative count", "primitiveSoundPlaySamples", {integer(-1), words, integer(1)}},
      {"start index 0", "primitiveSoundPlaySamples", {integer(4), words, integer(0)}},
      {"one frame past the end", "primitiveSoundPlaySamples", {integer(4), words, integer(14)}},
      {"a byte object", "primitiveSoundPlaySamples", {integer(4), bytes, integer(1)}},
      {"a count past the words", "primitiveSoundInsertSamples", {integer(17), words, integer(0)}},
      {"a negative lead", "primitiveSoundInsertSamples", {integer(4), words, integer(-1)}},
      {"a record index past the end", "primitiveSoundRecordSamples", {words, integer(34)}},
      {"a record index of 0", "primitiveSoundRecordSamples", {words, integer(0)}},
      {"a frame count of 0", "primitiveSoundStart", {integer(0), integer(44100), trueOop}},
      {"a negative rate", "primitiveSoundStart", {integer(1024), integer(-8000), trueOop}},
      {"stereo not a Boolean", "primitiveSoundStart", {integer(1024), integer(44100), integer(1)}},
      {"a negative semaphore", "primitiveSoundStartRecording", {integer(44100), trueOop, integer(-2)}},
  };
  // Indexes start at 1: 4 frames from 14 would end at 17, past the 16 words. For recording, the
  // same words hold 32 samples, so 34 is outside.
  for (Case &c : cases) {
    c.arguments.insert(c.arguments.begin(), nilOop);
    EXPECT_FALSE(call(c.function, c.arguments)) << c.what;
  }
  EXPECT_TRUE(call("primitiveSoundPlaySamples", {nilOop, integer(3), words, integer(14)})) << "the last three frames";
}

// Frames queued before a stop all play, in order and exact; the device then
// closes on the interpreter's side and a new start opens it again.
TEST_F(SoundPrimitivesTest, StopPlaysOutWhatIsQueuedThenCloses) {
  // Removed before the device opens, so frames left by an earlier run cannot be found below.
  std::remove(Played.c_str());
  ASSERT_TRUE(start(1024));  // four buffers of 512 frames
  ASSERT_EQ(space(), 2048u);
  // Three buffers' worth, which leaves the fourth free as the point where playback stops.
  std::vector<uint32_t> sent = noise(1536, 26);
  oop frames = SoundFixture::words(sent);
  for (int32_t at = 0; at < 1536; at += 512) {
    ASSERT_TRUE(call("primitiveSoundPlaySamples", {nilOop, integer(512), frames, integer(at + 1)}));
    EXPECT_EQ(unsignedAnswer(), 512u);
  }
  int32_t before = signals(PlaySemaphore);
  ASSERT_TRUE(call("primitiveSoundStop", {nilOop}));
  EXPECT_TRUE(eventually([&] { return signals(PlaySemaphore) >= before + 3; })) << "each buffer signals as it ends";
  EXPECT_TRUE(eventually([&] { return space() == 0; })) << "closed once playback reached the stop";

  std::vector<uint32_t> played = fileWords(Played);
  // Searched for, not compared from the start, since the device may write other frames around
  // these. One unbroken match proves both order and completeness.
  auto found = std::search(played.begin(), played.end(), sent.begin(), sent.end());
  EXPECT_NE(found, played.end()) << "the frames played exactly, " << played.size() << " frames written";
  ASSERT_TRUE(start(1024));
  EXPECT_EQ(space(), 2048u);
}

TEST_F(SoundPrimitivesTest, InsertMixesIntoQueuedOutputOnly) {
  ASSERT_TRUE(start(4096));  // buffers of 2048 frames: the first lasts 46 ms
  oop silence = SoundFixture::words(Words(2048, 0));
  ASSERT_TRUE(call("primitiveSoundPlaySamples", {nilOop, integer(2048), silence, integer(1)}));
  oop loud = SoundFixture::words(Words(4096, 0x40004000u));
  // The lead of 1024 leaves at most 2048 - 1024 frames of the queued buffer, fewer as playback
  // moves on. The call must come within about 23 ms of playback starting, or nothing is left to
  // mix into.
  ASSERT_TRUE(call("primitiveSoundInsertSamples", {nilOop, integer(4096), loud, integer(1024)}));
  EXPECT_LE(unsignedAnswer(), 1024u) << "at most the rest of the one queued buffer";
  EXPECT_GT(unsignedAnswer(), 0u);
}

// The start index and the answer count 16-bit samples of the buffer.
TEST_F(SoundPrimitivesTest, RecordingFillsTheBufferFromASample) {
  std::vector<uint32_t> fed = noise(44100, 27);
  {
    std::ofstream out(Fed, std::ios::binary);
    // The enclosing block closes the stream, so the data is in the file before recording opens it.
    out.write(reinterpret_cast<const char *>(fed.data()), std::streamsize(4 * fed.size()));
  }
  ASSERT_TRUE(call("primitiveSoundGetRecordingSampleRate", {nilOop}));
  EXPECT_EQ(floatValueOf(result), 0.0);
  ASSERT_TRUE(call("primitiveSoundStartRecording", {nilOop, integer(44100), trueOop, integer(RecordSemaphore)}));
  // The read below expects its 1000 samples at once, so input must have arrived first.
  EXPECT_TRUE(eventually([&] { return signals(RecordSemaphore) > 0; }));
  oop buffer = SoundFixture::samples(Samples(1001, 7));  // 501 words: 1002 samples
  ASSERT_TRUE(call("primitiveSoundRecordSamples", {nilOop, buffer, integer(3)}));
  EXPECT_EQ(unsignedAnswer(), 1000u) << "samples from the third to the end";
  Samples got = SoundFixture::samplesOf(buffer, 1002);
  // The two samples before the start index must stay untouched.
  EXPECT_EQ(got[0], 7);
  EXPECT_EQ(got[1], 7);
  Samples want(1000);
  // 2000 bytes are 1000 samples, or the first 500 stereo frames fed in: recording begins at the
  // start of the file with nothing lost.
  std::memcpy(want.data(), fed.data(), 2000);
  EXPECT_EQ(Samples(got.begin() + 2, got.end()), want);
  ASSERT_TRUE(call("primitiveSoundGetRecordingSampleRate", {nilOop}));
  EXPECT_EQ(floatValueOf(result), 44100.0);
  ASSERT_TRUE(call("primitiveSoundStopRecording", {nilOop}));
}

TEST_F(SoundPrimitivesTest, VolumesAreClamped) {
  ASSERT_TRUE(call("primitiveSoundSetLeftVolume", {nilOop, floatObjectOf(1.5), floatObjectOf(-1.0)}));
  ASSERT_TRUE(call("primitiveSoundGetVolume", {nilOop}));
  // Field 0 is the left volume, 1.5 brought down to 1.0; field 1 is the right, -1.0 brought up to
  // 0.0.
  EXPECT_EQ(floatValueOf(fetchPointer(result, 0)), 1.0);
  EXPECT_EQ(floatValueOf(fetchPointer(result, 1)), 0.0);
  // Full volume is put back so that the silent right channel does not outlast the test.
  ASSERT_TRUE(call("primitiveSoundSetLeftVolume", {nilOop, floatObjectOf(1.0), floatObjectOf(1.0)}));
}

}  // namespace
