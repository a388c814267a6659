// The formant synthesiser: one call of 2n samples equal to two of n, the
// cascade and gain rules, every frame (random, extreme, NaN) giving a call
// that ends with its state in range, and vowels whose spectra peak at the
// formants their frames name (a DFT at the pitch harmonics).
#include <cmath>
#include <random>

#include "tests/sound/soundfixture.h"

namespace {

constexpr int Rate = 16000;

struct Voice {
  float pitch = 100;
  int32_t cascade = 5, samplesPerFrame = 160, rate = Rate, periodCount = 0, sampleCount = 0;
};

// A vowel frame: cascade formants only, every noise source and parallel
// amplitude far below hearing.
Floats vowelFrame(float f1, float f2, float f3) {
  Floats f(52, -200.0f);
  f[0] = 100;
  f[1] = f[2] = f[3] = f[4] = 0;
  f[5] = 50;
  f[6] = 0.5f;
  f[7] = 0.01f;
  f[8] = 0.25f;
  const float formants[][2] = {{f1, 90}, {0, 0}, {f2, 110}, {f3, 170}, {3300, 250}, {3750, 200}, {4900, 1000}};
  for (int i = 0; i < 7; i++) {
    f[12 + 2 * i] = formants[i][0];
    f[13 + 2 * i] = formants[i][1];
  }
  f[26] = f[28] = 270;  // nasal pole and zero cancel
  f[27] = f[29] = 100;
  f[30] = f[32] = 1500;  // so do the second pole and zero
  f[31] = f[33] = 200;
  for (int i = 40; i <= 44; i++) f[i] = 200;
  f[51] = 60;
  return f;
}

class KlattTest : public SoundFixture {
 protected:
  KlattTest() : SoundFixture("Klatt") {}

  static oop synthesizer(const Voice &v) {
    oop s = object(22, {{3, 1}, {4, 1}, {5, 0}, {6, 0}, {16, v.periodCount}, {17, v.sampleCount}, {18, 1234},
                        {19, v.cascade}, {20, v.samplesPerFrame}, {21, v.rate}});
    storePointer(s, 0, floats(Floats(120, 0.0f)));
    storePointer(s, 2, floatObject(v.pitch));
    for (int i = 7; i <= 15; i++) storePointer(s, i, floatObject(0.0));
    return s;
  }
  bool synthesize(oop synth, const Floats &frame, oop buffer, int32_t start) {
    return call("primitiveSynthesizeFrameIntoStartingAt", {synth, floats(frame), buffer, integer(start)});
  }
  // n samples from `frames` calls of one synthesizer.
  Samples render(const Voice &v, const Floats &frame, int frames) {
    oop synth = synthesizer(v);
    size_t n = size_t(frames) * v.samplesPerFrame;
    oop buffer = samples(Samples(n, 0));
    for (int i = 0; i < frames; i++) EXPECT_TRUE(synthesize(synth, frame, buffer, 1 + i * v.samplesPerFrame));
    return samplesOf(buffer, n);
  }
};

TEST_F(KlattTest, OneLongCallEqualsTwoShortOnes) {
  Floats frame = vowelFrame(700, 1220, 2600);
  frame[1] = 5;  // flutter and jitter draw on the counters and the seed
  frame[2] = 0.1f;
  Voice longer, shorter;
  longer.samplesPerFrame = 320;
  Samples whole = render(longer, frame, 3), halves = render(shorter, frame, 6);
  EXPECT_EQ(whole, halves);
  int peak = 0;
  for (int16_t s : whole) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 100);
}

TEST_F(KlattTest, HighCascadeCountsAtLowRatesActAsSix) {
  Floats frame = vowelFrame(500, 1500, 2500);
  Voice six, eight;
  six.rate = eight.rate = 11025;
  six.cascade = 6;
  eight.cascade = 8;
  EXPECT_EQ(render(six, frame, 4), render(eight, frame, 4));
  oop synth = synthesizer(eight);
  ASSERT_TRUE(synthesize(synth, frame, samples(Samples(160)), 1));
  EXPECT_EQ(intField(synth, 19), 8);
}

TEST_F(KlattTest, AGainOfThreeOrLessMeansFiftySeven) {
  Floats quiet = vowelFrame(500, 1500, 2500), low = quiet;
  low[51] = 2;
  EXPECT_EQ(render(Voice{}, quiet, 3), render(Voice{}, low, 3));
}

TEST_F(KlattTest, PeriodCounterWrapsAt65535) {
  Voice v;
  v.periodCount = 65534;
  v.samplesPerFrame = 1;
  oop synth = synthesizer(v);
  ASSERT_TRUE(synthesize(synth, vowelFrame(500, 1500, 2500), samples(Samples(2)), 1));
  EXPECT_EQ(intField(synth, 16), 0);
}

TEST_F(KlattTest, TheSampleCounterWrapsInsteadOfFailingTheWriteBack) {
  Voice v;
  v.sampleCount = (1 << 30) - 10;
  oop synth = synthesizer(v);
  ASSERT_TRUE(synthesize(synth, vowelFrame(500, 1500, 2500), samples(Samples(160)), 1));
  EXPECT_LT(intField(synth, 17), 160);
}

// Pitches whose period is far longer or shorter than the representable, a
// pulse skew the root search cannot bracket, open quotients of 0 and 1:
// each call ends and leaves a period of 1 .. 65535 samples.
TEST_F(KlattTest, ExtremeFramesEndWithAPeriodInRange) {
  struct Case {
    int index;
    float value;
  } cases[] = {{0, 1e-6f},   {0, 1e9f},    {0, INFINITY}, {0, NAN},     {8, -3.0f},    {8, -1.5f}, {8, NAN},
               {8, 1e30f},   {6, 0.0f},    {6, 1.0f},     {6, 7.0f},    {6, NAN},      {7, 0.0f},  {7, -1.0f},
               {7, NAN},     {2, 1e30f},   {1, NAN},      {4, 1e10f},   {5, NAN},      {51, NAN},  {12, NAN},
               {13, -1e6f},  {28, 0.0f},   {29, 0.0f}};
  for (const Case &c : cases) {
    Floats frame = vowelFrame(500, 1500, 2500);
    frame[c.index] = c.value;
    oop synth = synthesizer(Voice{});
    oop buffer = samples(Samples(160 * 3));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(synthesize(synth, frame, buffer, 1 + 160 * i)) << c.index << "=" << c.value;
    EXPECT_GE(intField(synth, 3), 1) << c.index << "=" << c.value;
    EXPECT_LE(intField(synth, 3), 65535) << c.index << "=" << c.value;
  }
}

TEST_F(KlattTest, RandomAndNaNFramesEnd) {
  std::mt19937 rng(86);
  std::uniform_real_distribution<float> wide(-1e4f, 1e4f), unit(0.0f, 1.0f);
  const float specials[] = {NAN, INFINITY, -INFINITY, 0.0f, 1e38f, -1e38f};
  oop synth = synthesizer(Voice{});
  for (int trial = 0; trial < 150; trial++) {
    Floats frame(52);
    for (float &f : frame) f = unit(rng) < 0.1f ? specials[rng() % 6] : (unit(rng) < 0.5f ? wide(rng) : unit(rng));
    if (trial % 3 == 0) synth = synthesizer(Voice{});
    ASSERT_TRUE(synthesize(synth, frame, samples(Samples(160)), 1)) << trial;
    EXPECT_GE(intField(synth, 3), 0);
    EXPECT_LE(intField(synth, 3), 65535);
    reclaim();
  }
}

// Voiced frames after unvoiced or NaN ones still sound: neither the glottal
// source nor the filter memories are left unbounded or NaN.
TEST_F(KlattTest, VoicingRecoversAfterUnvoicedAndNaNFrames) {
  Floats vowel = vowelFrame(700, 1220, 2600), unvoiced = vowel, broken = vowel;
  unvoiced[0] = 0;
  unvoiced[10] = 60;  // frication
  broken[12] = NAN;
  for (const Floats &before : {unvoiced, broken}) {
    oop synth = synthesizer(Voice{});
    oop buffer = samples(Samples(160 * 60));
    for (int i = 0; i < 60; i++) ASSERT_TRUE(synthesize(synth, i < 10 ? vowel : i < 30 ? before : vowel, buffer, 1 + 160 * i));
    Samples out = samplesOf(buffer, 160 * 60);
    int peak = 0;
    for (size_t i = 160 * 50; i < out.size(); i++) peak = std::max(peak, std::abs(int(out[i])));
    EXPECT_GT(peak, 300);
    EXPECT_LT(peak, 32767);
  }
}

TEST_F(KlattTest, BadOperandsFailWithNothingWritten) {
  Floats frame = vowelFrame(500, 1500, 2500);
  oop buffer = samples(Samples(160, 9));
  EXPECT_FALSE(call("primitiveSynthesizeFrameIntoStartingAt", {object(21, {}), floats(frame), buffer, integer(1)}));
  oop synth = synthesizer(Voice{});
  EXPECT_FALSE(synthesize(synth, Floats(51, 0), buffer, 1));
  EXPECT_FALSE(synthesize(synth, frame, buffer, 0));
  EXPECT_FALSE(call("primitiveSynthesizeFrameIntoStartingAt", {synth, floats(frame), buffer, nilOop}));
  EXPECT_FALSE(synthesize(synth, frame, buffer, 2));
  EXPECT_FALSE(call("primitiveSynthesizeFrameIntoStartingAt", {synth, floats(frame), integer(3), integer(1)}));
  storePointer(synth, 0, floats(Floats(119)));
  EXPECT_FALSE(synthesize(synth, frame, buffer, 1));
  synth = synthesizer(Voice{});
  storePointer(synth, 3, floatObject(1.0));
  EXPECT_FALSE(synthesize(synth, frame, buffer, 1));
  synth = synthesizer(Voice{});
  storePointer(synth, 9, smallIntFor(1));
  EXPECT_FALSE(synthesize(synth, frame, buffer, 1));
  synth = synthesizer(Voice{});
  storePointer(synth, 21, smallIntFor(0));
  EXPECT_FALSE(synthesize(synth, frame, buffer, 1));
  EXPECT_EQ(samplesOf(buffer, 160), Samples(160, 9));
}

// Magnitude at frequency f over the samples.
double magnitudeAt(const Samples &s, double f) {
  double re = 0, im = 0;
  for (size_t n = 0; n < s.size(); n++) {
    double w = 2 * M_PI * f * n / Rate;
    re += s[n] * std::cos(w);
    im -= s[n] * std::sin(w);
  }
  return std::hypot(re, im);
}

// The strongest pitch harmonic in [lo, hi] Hz.
double strongestHarmonic(const Samples &s, double lo, double hi) {
  double best = 0, at = 0;
  for (double f = 100; f <= hi; f += 100)
    if (f >= lo && magnitudeAt(s, f) > best) {
      best = magnitudeAt(s, f);
      at = f;
    }
  return at;
}

TEST_F(KlattTest, VowelSpectraPeakAtTheirFormants) {
  struct Vowel {
    const char *name;
    float f1, f2, f3;
  } vowels[] = {{"a", 700, 1220, 2600}, {"i", 300, 2300, 3000}, {"u", 300, 870, 2240}, {"e", 530, 1840, 2480}};
  for (const Vowel &v : vowels) {
    Samples out = render(Voice{}, vowelFrame(v.f1, v.f2, v.f3), 40);
    Samples tail(out.end() - 3200, out.end());  // 20 whole periods, settled
    int peak = 0;
    for (int16_t s : tail) peak = std::max(peak, std::abs(int(s)));
    ASSERT_LT(peak, 32767) << v.name << " clipped";
    ASSERT_GT(peak, 300) << v.name;
    double split = (v.f1 + v.f2) / 2;
    EXPECT_NEAR(strongestHarmonic(tail, 200, split), v.f1, 100) << v.name;
    EXPECT_NEAR(strongestHarmonic(tail, split, (v.f2 + v.f3) / 2), v.f2, 100) << v.name;
  }
}

}  // namespace
