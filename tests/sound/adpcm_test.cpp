// The sample codec module against the reference model for every bit width,
// mono and stereo, in one call and in many; against Python's audioop where
// the formats coincide; its edge cases and bad operands.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "tests/sound/adpcmreference.h"
#include "tests/sound/signals.h"
#include "tests/sound/codecfixture.h"

namespace {

using adpcmref::Model;
using adpcmref::Voice;

// Field positions in the codec object, in the order in which codec() fills its 16 slots. The
// integer fields from Predicted to ByteIndex come first and without gaps, because codec() stores
// them in one loop.
enum Slot { Predicted, Index, SignMask, MagnitudeMask, HighBit, FrameMask, CurrentByte, BitPosition, ByteIndex,
            Encoded, Left, Right, SampleIndex, Bits, Steps, Adjust };

class Adpcm : public CodecFixture {
 protected:
  Adpcm() : CodecFixture("ADPCMCodecPlugin") {}

  // Converts the model's int tables to the sample type in which the codec object holds them.
  static Samples table(const std::vector<int> &values) { return Samples(values.begin(), values.end()); }

  // A codec object as the image builds one, its voices at rest.
  static oop codec(const Model &m, size_t channels, const Bytes &encoded, const Samples &left, const Samples &right = {}) {
    oop c = allocate(splObj(ClassArray), 16);
    // The masks follow from the code width. For 4 bits the sign mask is 8, the magnitude mask 7
    // and the highest magnitude bit 4.
    int sign = 1 << (m.bits - 1);
    // The frame mask is the length less one, so 64 gives 63; a length of 0, meaning no frames,
    // gives 0. The last three zeros say that no byte is under way and that coding starts at the
    // first one.
    const int32_t values[] = {0, 0, sign, sign - 1, sign >> 1, m.frameLength ? m.frameLength - 1 : 0, 0, 0, 0};
    for (int i = 0; i <= ByteIndex; i++) storePointer(c, i, smallIntFor(values[i]));
    // A stereo codec keeps one predicted value and one index per channel, so two-element buffers
    // replace the integers stored just above.
    if (channels == 2) {
      storePointer(c, Predicted, sampleBuffer({0, 0}));
      storePointer(c, Index, sampleBuffer({0, 0}));
    }
    storePointer(c, Encoded, bytes(encoded));
    storePointer(c, Left, sampleBuffer(left));
    storePointer(c, Right, channels == 2 ? sampleBuffer(right) : nilOop);
    storePointer(c, SampleIndex, smallIntFor(0));
    storePointer(c, Bits, smallIntFor(m.bits));
    storePointer(c, Steps, sampleBuffer(table(m.steps)));
    storePointer(c, Adjust, sampleBuffer(table(m.adjust)));
    return c;
  }
  // For integer fields only. In a stereo codec Predicted and Index are buffers and have to be read
  // with samplesAt.
  static int32_t slot(oop c, int i) { return smallIntValue(fetchPointer(c, i)); }
  static void set(oop c, int i, int32_t v) { storePointer(c, i, smallIntFor(v)); }
  static Samples samplesAt(oop c, int i) { return samplesOf(fetchPointer(c, i)); }
  bool call(const char *function, oop c, int32_t count) { return runNamed(function, {c, integer(count)}); }

  // Every field, and the contents of every buffer, for checking that a
  // failed call changed nothing.
  static std::vector<std::vector<uint8_t>> snapshot(oop c) {
    std::vector<std::vector<uint8_t>> all;
    for (int i = 0; i < 16; i++) {
      oop v = fetchPointer(c, i);
      // SmallIntegers and nil are recorded as the four bytes of the oop itself; the other fields
      // are buffers and are recorded by content, so that a write into one shows although the field
      // still refers to the same object.
      if (isSmallInt(v) || v == nilOop) {
        all.push_back({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
      } else {
        all.push_back(bytesOf(v));
      }
    }
    return all;
  }
};

// A long frame, a short one, and 0 for a stream without frame headers.
const int FrameLengths[] = {64, 8, 0};

// Leaves out whatever a buffer holds after the samples that were decoded. n must not exceed the
// size of s.
Samples firstN(const Samples &s, size_t n) { return Samples(s.begin(), s.begin() + n); }

TEST_F(Adpcm, MonoEncodingMatchesTheModel) {
  // 3001 is a multiple of neither frame length, so the last frame is cut short: 57 samples of 64,
  // and a single one of 8.
  Samples speech = signals::speechLike(3001, 31);
  for (int bits = 2; bits <= 5; bits++)
    for (int length : FrameLengths) {
      Model m(bits, length);
      std::vector<Voice> voices(1);
      std::string stream = adpcmref::encode(m, {speech}, voices);
      // The model's stream has one character per bit. Dividing by 8 drops a part-filled last byte,
      // and the extra byte makes room for it.
      oop c = codec(m, 1, Bytes(stream.size() / 8 + 1), speech);
      ASSERT_TRUE(call("primitiveEncodeMono", c, int32_t(speech.size())));
      Bytes expected = adpcmref::packed(stream);
      Bytes got = bytesOf(fetchPointer(c, Encoded));
      EXPECT_EQ(Bytes(got.begin(), got.begin() + expected.size()), expected) << bits << " bits, frames of " << length;
      EXPECT_EQ(slot(c, Predicted), voices[0].predicted);
      EXPECT_EQ(slot(c, Index), voices[0].index);
      // After encoding, ByteIndex counts the full bytes and BitPosition the bits in the unfinished
      // one: 22 bits would leave 2 and 6.
      EXPECT_EQ(slot(c, ByteIndex), int32_t(stream.size() / 8));
      EXPECT_EQ(slot(c, BitPosition), int32_t(stream.size() % 8));
      EXPECT_EQ(slot(c, SampleIndex), int32_t(speech.size()));
      reclaim();
    }
}

TEST_F(Adpcm, DecodingMatchesTheModelMonoAndStereo) {
  // The channels carry different signals, so that swapping them would show.
  Samples left = signals::speechLike(2000, 41), right = signals::noise(2000, 42);
  for (int bits = 2; bits <= 5; bits++)
    for (int length : FrameLengths)
      for (size_t channels : {1u, 2u}) {
        Model m(bits, length);
        std::vector<std::vector<int16_t>> input{left};
        if (channels == 2) input.push_back(right);
        // Encoding moves its voices along, so decoding needs a second set that starts at rest.
        std::vector<Voice> encoder(channels), decoder(channels);
        std::string stream = adpcmref::encode(m, input, encoder);
        // The codec loses detail, so the yardstick is what the model decodes from the stream, not
        // the samples that went in.
        auto expected = adpcmref::decode(m, stream, left.size(), decoder);
        oop c = codec(m, channels, adpcmref::packed(stream), Samples(left.size()), Samples(left.size()));
        ASSERT_TRUE(call(channels == 1 ? "primitiveDecodeMono" : "primitiveDecodeStereo", c, int32_t(left.size())));
        std::string where = std::to_string(bits) + " bits, frames of " + std::to_string(length) + ", " +
                            std::to_string(channels) + " channels";
        EXPECT_EQ(firstN(samplesAt(c, Left), left.size()), expected[0]) << where;
        if (channels == 2) {
          EXPECT_EQ(firstN(samplesAt(c, Right), left.size()), expected[1]) << where;
          EXPECT_EQ(samplesAt(c, Predicted)[1], decoder[1].predicted) << where;
          EXPECT_EQ(samplesAt(c, Index)[1], decoder[1].index) << where;
        } else {
          EXPECT_EQ(slot(c, Index), decoder[0].index) << where;
        }
        // A decoder counts the other way round from an encoder: ByteIndex is already past the byte
        // being read and BitPosition says how many of its bits are left. After 22 bits these are 3
        // and 2, and 3 * 8 - 2 is 22.
        EXPECT_EQ(int64_t(slot(c, ByteIndex)) * 8 - slot(c, BitPosition), int64_t(stream.size())) << where;
        reclaim();
      }
}

// Calls that each start a frame give the stream one call gives, although
// most calls end part-way into a byte.
TEST_F(Adpcm, EncodingInManyCallsEqualsOneCall) {
  Samples speech = signals::speechLike(64 * 40, 51);
  std::mt19937 rng(52);
  for (int bits = 2; bits <= 5; bits++) {
    Model m(bits, 64);
    // One byte per sample is ample, since a code takes at most 5 bits and a header of 22 bits
    // comes once in 64 samples.
    oop whole = codec(m, 1, Bytes(speech.size()), speech);
    ASSERT_TRUE(call("primitiveEncodeMono", whole, int32_t(speech.size())));
    oop split = codec(m, 1, Bytes(speech.size()), speech);
    for (size_t done = 0; done < speech.size();) {
      // Takes 64, 128 or 192 samples, or what is left. The total, 2560, is a multiple of 64, so
      // each call starts on a frame.
      int32_t n = int32_t(std::min<size_t>(64 * (1 + rng() % 3), speech.size() - done));
      ASSERT_TRUE(call("primitiveEncodeMono", split, n));
      done += n;
    }
    EXPECT_EQ(bytesOf(fetchPointer(split, Encoded)), bytesOf(fetchPointer(whole, Encoded))) << bits << " bits";
    for (int s : {Predicted, Index, CurrentByte, BitPosition, ByteIndex, SampleIndex})
      EXPECT_EQ(slot(split, s), slot(whole, s)) << bits << " bits, slot " << s;
    // And decoding it in calls of a frame.
    oop reader = codec(m, 1, bytesOf(fetchPointer(whole, Encoded)), Samples(speech.size()));
    for (size_t done = 0; done < speech.size(); done += 64) ASSERT_TRUE(call("primitiveDecodeMono", reader, 64));
    oop once = codec(m, 1, bytesOf(fetchPointer(whole, Encoded)), Samples(speech.size()));
    ASSERT_TRUE(call("primitiveDecodeMono", once, int32_t(speech.size())));
    EXPECT_EQ(samplesAt(reader, Left), samplesAt(once, Left)) << bits << " bits";
    reclaim();
  }
}

TEST_F(Adpcm, EdgeCases) {
  Model m(4, 16);
  // A header of 0x8000 is the most negative sample.
  oop c = codec(m, 1, {0x80, 0x00, 0x00}, Samples(2));
  // The header gives the sample first, high byte leading, and then six bits of index. That makes
  // 22 bits, which is why three bytes are needed.
  ASSERT_TRUE(call("primitiveDecodeMono", c, 1));
  EXPECT_EQ(samplesAt(c, Left)[0], -32768);
  // Magnitude 0 still moves by step >> 3, the way the sign says.
  for (int code : {0x0, 0x8}) {
    // The code sits in the high half of the byte because bits are taken from the top. With the
    // frame mask cleared below, the first sample is read as a code and not as a header.
    oop z = codec(m, 1, {uint8_t(code << 4)}, Samples(2));
    set(z, FrameMask, 0);
    set(z, Predicted, 1000);
    set(z, Index, 39);  // step 307
    ASSERT_TRUE(call("primitiveDecodeMono", z, 1));
    // 307 / 8 is 38 in integers, so the results are 1038 for code 0 and 962 for code 8, the sign
    // bit alone.
    EXPECT_EQ(samplesAt(z, Left)[0], code ? 1000 - 307 / 8 : 1000 + 307 / 8);
  }
  // One sample: a header only, the index as it was.
  oop one = codec(m, 1, Bytes(4), {1234, 0});
  set(one, Index, 30);
  ASSERT_TRUE(call("primitiveEncodeMono", one, 1));
  EXPECT_EQ(slot(one, Index), 30);
  // 16 bits of sample and 6 of index, with no code after them.
  EXPECT_EQ(slot(one, ByteIndex) * 8 + slot(one, BitPosition), 22);
}

// A header has six bits for the index: an encoder left above 63 writes 63
// and keeps what the decoder will read.
TEST_F(Adpcm, AHeaderIndexFitsItsBits) {
  Model m(4, 16);
  oop c = codec(m, 1, Bytes(4), {1234, 0});
  set(c, Index, 70);
  ASSERT_TRUE(call("primitiveEncodeMono", c, 1));
  oop d = codec(m, 1, bytesOf(fetchPointer(c, Encoded)), Samples(2));
  ASSERT_TRUE(call("primitiveDecodeMono", d, 1));
  EXPECT_EQ(samplesAt(d, Left)[0], 1234);
  // Equal only if the encoder lowered its own index along with the one it wrote; had it kept 70,
  // the two sides would go on with different steps.
  EXPECT_EQ(slot(d, Index), slot(c, Index));
}

// Whatever the adjustment table says, the index stays within the step table.
TEST_F(Adpcm, TheIndexNeverLeavesTheTable) {
  std::mt19937 rng(61);
  for (int adjustment : {100, -100, 32767, -32768}) {
    Model m(3, 0);
    // A 3-bit code has 2 magnitude bits, hence four entries. Giving them all one value makes each
    // code push the index the same way.
    m.adjust = {adjustment, adjustment, adjustment, adjustment};
    // 160 codes of 3 bits take 480 bits, and 64 bytes hold 512, so the input does not run out.
    Bytes noise(64);
    for (auto &b : noise) b = uint8_t(rng());
    oop c = codec(m, 1, noise, Samples(160));
    // Decoding one sample per call lets the index be checked after each step and not just at the
    // end. The last valid index is 88, as the step table has 89 entries.
    for (int i = 0; i < 160; i++) {
      ASSERT_TRUE(call("primitiveDecodeMono", c, 1));
      ASSERT_GE(slot(c, Index), 0);
      ASSERT_LE(slot(c, Index), 88);
      set(c, SampleIndex, 0);
    }
  }
}

// A wrong field fails the call before anything is read or written.
TEST_F(Adpcm, BadFieldsFailAndChangeNothing) {
  struct Case {
    const char *name;
    int slot;
    int32_t value;
  };
  // Each value is wrong for the 4-bit codec without frames built below, whose own masks are 8, 7
  // and 4. Some are wrong only together with other fields: sample index 100 and a count of 150
  // need 250 samples where there are 200.
  const Case cases[] = {
      {"index above the table with no frames", Index, 89},  // frame mask 0: the index is never reset
      {"negative index", Index, -1},
      {"predicted out of range", Predicted, 40000},
      {"one bit", Bits, 1},
      {"six bits", Bits, 6},
      {"sign mask of another width", SignMask, 4},
      {"magnitude mask of another width", MagnitudeMask, 15},
      {"highest bit of another width", HighBit, 2},
      {"frame length not a power of two", FrameMask, 5},
      {"negative frame mask", FrameMask, -1},
      {"bit position past a byte", BitPosition, 9},
      {"negative bit position", BitPosition, -1},
      {"current byte wider than its bits", CurrentByte, 4},
      {"negative byte index", ByteIndex, -1},
      {"byte index at the end", ByteIndex, 200},
      {"sample index past the samples", SampleIndex, 100},
      {"negative sample index", SampleIndex, -1},
  };
  Model m(4, 0);
  Samples speech = signals::speechLike(200, 71);
  for (const char *function : {"primitiveEncodeMono", "primitiveDecodeMono"})
    for (const Case &k : cases) {
      // With the one field left alone this codec would do: 150 codes of 4 bits fill 75 of the 200
      // bytes. The bytes start as 0x5A so that a stray write would show in the snapshot.
      oop c = codec(m, 1, Bytes(200, 0x5A), speech);
      set(c, k.slot, k.value);
      auto before = snapshot(c);
      EXPECT_FALSE(call(function, c, 150)) << function << ": " << k.name;
      EXPECT_EQ(snapshot(c), before) << function << ": " << k.name;
    }
  // Buffers too small for the count, tables too short, wrong kinds.
  struct Shape {
    const char *name;
    int slot;
    oop value;
    int32_t count;
  };
  // The sizes fall just short. 150 codes need 75 bytes, not 74; the step table needs 89 entries,
  // not 88; and 4-bit codes need 8 adjustments, not 6.
  const Shape shapes[] = {
      {"too few encoded bytes", Encoded, bytes(Bytes(74)), 150},
      {"too few samples", Left, sampleBuffer(Samples(148)), 150},
      {"short step table", Steps, sampleBuffer(Samples(88)), 150},
      {"short adjustment table", Adjust, sampleBuffer(Samples(6)), 150},
      {"encoded bytes in words", Encoded, sampleBuffer(Samples(400)), 150},
      {"samples in bytes", Left, bytes(Bytes(400)), 150},
      {"index not an integer", Index, nilOop, 150},
  };
  for (const char *function : {"primitiveEncodeMono", "primitiveDecodeMono"}) {
    for (const Shape &s : shapes) {
      oop c = codec(m, 1, Bytes(200, 0x5A), speech);
      storePointer(c, s.slot, s.value);
      auto before = snapshot(c);
      EXPECT_FALSE(call(function, c, s.count)) << function << ": " << s.name;
      EXPECT_EQ(snapshot(c), before) << function << ": " << s.name;
    }
    oop c = codec(m, 1, Bytes(200), speech);
    EXPECT_FALSE(call(function, c, -1)) << function << ": negative count";
    EXPECT_FALSE(runNamed(function, {c, nilOop})) << function << ": count not an integer";
    EXPECT_FALSE(runNamed(function, {arrayOf({nilOop, nilOop}), integer(1)})) << function << ": short receiver";
  }
  // Stereo pairs must be pairs; stereo encoding is always the image's.
  for (oop badIndex : {sampleBuffer({}), sampleBuffer({0, 89}), sampleBuffer({-1, 0})}) {
    // The index buffers tried are an empty one, one whose second channel is just above the table
    // and one whose first is negative, so both channels' entries have to be checked.
    oop stereo = codec(m, 2, Bytes(200), speech, speech);
    storePointer(stereo, Index, badIndex);
    auto before = snapshot(stereo);
    EXPECT_FALSE(call("primitiveDecodeStereo", stereo, 10));
    EXPECT_EQ(snapshot(stereo), before);
  }
  EXPECT_FALSE(call("primitiveEncodeStereo", codec(m, 2, Bytes(200), speech, speech), 10));
}

// Python's audioop codes 4 bits a sample with no frames, two codes a byte,
// the first in the high half: where the formats coincide the streams must.
TEST_F(Adpcm, FourBitsWithoutFramesIsPythonsAudioop) {
  // Skips the test where python3 is absent or has no such module, since there is then nothing to
  // compare with.
  if (std::system("python3 -c 'import audioop' 2>/dev/null") != 0) GTEST_SKIP() << "no audioop in python3";
  Samples speech = signals::speechLike(4000, 81), hiss = signals::noise(1000, 82);
  speech.insert(speech.end(), hiss.begin(), hiss.end());
  // The process id in the name keeps test runs going on side by side from sharing a file.
  std::string in = testing::TempDir() + "plovex-audioop-" + std::to_string(::getpid());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Python opens the file.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(speech.data()), 2 * speech.size());
  // The script prints the codes in hex, then the final predicted value and index. It uses single
  // quotes throughout because the shell command wraps it in double ones.
  std::string script = "import audioop, sys; d = open('" + in +
                       "', 'rb').read(); c, (v, i) = audioop.lin2adpcm(d, 2, None); "
                       "sys.stdout.write(c.hex() + ' %d %d' % (v, i))";
  FILE *p = popen(("python3 -c \"" + script + "\"").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  for (int ch; (ch = std::fgetc(p)) != EOF;) out += char(ch);
  pclose(p);
  std::remove(in.c_str());
  size_t space = out.find(' ');
  ASSERT_NE(space, std::string::npos) << out;
  Bytes expected;
  // Turns each pair of hex digits before the space into one byte; the two numbers after the space
  // are the coder's final state.
  for (size_t i = 0; i + 1 < space; i += 2) expected.push_back(uint8_t(std::stoi(out.substr(i, 2), nullptr, 16)));
  int predicted = 0, index = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + space, "%d %d", &predicted, &index), 2);

  // Two codes fill a byte, so the 5000 samples need exactly 2500 bytes and the whole buffer can be
  // compared.
  oop c = codec(Model(4, 0), 1, Bytes(speech.size() / 2), speech);
  ASSERT_TRUE(call("primitiveEncodeMono", c, int32_t(speech.size())));
  EXPECT_EQ(bytesOf(fetchPointer(c, Encoded)), expected);
  EXPECT_EQ(slot(c, Predicted), predicted);
  EXPECT_EQ(slot(c, Index), index);
}

}  // namespace
