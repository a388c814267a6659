// The mixing primitives against double-precision models of the sounds they
// mix, within two units (the two 15-bit truncations of the fixed-point
// path); the clamp, the envelope, loop points and the positions that must
// wrap back into their tables however far out a step takes them.
#include <cmath>
#include <random>

#include "tests/sound/soundfixture.h"

namespace {

constexpr double Bound = 2.0;

class MixingTest : public SoundFixture {
 protected:
  MixingTest() : SoundFixture("ZevezOreverudadOvavar") {}

  // A frame is two adjacent samples, left at 2 * i and right at 2 * i + 1, so stereo(4) holds
  // eight samples. The primitives' start argument counts frames from one.
  static oop stereo(size_t frames, int16_t value = 0) { return samples(Samples(2 * frames, value)); }
  // The field count is in frames, one field holding a left and right pair, so it is doubled to get
  // samples.
  static Samples stereoOf(oop buffer) { return samplesOf(buffer, 2 * (fieldCountOf(buffer))); }

  // A current sound with envelope (v, d, L) and remaining count.
  static oop current(size_t size, int32_t v, int32_t d, int32_t limit, int32_t count, std::map<int, int32_t> ints) {
    // insert keeps a key that is already there, so a caller that passes slot 3, 4, 5 or 7 in
    // `ints` overrides the matching parameter.
    ints.insert({{3, v}, {4, d}, {5, limit}, {7, count}});
    return object(size, ints);
  }
  // lv and rv are the left and right volumes with 15 fraction bits: 32768 passes a sample at full
  // level, 16384 halves it.
  bool mix(const char *function, oop sound, int32_t n, oop buffer, int32_t start, int32_t lv, int32_t rv) {
    return call(function, {sound, integer(n), buffer, integer(start), integer(lv), integer(rv)});
  }
  // The pan p is in thousandths: 0 puts everything on the left, 1000 everything on the right, and
  // 250 gives the right a quarter.
  bool pan(const char *function, oop sound, int32_t n, oop buffer, int32_t start, int32_t p) {
    return call(function, {sound, integer(n), buffer, integer(start), integer(p)});
  }
  // The seed is fixed and each test gets a fresh fixture, so a test sees the same tables on every
  // run, whatever ran before it.
  std::mt19937 rng{25};
  // The distribution works in int because the standard does not allow an 8-bit type and the bounds
  // are ints; the range must stay within 32767 or the cast would change values.
  Samples randomSamples(size_t n, int range = 32767) {
    std::uniform_int_distribution<int> d(-range, range);
    Samples s(n);
    for (int16_t &x : s) x = static_cast<int16_t>(d(rng));
    return s;
  }
};

// The sampled sound walks one sample a step: the simplest probe of the clamp.
oop sampledSound(oop samples, int32_t count, int32_t v) {
  // Slot 13 is the step with 16 fraction bits, so 65536 is one sample. The limit equals v and the
  // step d is 0, which holds the envelope still. `count` goes in separately from the samples, so a
  // test can make the two disagree.
  oop sound = SoundFixture::object(14, {{3, v}, {4, 0}, {5, v}, {7, 1000}, {10, count}, {11, 0}, {12, 1}, {13, 65536}});
  storePointer(sound, 8, samples);
  return sound;
}

TEST_F(MixingTest, EveryWriteIsClampedToTheSymmetricRange) {
  // -32767 plus -32768 is -65535 and stops at -32767. The case -32768 plus 0 shows the clamp
  // applies to the written sum even when silence is added, and the last case that an ordinary sum
  // passes through.
  struct Case {
    int16_t already, sample;
    int16_t expected;
  } cases[] = {{32767, 32767, 32767}, {-32767, -32768, -32767}, {30000, 30000, 32767}, {-30000, -30000, -32767},
               {-32768, 0, -32767},   {100, -200, -100}};
  for (const Case &c : cases) {
    oop buffer = stereo(1, c.already);
    // Envelope and both channel volumes are at 32768, so the sample reaches the sum unscaled and
    // both sides must agree.
    ASSERT_TRUE(mix("primitiveMixSampledSound", sampledSound(samples({c.sample}), 1, 32768), 1, buffer, 1, 32768, 32768));
    EXPECT_EQ(stereoOf(buffer), Samples(2, c.expected)) << c.already << " + " << c.sample;
  }
}

TEST_F(MixingTest, ARangeOutsideTheBufferFailsAndWritesNothing) {
  // The buffer has four frames, numbered 1 to 4. {4, 2} would need frames 2 to 5, {5, 1} and {1,
  // 5} also reach frame 5, and the others start before frame 1 or have a negative count.
  struct Case {
    int32_t n, start;
  } cases[] = {{1, 0}, {5, 1}, {1, 5}, {4, 2}, {-1, 1}, {2, -3}};
  for (const Case &c : cases) {
    oop buffer = stereo(4, 7);
    // Eight samples are more than any case asks for, so the buffer range alone is the reason to
    // fail.
    oop sound = sampledSound(samples(Samples(8, 1000)), 8, 32768);
    EXPECT_FALSE(mix("primitiveMixSampledSound", sound, c.n, buffer, c.start, 32768, 32768)) << c.n << "@" << c.start;
    EXPECT_FALSE(call("primitiveSampledSoundMix", {object(8, {{1, 0}}), integer(c.n), buffer, integer(c.start), integer(500)}));
    EXPECT_EQ(stereoOf(buffer), Samples(8, 7));
    // The sound's remaining count must stay put as well, or a failed call would still use up part
    // of the sound.
    EXPECT_EQ(intField(sound, 7), 1000);
  }
}

TEST_F(MixingTest, EnvelopeStepsToItsLimitAndStops) {
  // 950 + 100 overshoots 1000, so the volume lands on the limit and the step becomes 0. From 1000
  // by -300, two frames give 400 with the step kept; the third reaches 100 and clears it. With a
  // step of 0 the volume stays at 500 although the limit is 0.
  struct Case {
    int32_t v, d, limit, n;
    int32_t v_after, d_after;
  } cases[] = {{950, 100, 1000, 1, 1000, 0}, {950, 100, 1000, 5, 1000, 0}, {1000, -300, 100, 2, 400, -300},
               {1000, -300, 100, 9, 100, 0}, {500, 0, 0, 4, 500, 0}};
  for (const Case &c : cases) {
    // Silent samples leave only the envelope to check. There are sixteen because the envelope
    // stops stepping once the walk leaves the samples, and the longest case needs nine.
    oop sound = sampledSound(samples(Samples(16, 0)), 16, c.v);
    storePointer(sound, 4, smallIntFor(c.d));
    storePointer(sound, 5, smallIntFor(c.limit));
    ASSERT_TRUE(mix("primitiveMixSampledSound", sound, c.n, stereo(16), 1, 32768, 32768));
    EXPECT_EQ(intField(sound, 3), c.v_after) << c.v << " by " << c.d;
    EXPECT_EQ(intField(sound, 4), c.d_after) << c.v << " by " << c.d;
  }
}

TEST_F(MixingTest, FMFollowsADoubleModelAndWrapsItsIndexAnyDistance) {
  const int size = 64;
  Samples table = randomSamples(size);
  // The steps are one entry, three and a fraction, more than three laps of the 64 entries, and one
  // that moves backwards.
  for (int32_t increment : {32768, 3 * 32768 + 1234, 200 * 32768 + 7, -5 * 32768 - 99}) {
    int32_t v = 20000, lv = 30000, rv = 12000;
    // Table size, index and increment carry 15 fraction bits, so 5 * 32768 starts at table[5],
    // counted from zero.
    oop sound = current(17, v, 0, v, 500, {{9, size * 32768}, {10, 5 * 32768}, {11, increment}, {14, 0}, {15, 0}, {16, 0}});
    storePointer(sound, 8, samples(table));
    oop buffer = stereo(40);
    ASSERT_TRUE(mix("primitiveMixFMSound", sound, 40, buffer, 1, lv, rv)) << increment;
    Samples out = stereoOf(buffer);
    int64_t index = 5 * 32768;
    for (int i = 0; i < 40; i++) {
      double s = table[index >> 15] * (v / 32768.0);
      EXPECT_NEAR(out[2 * i], s * lv / 32768.0, Bound) << increment << " sample " << i;
      EXPECT_NEAR(out[2 * i + 1], s * rv / 32768.0, Bound) << increment << " sample " << i;
      // C++ % keeps the sign of the dividend, hence the added size and second %. With the last
      // increment the first step gives 163840 - 163939 = -99, which wraps to 2097053, in entry 63.
      index = ((index + increment) % (size * 32768) + size * 32768) % (size * 32768);
    }
    EXPECT_EQ(intField(sound, 10), index);
    EXPECT_EQ(intField(sound, 7), 460);
  }
}

TEST_F(MixingTest, ZeroOrInconsistentTableSizesFailBeforeMixing) {
  // After the FM cases of size 0 and a size beyond the eight samples, the third puts the index at
  // 8 * 32768, one past the last entry. The plucked cases are a limit of 32768, where a lap is 0
  // long and wrapping by laps could never end; an index of 0, before position one; and a limit
  // beyond the ring.
  struct Case {
    const char *function;
    std::map<int, int32_t> fields;
    int sampleSlot;
  } cases[] = {
      {"primitiveMixFMSound", {{9, 0}, {10, 0}, {11, 1}, {14, 0}, {15, 0}, {16, 0}}, 8},
      {"primitiveMixFMSound", {{9, 64 * 32768}, {10, 0}, {11, 1}, {14, 0}, {15, 0}, {16, 0}}, 8},  // table of 8
      {"primitiveMixFMSound", {{9, 8 * 32768}, {10, 8 * 32768}, {11, 1}, {14, 0}, {15, 0}, {16, 0}}, 8},
      {"primitiveMixPluckedSound", {{9, 32768}, {10, 1}, {11, 32768}}, 8},
      {"primitiveMixPluckedSound", {{9, 0}, {10, 1}, {11, 4 * 32768}}, 8},
      {"primitiveMixPluckedSound", {{9, 32768}, {10, 1}, {11, 20 * 32768}}, 8},
  };
  for (const Case &c : cases) {
    oop sound = current(17, 1000, 0, 1000, 100, c.fields);
    storePointer(sound, c.sampleSlot, samples(Samples(8, 500)));
    oop buffer = stereo(4);
    EXPECT_FALSE(mix(c.function, sound, 4, buffer, 1, 32768, 32768)) << c.function;
    EXPECT_EQ(stereoOf(buffer), Samples(8, 0));
  }
  for (const char *function : {"primitiveFMSoundMix", "primitiveWaveTableSoundMix"}) {
    // Slot 2, the table size, is 0 although slot 1 holds a real table of eight samples. One object
    // serves both primitives.
    oop sound = object(16, {{2, 0}, {4, 100}, {6, 1000}, {8, 1}, {9, 1}, {11, 0}, {14, 0}, {15, 1}});
    storePointer(sound, 1, samples(Samples(8, 500)));
    EXPECT_FALSE(pan(function, sound, 4, stereo(4), 1, 500)) << function;
  }
  // For this sound the ring size is in slot 5, and it is the 0 here.
  oop plucked = object(8, {{2, 100}, {5, 0}, {6, 1}});
  storePointer(plucked, 4, samples(Samples(8, 500)));
  EXPECT_FALSE(pan("primitivePluckedSoundMix", plucked, 4, stereo(4), 1, 500));
}

// Karplus-Strong in plain integers, positions one-based from index >> 15.
TEST_F(MixingTest, PluckedStringMatchesTheRingModelWithLongSteps) {
  const int ringSize = 20;
  for (int32_t increment : {32768, 32768 + 5000, 45 * 32768 + 3}) {
    Samples ring = randomSamples(ringSize), model = ring;
    // The index runs from 32768 up to but not including the limit, so a lap is limit - 32768:
    // positions 1 to 19 for this ring.
    int64_t limit = int64_t(ringSize) * 32768, index = 32768;
    oop sound = current(12, 32768, 0, 32768, 100, {{9, int32_t(index)}, {10, increment}, {11, int32_t(limit)}});
    storePointer(sound, 8, samples(ring));
    oop buffer = stereo(30);
    ASSERT_TRUE(mix("primitiveMixPluckedSound", sound, 30, buffer, 1, 32768, 0));
    Samples out = stereoOf(buffer);
    for (int i = 0; i < 30; i++) {
      int64_t next = index + increment;
      while (next >= limit) next = next + 32768 - limit;
      // `here` is a reference, so the average goes back into the ring and is read again on later
      // laps. The shift rounds down, making -3 into -2. For the longest step, index 32768 first
      // becomes 46 * 32768 + 3, loses two laps of 19, and ends at position 8.
      int16_t &here = model[(index >> 15) - 1];
      here = static_cast<int16_t>((here + model[(next >> 15) - 1]) >> 1);
      EXPECT_NEAR(out[2 * i], double(here), Bound) << increment << " sample " << i;
      EXPECT_EQ(out[2 * i + 1], 0);
      index = next;
    }
    // The ring must match exactly, without Bound, because any error in it would feed into every
    // later average.
    EXPECT_EQ(samplesOf(fetchPointer(sound, 8), ringSize), model);
    EXPECT_EQ(intField(sound, 9), index);
  }
}

TEST_F(MixingTest, SampledSoundStopsAtItsLastSampleButCountsAllN) {
  Samples s = randomSamples(10, 20000);
  oop sound = sampledSound(samples(s), 10, 32768);
  storePointer(sound, 13, smallIntFor(65536 + 32768));  // 1.5 a step
  oop buffer = stereo(12);
  ASSERT_TRUE(mix("primitiveMixSampledSound", sound, 12, buffer, 1, 32768, 16384));
  Samples out = stereoOf(buffer);
  // The positions are 1, 2.5, 4, 5.5, 7, 8.5 and 10, then 11.5 and beyond. The fraction is
  // dropped, not interpolated, so 2.5 reads sample 2; seven frames sound and five are silent.
  double position = 1;
  for (int i = 0; i < 12; i++, position += 1.5) {
    int p = static_cast<int>(position);
    double expected = p <= 10 ? s[p - 1] : 0;
    EXPECT_NEAR(out[2 * i], expected, Bound) << i;
    EXPECT_NEAR(out[2 * i + 1], expected / 2, Bound) << i;
  }
  // The five silent frames are counted too, so the remaining count falls by n and not by the
  // samples read.
  EXPECT_EQ(intField(sound, 7), 1000 - 12);
}

TEST_F(MixingTest, CompatibilityPanTouchesOnlyItsSide) {
  for (int32_t p : {0, 1000, 250}) {
    // Slot 3 is the step in thousandths, 1000 being one sample, and slot 6 the volume on the same
    // scale.
    oop sound = object(10, {{2, 8}, {3, 1000}, {5, 100}, {6, 1000}});
    storePointer(sound, 1, samples({1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}));
    // Filling with 11 shows both that the sound is added to what is there and that the side with
    // no share is left alone.
    oop buffer = stereo(8, 11);
    ASSERT_TRUE(pan("primitiveSampledSoundMix", sound, 8, buffer, 1, p));
    Samples out = stereoOf(buffer);
    for (int i = 0; i < 8; i++) {
      int s = 1000 * (i + 1);
      // With p = 250 and s = 1000 the left gains 750 and the right 250. The arithmetic is in whole
      // numbers, so the comparison is exact.
      EXPECT_EQ(out[2 * i], 11 + s * (1000 - p) / 1000) << p;
      EXPECT_EQ(out[2 * i + 1], 11 + p * s / 1000) << p;
    }
    EXPECT_EQ(intField(sound, 5), 92);
  }
}

TEST_F(MixingTest, CompatibilityWavetableWrapsIncrementsLongerThanTheTable) {
  const int size = 16;
  Samples table = randomSamples(size);
  // 17 is one lap plus one, 53 three laps plus five, and -35 two laps and three back.
  for (int32_t increment : {1, 17, 3 * size + 5, -(2 * size + 3)}) {
    oop sound = object(10, {{2, size}, {4, 100}, {6, 700}, {8, increment}, {9, 3}});
    storePointer(sound, 1, samples(table));
    oop buffer = stereo(20);
    ASSERT_TRUE(pan("primitiveWaveTableSoundMix", sound, 20, buffer, 1, 0)) << increment;
    Samples out = stereoOf(buffer);
    int64_t index = 3;
    for (int i = 0; i < 20; i++) {
      EXPECT_NEAR(out[2 * i], table[index - 1] * 0.7, 1.0) << increment << " sample " << i;
      // Positions count from one, so the wrap works on index - 1. From 3 by -35: 2 - 35 = -33,
      // whose remainder -1 becomes 15, giving position 16.
      index = ((index - 1 + increment) % size + size) % size + 1;
    }
    EXPECT_EQ(intField(sound, 9), index);
  }
}

// The compatibility FM walk with modulation: one-based table positions, the
// modulation in millionths, both positions wrapped into the table.
TEST_F(MixingTest, CompatibilityFMFollowsTheModulatedWalk) {
  const int size = 32;
  Samples table = randomSamples(size);
  // At -2500000 a table value of 20000 moves the index by -50000, many laps of the 32 entries in
  // one step.
  for (int32_t modulation : {0, 700000, -2500000}) {
    oop sound = object(16, {{2, size}, {4, 100}, {6, 800}, {8, 3}, {9, 1}, {11, modulation}, {14, 5}, {15, 2}});
    storePointer(sound, 1, samples(table));
    oop buffer = stereo(30);
    ASSERT_TRUE(pan("primitiveFMSoundMix", sound, 30, buffer, 1, 300));
    Samples out = stereoOf(buffer);
    int64_t index = 1, offset = 2;
    for (int i = 0; i < 30; i++) {
      double s = 800.0 * table[index - 1] / 1000;
      EXPECT_NEAR(out[2 * i + 1], s * 0.3, Bound) << modulation << " sample " << i;
      EXPECT_NEAR(out[2 * i], s * 0.7, Bound) << modulation << " sample " << i;
      // The table is read at the offset before it advances; swapping these steps would shift the
      // modulation by one sample. The product needs 64 bits, since 2500000 * 32767 does not fit in
      // 32. The division drops the fraction toward zero.
      int64_t t = 3 + index + int64_t(modulation) * table[offset - 1] / 1000000;
      index = ((t - 1) % size + size) % size + 1;
      // The offset steps by slot 14, here 5: 2, 7, 12 and so on to 32, then 5.
      offset = (offset + 5 - 1) % size + 1;
    }
    EXPECT_EQ(intField(sound, 9), index) << modulation;
    EXPECT_EQ(intField(sound, 15), offset) << modulation;
    EXPECT_EQ(intField(sound, 4), 70);
  }
}

TEST_F(MixingTest, CompatibilityPluckedAveragesAroundItsRing) {
  Samples ring = randomSamples(7), model = ring;
  oop sound = object(8, {{2, 50}, {5, 7}, {6, 4}});
  storePointer(sound, 4, samples(ring));
  oop buffer = stereo(20);
  ASSERT_TRUE(pan("primitivePluckedSoundMix", sound, 20, buffer, 1, 1000));
  Samples out = stereoOf(buffer);
  int index = 4;
  for (int i = 0; i < 20; i++) {
    // All seven positions take part: 7 is followed by 1. Twenty steps from 4 end at 3.
    int next = index % 7 + 1;
    // Division rounds toward zero, so -3 gives -1, where the shift in primitiveMixPluckedSound's
    // model gives -2.
    model[index - 1] = static_cast<int16_t>((model[index - 1] + model[next - 1]) / 2);
    EXPECT_EQ(out[2 * i + 1], model[index - 1]) << i;
    EXPECT_EQ(out[2 * i], 0) << i;
    index = next;
  }
  EXPECT_EQ(samplesOf(fetchPointer(sound, 4), 7), model);
  EXPECT_EQ(intField(sound, 6), index);
  EXPECT_EQ(intField(sound, 2), 30);
}

TEST_F(MixingTest, OldSampledWalksInThousandthsUnderTheEnvelope) {
  Samples s = randomSamples(12, 20000);
  // Slots 11 and 12 are the step and position in thousandths: 1.5 samples a step, starting at
  // sample 1.
  oop sound = current(13, 20000, 1000, 30000, 100, {{10, 12}, {11, 1500}, {12, 1000}});
  storePointer(sound, 8, samples(s));
  oop buffer = stereo(10);
  ASSERT_TRUE(mix("primitiveOldSampledSoundMix", sound, 10, buffer, 1, 32768, 8192));
  Samples out = stereoOf(buffer);
  double v = 20000;
  for (int i = 0; i < 10; i++) {
    // k goes 1, 2, 4, 5, 7, 8, 10, 11 and then 13, past the twelve samples, so frames 8 and 9 are
    // silent.
    int k = (1000 + 1500 * i) / 1000;
    double expected = k <= 12 ? s[k - 1] * v / 32768 : 0;
    EXPECT_NEAR(out[2 * i], expected, Bound) << i;
    EXPECT_NEAR(out[2 * i + 1], expected / 4, Bound) << i;
    v = std::min(30000.0, v + 1000);
  }
  // The walk left the samples after 8 steps: the envelope stepped 8 times.
  EXPECT_EQ(intField(sound, 3), 28000);
  // 28000 is short of the limit of 30000, so the step is not cleared.
  EXPECT_EQ(intField(sound, 4), 1000);
  EXPECT_EQ(intField(sound, 7), 90);
}

oop loopedSound(oop left, int32_t last, int32_t loopEnd, int32_t loopLength, int32_t index, int32_t increment,
                int32_t count, int32_t release) {
  // Loop length, index and increment carry 9 fraction bits, 512 being one sample, while slots 16
  // and 17 are whole positions. The sound is released once its count in slot 7 is no greater than
  // slot 8.
  oop sound = SoundFixture::object(21, {{3, 32768}, {4, 0}, {5, 32768}, {7, count}, {8, release}, {16, last},
                                        {17, loopEnd}, {18, loopLength}, {19, index}, {20, increment}});
  storePointer(sound, 10, left);
  storePointer(sound, 11, left);
  return sound;
}

TEST_F(MixingTest, LoopedSoundLoopsUntilReleaseThenEnds) {
  Samples s = {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000};
  // One sample a step, looping from position 6 back over 4 samples.
  oop sound = loopedSound(samples(s), 8, 6, 4 * 512, 0, 512, 1000, 0);
  oop buffer = stereo(12);
  ASSERT_TRUE(mix("primitiveMixLoopedSampledSound", sound, 12, buffer, 1, 32768, 32768));
  // The primitive answers the sound itself while it is still playing and 0 once it has ended.
  EXPECT_EQ(result, sound);
  Samples out = stereoOf(buffer);
  // The index moves before each read, so index 0 first reads position 1. After 6 comes 7, past the
  // loop end, and 7 - 4 = 3.
  int positions[] = {1, 2, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4};
  for (int i = 0; i < 12; i++) EXPECT_NEAR(out[2 * i], s[positions[i] - 1], Bound) << i;
  // Released (threshold not below the count): runs past the end and stops.
  oop released = loopedSound(samples(s), 8, 6, 4 * 512, 0, 512, 10, 10);
  ASSERT_TRUE(mix("primitiveMixLoopedSampledSound", released, 12, stereo(12), 1, 32768, 32768));
  EXPECT_EQ(result, smallIntFor(0));
  EXPECT_EQ(intField(released, 7), 0);
}

TEST_F(MixingTest, LoopedPositionBeforeTheFirstSampleEndsTheSound) {
  // Index 0 and no movement: position 0 has no sample to read.
  for (int32_t increment : {0, -512}) {
    // The samples are all 1234, so a stray read would show up in the buffer, which must stay
    // silent.
    oop sound = loopedSound(samples(Samples(8, 1234)), 8, 6, 0, 0, increment, 100, 0);
    oop buffer = stereo(4);
    ASSERT_TRUE(mix("primitiveMixLoopedSampledSound", sound, 4, buffer, 1, 32768, 32768));
    EXPECT_EQ(result, smallIntFor(0)) << increment;
    EXPECT_EQ(stereoOf(buffer), Samples(8, 0));
  }
}

TEST_F(MixingTest, ReverbFollowsTheTapModelWithDelaysLongerThanTheLine) {
  const int size = 10;
  Samples left = randomSamples(size, 10000), right = randomSamples(size, 10000);
  // The gains have 15 fraction bits: 0.5, 0.25 and -0.125. The negative one is stored as an
  // unsigned word and cast back to int32_t in the model.
  Words delays = {3, 27, 10}, gains = {16384, 8192, uint32_t(-4096)};
  oop reverb = object(14, {{9, 3}, {10, size}, {11, 4}});
  storePointer(reverb, 7, words(delays));
  storePointer(reverb, 8, words(gains));
  storePointer(reverb, 12, samples(left));
  storePointer(reverb, 13, samples(right));
  Samples input = randomSamples(2 * 25, 10000);
  oop buffer = samples(input);
  ASSERT_TRUE(call("primitiveApplyReverb", {reverb, buffer, integer(1), integer(25)}));
  Samples out = stereoOf(buffer);
  int index = 4;
  for (int i = 0; i < 25; i++) {
    double sumL = 0, sumR = 0;
    for (int t = 0; t < 3; t++) {
      // At index 4 a delay of 27 gives 3 - 27 = -24, which wraps to entry 6. A delay of 10 comes
      // back to the current entry, which is read before this frame overwrites it and so still
      // holds the value from a full lap ago.
      int j = ((index - 1 - int32_t(delays[t])) % size + size) % size;
      sumL += int32_t(gains[t]) / 32768.0 * left[j];
      sumR += int32_t(gains[t]) / 32768.0 * right[j];
    }
    double l = std::max(-32767.0, std::min(32767.0, input[2 * i] + sumL));
    double r = std::max(-32767.0, std::min(32767.0, input[2 * i + 1] + sumR));
    ASSERT_NEAR(out[2 * i], l, 1.0) << i;
    ASSERT_NEAR(out[2 * i + 1], r, 1.0) << i;
    // The line takes the clamped output, not the dry input, so echoes repeat. Storing the
    // primitive's own value rather than the model's keeps rounding differences from building up
    // over the 25 frames.
    left[index - 1] = out[2 * i];
    right[index - 1] = out[2 * i + 1];
    index = index % size + 1;
  }
  EXPECT_EQ(intField(reverb, 11), index);
  // A line of size 0 or an index outside it fails.
  storePointer(reverb, 10, smallIntFor(0));
  EXPECT_FALSE(call("primitiveApplyReverb", {reverb, buffer, integer(1), integer(1)}));
  // The size is made valid again so that the index, one past the line, is the only thing wrong.
  storePointer(reverb, 10, smallIntFor(size));
  storePointer(reverb, 11, smallIntFor(size + 1));
  EXPECT_FALSE(call("primitiveApplyReverb", {reverb, buffer, integer(1), integer(1)}));
}

TEST_F(MixingTest, BadOperandsFailWithNothingChanged) {
  oop buffer = stereo(4, 3);
  oop sound = sampledSound(samples(Samples(8, 1000)), 8, 32768);
  EXPECT_FALSE(call("primitiveMixSampledSound", {sound, nilOop, buffer, integer(1), integer(1), integer(1)}));
  EXPECT_FALSE(call("primitiveMixSampledSound", {sound, integer(1), integer(5), integer(1), integer(1), integer(1)}));
  EXPECT_FALSE(mix("primitiveMixSampledSound", integer(3), 1, buffer, 1, 1, 1));
  EXPECT_FALSE(mix("primitiveMixSampledSound", sampledSound(samples({1}), 4, 32768), 1, buffer, 1, 1, 1));  // count > samples
  // The sound is otherwise valid, so only the nil in slot 12 can make this call fail.
  storePointer(sound, 12, nilOop);
  EXPECT_FALSE(mix("primitiveMixSampledSound", sound, 1, buffer, 1, 1, 1));
  EXPECT_FALSE(pan("primitiveSampledSoundMix", object(8, {{2, 1}, {3, 1000}, {5, 1}, {6, 1000}}), 1, buffer, 1, 1001));
  EXPECT_EQ(stereoOf(buffer), Samples(8, 3));
}

}  // namespace
