// The sound module's buffer rules, the same for every back end: buffer
// geometry, the frames-to-device conversions (loud samples, mono, 8-bit),
// mixing, 8-bit input, volumes, the queued-buffer ring and the input ring.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugins/SoundPlugin/soundformat.h"
#include "plugins/SoundPlugin/soundring.h"

namespace {

SoundFormat format(int32_t channels, int32_t bits, int32_t rate = 44100) {
  SoundFormat f;
  f.channels = channels, f.bits = bits, f.rate = rate;
  return f;
}

uint32_t frame(int16_t left, int16_t right) { return uint32_t(uint16_t(left)) | uint32_t(uint16_t(right)) << 16; }

std::vector<int16_t> device16(const std::vector<uint8_t> &bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return s;
}

TEST(SoundGeometry, QueuedBuffersAndLoopingHalves) {
  struct Case {
    int32_t frames, channels;
    uint32_t queued;
  } cases[] = {{1024, 2, 2048}, {3000, 1, 4096}, {100, 2, 512}, {500, 2, 1024}, {8192, 2, 16384}, {0, 2, 512}};
  for (const Case &c : cases)
    EXPECT_EQ(queuedBufferBytes(c.frames, format(c.channels, 16)), c.queued) << c.frames << " frames, " << c.channels;
  EXPECT_EQ(loopingHalfBytes(1024, true), 4096u);
  EXPECT_EQ(loopingHalfBytes(1001, false), 2000u);
}

// Loud samples reach the device as they are: no offset wraps them round.
TEST(SoundConversion, SixteenBitStereoKeepsEverySample) {
  std::vector<uint32_t> frames = {frame(32767, -32768), frame(32600, -1), frame(0, 1)};
  std::vector<uint8_t> out(12);
  framesToDevice(frames.data(), 3, format(2, 16), out.data());
  EXPECT_EQ(device16(out), (std::vector<int16_t>{32767, -32768, 32600, -1, 0, 1}));
}

// Mono takes the left sample of each frame, whatever the device's width.
TEST(SoundConversion, MonoTakesEachFramesLeftSample) {
  std::vector<uint32_t> frames = {frame(1000, -7), frame(-2000, 9), frame(3000, 11)};
  std::vector<uint8_t> out16(6), out8(3);
  framesToDevice(frames.data(), 3, format(1, 16), out16.data());
  framesToDevice(frames.data(), 3, format(1, 8), out8.data());
  EXPECT_EQ(device16(out16), (std::vector<int16_t>{1000, -2000, 3000}));
  EXPECT_EQ(out8, (std::vector<uint8_t>{(1000 + 0x8000) >> 8, (-2000 + 0x8000) >> 8, (3000 + 0x8000) >> 8}));
}

TEST(SoundConversion, EightBitIsUnsignedAroundHalfway) {
  std::vector<uint32_t> frames = {frame(0, -32768), frame(32767, 256)};
  std::vector<uint8_t> out(4);
  framesToDevice(frames.data(), 2, format(2, 8), out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{128, 0, 255, 129}));
}

// Mixing takes the mean: silence into silence stays silent at both widths,
// and an 8-bit device hears what a 16-bit one would.
TEST(SoundMixing, MeanOfOldAndNewAtBothWidths) {
  std::vector<uint32_t> frames = {frame(0, 0), frame(20000, -32768), frame(-32768, 32767)};
  std::vector<uint8_t> out16(12, 0);
  out16[6] = 0x00, out16[7] = 0x80;  // frame 1 right: -32768 already there, met by -32768
  mixFramesIntoDevice(frames.data(), 3, format(2, 16), out16.data());
  EXPECT_EQ(device16(out16), (std::vector<int16_t>{0, 0, 10000, -32767, -16384, 16383}));

  std::vector<uint8_t> out8(6, 128);
  mixFramesIntoDevice(frames.data(), 3, format(2, 8), out8.data());
  EXPECT_EQ(out8[0], 128) << "silence mixed into silence";
  EXPECT_EQ(out8[2], (10000 + 0x8000) >> 8);
  EXPECT_EQ(out8[3], (-16384 + 0x8000) >> 8);
  EXPECT_EQ(out8[4], (-16384 + 0x8000) >> 8);
}

// 8-bit input is centred on 128: that byte is silence.
TEST(SoundInput, EightBitSamplesWiden) {
  std::vector<uint8_t> in = {128, 0, 255, 129};
  std::vector<int16_t> out(4);
  deviceToSamples(in.data(), 4, 8, out.data());
  EXPECT_EQ(out, (std::vector<int16_t>{0, -32768, 32512, 256}));
}

TEST(SoundInput, RatesSnapToTheStandardOnes) {
  const int32_t cases[][2] = {{8000, 11025}, {16000, 11025}, {16539, 22050}, {33075, 22050}, {33076, 44100}, {96000, 44100}};
  for (const auto &c : cases) EXPECT_EQ(standardRecordingRate(c[0]), c[1]) << c[0];
}

TEST(SoundVolume, ClampedIntoTheSystemsWord) {
  EXPECT_EQ(volumeWord(1.5, -1.0), 0xFFFFu);
  EXPECT_EQ(volumeWord(std::nan(""), std::numeric_limits<double>::infinity()), 0xFFFF0000u);
  EXPECT_EQ(volumeWord(0.5, 1.0), 32767u | 0xFFFFu << 16);
  EXPECT_DOUBLE_EQ(volumeLeft(0xFFFF0000u), 0.0);
  EXPECT_DOUBLE_EQ(volumeRight(0xFFFF0000u), 1.0);
}

class OutputRingTest : public ::testing::Test {
 protected:
  void SetUp() override { ringReset(ring, format(2, 16), 512); }  // 128 frames a buffer
  // Queues a buffer of frames all equal to value; answers its index.
  int32_t queue(int16_t value, uint32_t frames = 128) {
    std::vector<uint32_t> f(frames, frame(value, value));
    int32_t b = ringFirstFree(ring);
    EXPECT_GE(b, 0);
    if (b >= 0) {
      EXPECT_EQ(ringFill(ring, b, f.data(), frames, 0), frames);
    }
    return b;
  }
  int16_t sampleAt(int32_t buffer, uint32_t frameIndex) {
    const uint8_t *p = ring.data[buffer].data() + 4 * frameIndex;
    return int16_t(p[0] | p[1] << 8);
  }
  OutputRing ring;
};

TEST_F(OutputRingTest, TakesAtMostABufferAndAnswersNoRoomWhenFull) {
  std::vector<uint32_t> f(1000, 0);
  EXPECT_EQ(ringFill(ring, 0, f.data(), 1000, 0), 128u);
  for (int i = 0; i < 3; i++) queue(1);
  EXPECT_EQ(ringFirstFree(ring), -1);
  ringPlayed(ring, 10);
  EXPECT_EQ(ringFirstFree(ring), 0);
}

// A stop while buffers are queued lets them play; the device may close when
// playback reaches the first free buffer, and only then.
TEST_F(OutputRingTest, StopLetsQueuedBuffersFinish) {
  EXPECT_TRUE(ringStop(ring)) << "nothing queued: close at once";
  queue(1), queue(2);
  EXPECT_FALSE(ringStop(ring));
  EXPECT_EQ(ring.stopIndex, 2);
  ringPlayed(ring, 0);
  EXPECT_FALSE(ring.closeDue);
  ringPlayed(ring, 0);
  EXPECT_TRUE(ring.closeDue);
}

TEST_F(OutputRingTest, StopWithEveryBufferQueuedEndsWhereItStands) {
  for (int i = 0; i < 4; i++) queue(int16_t(i));
  EXPECT_FALSE(ringStop(ring));
  for (int i = 0; i < 3; i++) ringPlayed(ring, 0);
  EXPECT_FALSE(ring.closeDue);
  ringPlayed(ring, 0);
  EXPECT_TRUE(ring.closeDue);
}

// A lead past the playing buffer lands in the buffer it reaches, at the
// frame it reaches; nothing is mixed into a buffer that is not queued.
TEST_F(OutputRingTest, InsertFollowsTheLeadAcrossBuffers) {
  queue(1000), queue(1000);
  std::vector<uint32_t> f(300, frame(3000, 3000));
  EXPECT_EQ(ringInsert(ring, f.data(), 300, 150, 20), 86u) << "frames 170..255 of what is queued";
  EXPECT_EQ(sampleAt(0, 127), 1000);
  EXPECT_EQ(sampleAt(1, 41), 1000);
  EXPECT_EQ(sampleAt(1, 42), 2000);
  EXPECT_EQ(sampleAt(1, 127), 2000);
  EXPECT_EQ(ringInsert(ring, f.data(), 10, 400, 0), 0u) << "past everything queued";
}

TEST_F(OutputRingTest, PlayedFramesComeFromTheClockWithinTheBuffer) {
  queue(0);
  ring.startTime[0] = 1000;
  EXPECT_EQ(ringPlayedFrames(ring, 1001), 44u);
  EXPECT_EQ(ringPlayedFrames(ring, 5000), 128u) << "never past the buffer";
  EXPECT_EQ(ringPlayedFrames(ring, 999), 128u) << "a clock behind the start counts as a wrap";
}

TEST(InputRing, ReadsSamplesAcrossBuffersAndKeepsARest) {
  InputRing ring;
  inputReset(ring, format(2, 16), 0);
  std::vector<uint8_t> bytes(2 * InputBufferBytes);
  for (size_t i = 0; i < bytes.size() / 2; i++) bytes[2 * i] = uint8_t(i), bytes[2 * i + 1] = uint8_t(i >> 8);
  inputPush(ring, bytes.data(), uint32_t(bytes.size()));
  std::vector<int16_t> out(3000);
  int requeued = 0;
  static int *counter;
  counter = &requeued;
  auto requeue = [](int32_t) { (*counter)++; };
  EXPECT_EQ(inputRead(ring, out.data(), 3000, requeue), 3000u);
  EXPECT_EQ(requeued, 1) << "the first buffer read through, the second not yet";
  EXPECT_EQ(out[2047], 2047);
  EXPECT_EQ(out[2999], 2999);
  EXPECT_EQ(inputRead(ring, out.data(), 3000, requeue), 1096u);
  EXPECT_EQ(out[0], 3000);
  EXPECT_EQ(inputRead(ring, out.data(), 3000, requeue), 0u);
}

// Input arriving while every buffer waits to be read is dropped, and what
// was recorded stays as it was.
TEST(InputRing, FullBuffersKeepWhatTheyHold) {
  InputRing ring;
  inputReset(ring, format(1, 16), 0);
  std::vector<uint8_t> ones(4 * InputBufferBytes, 1), twos(1000, 2);
  inputPush(ring, ones.data(), uint32_t(ones.size()));
  inputPush(ring, twos.data(), uint32_t(twos.size()));
  EXPECT_EQ(ring.dropped, 1000u);
  std::vector<int16_t> out(4 * InputBufferBytes / 2);
  EXPECT_EQ(inputRead(ring, out.data(), uint32_t(out.size()), nullptr), out.size());
  for (int16_t s : out) ASSERT_EQ(s, 0x0101);
}

}  // namespace
