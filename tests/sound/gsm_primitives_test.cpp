// The speech codec's primitives at their edges: frame counts limited by
// either buffer, skipped frames, the state's layout and bad operands.
#include "tests/sound/gsmfixture.h"
#include "tests/sound/signals.h"

namespace {

class GsmPrimitives : public GsmFixture {
 protected:
  // state count samples sampleIndex bytes byteIndex
  bool encodeCall(oop state, int32_t count, oop samples, int32_t sampleIndex, oop out, int32_t byteIndex) {
    return runNamed("primitiveGSMEncode",
                    {nilOop, state, integer(count), samples, integer(sampleIndex), out, integer(byteIndex)});
  }
  bool decodeCall(oop state, int32_t count, oop in, int32_t byteIndex, oop samples, int32_t sampleIndex) {
    return runNamed("primitiveGSMDecode",
                    {nilOop, state, integer(count), in, integer(byteIndex), samples, integer(sampleIndex)});
  }
  static void putWord(oop state, int at, int16_t v) {
    firstByteOf(state)[at] = uint8_t(v);
    firstByteOf(state)[at + 1] = uint8_t(uint16_t(v) >> 8);
  }
};

TEST_F(GsmPrimitives, NewStateIsZeroButTheLastLag) {
  Bytes state = bytesOf(newState());
  ASSERT_EQ(state.size(), 652u);
  EXPECT_EQ(state[624] | state[625] << 8, 40);
  state[624] = 0;
  EXPECT_EQ(std::count(state.begin(), state.end(), 0), 652);
}

TEST_F(GsmPrimitives, OnlyWholeFramesAreProcessed) {
  oop state = newState();
  // 159 samples from the index on: no frame.
  ASSERT_TRUE(encodeCall(state, 1, sampleBuffer(Samples(160)), 2, bytes(Bytes(33)), 1));
  EXPECT_EQ(pointOf(result), std::make_pair(0, 0));
  // Room for two frames of output although five are asked for.
  Bytes frames = encode(signals::speechLike(160 * 3, 4));
  frames.resize(66);
  ASSERT_TRUE(decodeCall(newState(), 5, bytes(frames), 1, sampleBuffer(Samples(320)), 1));
  EXPECT_EQ(pointOf(result), std::make_pair(66, 320));
  // A sample index part-way into the buffer leaves room for one frame.
  ASSERT_TRUE(encodeCall(newState(), 3, sampleBuffer(Samples(400)), 161, bytes(Bytes(99)), 1));
  EXPECT_EQ(pointOf(result), std::make_pair(160, 33));
}

TEST_F(GsmPrimitives, AFrameWithoutTheSignatureIsSkippedButCounted) {
  Samples marked(320, 1234);
  oop out = sampleBuffer(marked);
  Bytes frames = encode(signals::speechLike(160 * 2, 8));
  frames[0] = 0x00;  // first frame loses its signature
  ASSERT_TRUE(decodeCall(newState(), 2, bytes(frames), 1, out, 1));
  EXPECT_EQ(pointOf(result), std::make_pair(66, 320));
  Samples decoded = samplesOf(out);
  EXPECT_TRUE(std::all_of(decoded.begin(), decoded.begin() + 160, [](int16_t s) { return s == 1234; }));
  EXPECT_FALSE(std::all_of(decoded.begin() + 160, decoded.end(), [](int16_t s) { return s == 1234; }));
  // All zero bytes: skipped, answered as consumed.
  ASSERT_TRUE(decodeCall(newState(), 1, bytes(Bytes(33)), 1, sampleBuffer(Samples(160)), 1));
  EXPECT_EQ(pointOf(result), std::make_pair(33, 160));
}

TEST_F(GsmPrimitives, SilenceDecodesToNearSilence) {
  Samples decoded = decode(encode(Samples(160 * 10)));
  for (int16_t s : decoded) EXPECT_LE(std::abs(s), 16);
}

// Every operand comes from the image; a wrong one fails the call and leaves
// the state and both buffers as they were.
TEST_F(GsmPrimitives, BadOperandsFailAndChangeNothing) {
  Samples speech = signals::speechLike(320, 3);
  struct Case {
    const char *name;
    int32_t count, sampleIndex, byteIndex;
    int stateSize;
    int16_t j, nrp;
    bool wordsForBytes;
  };
  const Case cases[] = {
      {"sample index 0", 2, 0, 1, 652, 0, 40, false},
      {"byte index 0", 2, 1, 0, 652, 0, 40, false},
      {"negative sample index", 2, -159, 1, 652, 0, 40, false},
      {"negative count", -1, 1, 1, 652, 0, 40, false},
      {"sample index past the end", 1, 400, 1, 652, 0, 40, false},
      {"byte index past the end", 1, 1, 100, 652, 0, 40, false},
      {"short state", 2, 1, 1, 651, 0, 40, false},
      {"long state", 2, 1, 1, 653, 0, 40, false},
      {"ratio row out of range", 2, 1, 1, 652, 2, 40, false},
      {"negative ratio row", 2, 1, 1, 652, -1, 40, false},
      {"last lag too short", 2, 1, 1, 652, 0, 39, false},
      {"last lag too long", 2, 1, 1, 652, 0, 121, false},
      {"word object for bytes", 2, 1, 1, 652, 0, 40, true},
  };
  for (const Case &c : cases) {
    for (bool encoding : {true, false}) {
      Bytes stateBytes(c.stateSize);
      oop state = bytes(stateBytes);
      if (c.stateSize > 625) {
        putWord(state, 620, c.j);
        putWord(state, 624, c.nrp);
      }
      Bytes stateBefore = bytesOf(state);
      oop samples = sampleBuffer(speech), frames = c.wordsForBytes ? sampleBuffer(Samples(66)) : bytes(Bytes(66, 0xD5));
      Samples samplesBefore = samplesOf(samples);
      Bytes framesBefore = bytesOf(frames);
      bool ok = encoding ? encodeCall(state, c.count, samples, c.sampleIndex, frames, c.byteIndex)
                         : decodeCall(state, c.count, frames, c.byteIndex, samples, c.sampleIndex);
      EXPECT_FALSE(ok) << c.name << (encoding ? " encoding" : " decoding");
      EXPECT_EQ(bytesOf(state), stateBefore) << c.name;
      EXPECT_EQ(samplesOf(samples), samplesBefore) << c.name;
      if (!c.wordsForBytes) {
        EXPECT_EQ(bytesOf(frames), framesBefore) << c.name;
      }
    }
  }
  // The kinds: a string is bytes, an array is not.
  EXPECT_FALSE(encodeCall(arrayOf({}), 1, sampleBuffer(speech), 1, bytes(Bytes(66)), 1));
  EXPECT_FALSE(encodeCall(newState(), 1, bytes(Bytes(640)), 1, bytes(Bytes(66)), 1));
  EXPECT_FALSE(runNamed("primitiveGSMEncode", {nilOop, newState(), integer(1)}));
  EXPECT_FALSE(runNamed("primitiveGSMNewState", {nilOop, integer(1)}));
}

// The state's words are little-endian at fixed offsets: a state written by
// one call and read by the next carries the 32-bit filter memory whole.
TEST_F(GsmPrimitives, StateCarriesTheFilterMemoryAcrossCalls) {
  Samples loud = signals::speechLike(160 * 4, 12, 60000);
  Bytes whole = encode(loud);
  Bytes split = encode(loud, 1);
  EXPECT_EQ(split, whole);
  oop state = newState(), samples = sampleBuffer(loud), out = bytes(Bytes(33));
  ASSERT_TRUE(encodeCall(state, 1, samples, 1, out, 1));
  Bytes after = bytesOf(state);
  // The offset filter's 32-bit memory is not small for loud input.
  int32_t lz2 = int32_t(uint32_t(after[564]) | uint32_t(after[565]) << 8 | uint32_t(after[566]) << 16 |
                        uint32_t(after[567]) << 24);
  EXPECT_GT(std::abs(lz2), 1 << 16);
}

}  // namespace
