// The FFT module: transforms against numpy.fft within float32 rounding for
// sizes 2 to 2^16, a forward transform undone by the inverse, and the FFT
// objects it must refuse with the data as they were.
#include <cmath>
#include <random>
#include <utility>

#include "tests/numerics/numericsfixture.h"

namespace {

// An FFT object as the image builds one: nu, n, the quarter-wave sine
// table, the bit-reversal swaps and the data.
struct FftParts {
  // In objects from ofSize, n is 2 to the nu. The refusal cases set one without the other to break
  // that.
  int32_t nu, n;
  // Holds sin(2 pi k / n) for k from 0 to n/4 inclusive, so n/4 + 1 entries. For n = 8 that is 0,
  // 0.7071 and 1.
  Floats sine;
  // Flat list of index pairs counting from 1, two entries to a swap. For n = 8 it is 2, 5, 4, 7.
  std::vector<uint32_t> swaps;
  Floats real, imag;

  // Builds consistent parts with zeroed data, which a test then fills in or spoils. nu = 0 gives
  // one point, a one-entry sine table and no swaps.
  static FftParts ofSize(int32_t nu) {
    FftParts p{nu, int32_t(1) << nu, {}, {}, {}, {}};
    // The upper end is inclusive because cosines are read backwards from the last entry, sin(pi/2)
    // = 1. Each sine is computed in double and then rounded once to float.
    for (int32_t k = 0; k <= p.n / 4; k++) p.sine.push_back(static_cast<float>(std::sin(2 * M_PI * k / p.n)));
    for (int32_t i = 0; i < p.n; i++) {
      int32_t r = 0;
      // Bit b of i moves to bit nu - 1 - b. With nu = 3, i = 3 (011) gives r = 6 (110).
      for (int32_t b = 0; b < nu; b++) r |= ((i >> b) & 1) << (nu - 1 - b);
      // The test i < r records each pair once; recording it from both ends would swap the two
      // elements back. Indices that are their own reversal need no entry.
      if (i < r) p.swaps.insert(p.swaps.end(), {uint32_t(i + 1), uint32_t(r + 1)});
    }
    p.real.assign(p.n, 0.0f);
    p.imag.assign(p.n, 0.0f);
    return p;
  }
};

class FftTest : public NumericsFixture {
 protected:
  FftTest() : NumericsFixture("DUVAzodur") {}

  // Makes a word object with the values' raw 32-bit contents. The copy is skipped when empty
  // because data() may then be null.
  static oop words(const std::vector<uint32_t> &values) {
    oop w = allocate(splObj(ClassBitmap), static_cast<uint32_t>(values.size()));
    if (!values.empty()) std::memcpy(firstByteOf(w), values.data(), 4 * values.size());
    return w;
  }
  // Lays out the fields in the order the primitives read them: nu, n, sine, swaps, real,
  // imaginary. The object is held across five further allocations, which relies on the room and
  // the postponed young collections arranged in SetUp. Fields beyond the sixth are not filled in
  // here.
  static oop fftObject(const FftParts &p, uint32_t extraFields = 0) {
    oop fft = allocate(splObj(ClassArray), 6 + extraFields);
    storePointer(fft, 0, smallIntFor(p.nu));
    storePointer(fft, 1, smallIntFor(p.n));
    storePointer(fft, 2, floatArray(p.sine));
    storePointer(fft, 3, words(p.swaps));
    storePointer(fft, 4, floatArray(p.real));
    storePointer(fft, 5, floatArray(p.imag));
    return fft;
  }
  // Reads back a float field after a primitive ran; the tests use index 4 for the real part and 5
  // for the imaginary part.
  static Floats field(oop fft, uint32_t index) { return floatsOf(fetchPointer(fft, index)); }
  // Returns false when the primitive fails, so callers can assert either outcome. A success that
  // answers something other than the receiver is recorded as a test failure but still returns
  // true.
  bool transform(oop fft, bool forward) {
    if (!runNamed("primitiveFFTTransformData", {fft, forward ? trueOop : falseOop})) return false;
    EXPECT_EQ(result, fft) << "answers the receiver";
    return true;
  }
};

// The error's norm over the reference's norm, as a multiple of float32's
// unit roundoff times the number of levels.
double relativeError(const Floats &re, const Floats &im, const std::vector<double> &refRe,
                     const std::vector<double> &refIm) {
  // The value returned is the plain ratio of the two norms; the roundoff and the number of levels
  // come in through the caller's bound. An all-zero reference would divide by zero, and the
  // resulting NaN or infinity fails the caller's less-than check.
  double error = 0, norm = 0;
  for (size_t i = 0; i < re.size(); i++) {
    error += std::pow(re[i] - refRe[i], 2) + std::pow(im[i] - refIm[i], 2);
    norm += refRe[i] * refRe[i] + refIm[i] * refIm[i];
  }
  return std::sqrt(error / norm);
}

TEST_F(FftTest, TransformsAgreeWithNumpy) {
  CaseReader in(PLOVEX_FFT_CASES);
  ASSERT_TRUE(in.ok()) << PLOVEX_FFT_CASES;
  uint32_t count = in.next<uint32_t>();
  ASSERT_EQ(count, 16u);
  for (uint32_t c = 0; c < count; c++) {
    // Each case in the file is nu, the real and imaginary input as floats, then four double
    // arrays: forward real, forward imaginary, inverse real, inverse imaginary. The reads must
    // keep this order.
    FftParts p = FftParts::ofSize(static_cast<int32_t>(in.next<uint32_t>()));
    Floats re = in.many<float>(p.n), im = in.many<float>(p.n);
    std::vector<double> ref[4];
    for (auto &r : ref) r = in.many<double>(p.n);
    ASSERT_TRUE(in.ok());
    // Allows two float32 unit roundoffs per level. For nu = 10 the bound is 20 / 2^24, about
    // 1.2e-6.
    const double bound = 2.0 * p.nu * std::ldexp(1.0, -24);
    // The transform overwrites its data, so each direction gets a fresh object built from the
    // unchanged input.
    for (bool forward : {true, false}) {
      p.real = re;
      p.imag = im;
      oop fft = fftObject(p);
      ASSERT_TRUE(transform(fft, forward)) << p.n;
      const std::vector<double> &refRe = ref[forward ? 0 : 2], &refIm = ref[forward ? 1 : 3];
      EXPECT_LT(relativeError(field(fft, 4), field(fft, 5), refRe, refIm), bound)
          << (forward ? "forward " : "inverse ") << p.n;
    }
    p.real = re;
    p.imag = im;
    // Both transforms run on this one object, so the inverse starts from the forward pass's
    // rounded output. Two passes of error are why the bound is doubled below.
    oop fft = fftObject(p);
    ASSERT_TRUE(transform(fft, true));
    ASSERT_TRUE(transform(fft, false));
    std::vector<double> input[2] = {std::vector<double>(re.begin(), re.end()), std::vector<double>(im.begin(), im.end())};
    EXPECT_LT(relativeError(field(fft, 4), field(fft, 5), input[0], input[1]), 2 * bound) << "round trip " << p.n;
    // No object of this case is used after this point, so a collection may move or free them all.
    reclaim();
  }
}

// The transform exactly as defined: level by level, angle by angle, block
// by block, in float, on data that may share one object.
void modelTransform(const FftParts &p, float *real, float *imag, bool forward) {
  // When real and imag are the same array, each pair is swapped twice in a row and the permutation
  // cancels out. The model must keep the two swaps interleaved like this to give the defined
  // result for shared data.
  for (size_t i = 0; i + 1 < p.swaps.size(); i += 2) {
    std::swap(real[p.swaps[i] - 1], real[p.swaps[i + 1] - 1]);
    std::swap(imag[p.swaps[i] - 1], imag[p.swaps[i + 1] - 1]);
  }
  // Zero for n = 1 and n = 2, where the table has no usable quarter wave. The guards below then
  // leave the angle at sine 0 and cosine 1, the one angle those sizes need.
  int32_t quarter = p.n / 4;
  for (int32_t level = 1; level <= p.nu; level++) {
    // Blocks of span elements are built from two halves, and step converts an index within a block
    // to a position in the full circle of n. For n = 8 the levels have span 2, 4, 8 and step 4, 2,
    // 1.
    int32_t span = 1 << level, half = span / 2, step = p.n / span;
    for (int32_t j = 0; j < half; j++) {
      int32_t t = step * j;
      float s = 0.0f, c = 1.0f;
      // In the first quarter the cosine is the sine table read from its far end: t = 0 gives
      // sine[quarter], which is 1.
      if (quarter > 0 && t < quarter) s = p.sine[t], c = p.sine[quarter - t];
      // In the second quarter the sine mirrors and the cosine is negated. For n = 8 and t = 3 both
      // use sine[1], giving s = 0.7071 and c = -0.7071. At t = quarter the cosine becomes -0.0, a
      // sign that a bit-for-bit comparison can see.
      if (quarter > 0 && t >= quarter) s = p.sine[p.n / 2 - t], c = -p.sine[t - quarter];
      // Forward multiplies by c + i s and inverse by c - i s. Negating also turns a sine of 0.0
      // into -0.0, which matters for signed zeros in the data.
      if (!forward) s = -s;
      for (int32_t q = j + half; q < p.n; q += span) {
        int32_t a = q - half;
        // Both products are taken before any store, since the stores below overwrite real[q] and
        // imag[q]. With a shared array the order of the four stores also decides the result: the
        // last one adds ti to a value that already includes tr.
        float tr = c * real[q] - s * imag[q], ti = s * real[q] + c * imag[q];
        real[q] = real[a] - tr;
        imag[q] = imag[a] - ti;
        real[a] = real[a] + tr;
        imag[a] = imag[a] + ti;
      }
    }
  }
  // The inverse alone divides by n, and one point is left unscaled. The factor is a power of two
  // and so exact; a shared array is multiplied by it twice.
  if (!forward && p.n >= 2)
    for (int32_t i = 0; i < p.n; i++) real[i] *= 1.0f / p.n, imag[i] *= 1.0f / p.n;
}

// However the module orders its loops, every value is the defined one bit
// for bit, with infinities, NaNs, signed zeros and denormals among the data.
TEST_F(FftTest, ResultsAreTheDefinedOnesBitForBit) {
  // A fixed seed gives the same data on each run, so a failure can be repeated.
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  // A NaN or an infinity spreads to every output, so only every fourth size
  // has them; the others have signed zeros and denormals.
  const float specials[] = {0.0f, -0.0f, 1e-42f, -1e-40f, INFINITY, -INFINITY, NAN};
  for (int32_t nu = 0; nu <= 15; nu++) {
    FftParts p = FftParts::ofSize(nu);
    // The first four specials are zeros and denormals. Sizes with nu of 3, 7, 11 and 15 draw from
    // all seven, which adds the infinities and NaN.
    uint32_t kinds = nu % 4 == 3 ? 7 : 4;
    for (int32_t i = 0; i < p.n; i++) {
      // About one element in eight is a special value; the rest lie between -1 and 1.
      p.real[i] = rng() % 8 ? unit(rng) : specials[rng() % kinds];
      p.imag[i] = rng() % 8 ? unit(rng) : specials[rng() % kinds];
    }
    for (bool forward : {true, false}) {
      oop fft = fftObject(p);
      ASSERT_TRUE(transform(fft, forward));
      // The model works on copies, so p keeps the original input for the second direction.
      Floats re = p.real, im = p.imag;
      modelTransform(p, re.data(), im.data(), forward);
      std::string what = (forward ? "forward " : "inverse ") + std::to_string(p.n);
      expectSameFloats(field(fft, 4), re, what + " real");
      expectSameFloats(field(fft, 5), im, what + " imaginary");

      // One object for both parts: the same walk over the one array.
      storePointer(fft, 5, fetchPointer(fft, 4));
      // The shared run starts from the output of the transform just made. It is copied out before
      // the next call so that model and module begin with the same values.
      Floats shared = field(fft, 4);
      ASSERT_TRUE(transform(fft, forward));
      modelTransform(p, shared.data(), shared.data(), forward);
      expectSameFloats(field(fft, 4), shared, what + " sharing one object");
    }
    reclaim();
  }
}

TEST_F(FftTest, SmallSizesAreExact) {
  FftParts one = FftParts::ofSize(0);
  one.real = {3.0f};
  one.imag = {-2.0f};
  oop fft = fftObject(one);
  ASSERT_TRUE(transform(fft, false));
  EXPECT_EQ(field(fft, 4), Floats{3.0f}) << "one point: no level and no scaling";
  EXPECT_EQ(field(fft, 5), Floats{-2.0f});

  FftParts two = FftParts::ofSize(1);
  two.real = {3.0f, 1.0f};
  two.imag = {0.5f, -0.5f};
  fft = fftObject(two);
  ASSERT_TRUE(transform(fft, true));
  EXPECT_EQ(field(fft, 4), (Floats{4.0f, 2.0f})) << "two points: sum and difference";
  EXPECT_EQ(field(fft, 5), (Floats{0.0f, 1.0f}));
  // Continues from the forward result: (4 + 2) / 2 = 3 and (4 - 2) / 2 = 1, which shows the
  // inverse halving for two points.
  ASSERT_TRUE(transform(fft, false));
  EXPECT_EQ(field(fft, 4), two.real);
  EXPECT_EQ(field(fft, 5), two.imag);

  FftParts four = FftParts::ofSize(2);
  four.real = {1, 0, 0, 0};
  fft = fftObject(four);
  ASSERT_TRUE(transform(fft, true));
  EXPECT_EQ(field(fft, 4), (Floats{1, 1, 1, 1})) << "an impulse";
}

TEST_F(FftTest, PermuteAndScale) {
  FftParts p = FftParts::ofSize(3);
  p.real = {0, 1, 2, 3, 4, 5, 6, 7};
  p.imag = {8, 9, 10, 11, 12, 13, 14, 15};
  oop fft = fftObject(p);
  // With swaps 2, 5, 4, 7 the elements at offsets 1 and 4 change places, and so do those at 3 and
  // 6.
  ASSERT_TRUE(runNamed("primitiveFFTPermuteData", {fft}));
  EXPECT_EQ(field(fft, 4), (Floats{0, 4, 2, 6, 1, 5, 3, 7}));
  EXPECT_EQ(field(fft, 5), (Floats{8, 12, 10, 14, 9, 13, 11, 15}));
  // Scaling multiplies by 1/8 in place and does not undo the permutation, so the second element is
  // 4 / 8 = 0.5.
  ASSERT_TRUE(runNamed("primitiveFFTScaleData", {fft}));
  EXPECT_EQ(field(fft, 4), (Floats{0, 0.5f, 0.25f, 0.75f, 0.125f, 0.625f, 0.375f, 0.875f}));
  p.swaps.clear();
  fft = fftObject(p);
  ASSERT_TRUE(runNamed("primitiveFFTPermuteData", {fft})) << "an empty table moves nothing";
  EXPECT_EQ(field(fft, 4), p.real);
}

// Large bit-reversal tables are recognised and applied tile by tile; the
// result must be the pair-by-pair walk's for them and for every table that
// only resembles one.
TEST_F(FftTest, PermutationIsThePairByPairWalk) {
  using Swaps = std::vector<uint32_t>;
  // The shape function edits a correct bit-reversal table in place; the first three entries leave
  // it as it is.
  struct Table {
    const char *what;
    int32_t nu;
    void (*shape)(Swaps &, int32_t n);
  };
  const Table tables[] = {
      {"the bit reversal", 14, [](Swaps &, int32_t) {}},
      {"the bit reversal", 15, [](Swaps &, int32_t) {}},
      {"the bit reversal", 17, [](Swaps &, int32_t) {}},
      {"its pairs in falling order", 14,
       [](Swaps &t, int32_t) {
         // Exchanges whole pairs from the two ends inward, keeping the order inside each pair. The
         // pairs are disjoint, so the permutation itself is unchanged.
         for (size_t i = 0, j = t.size() - 2; i < j; i += 2, j -= 2) std::swap(t[i], t[j]), std::swap(t[i + 1], t[j + 1]);
       }},
      {"one pair turned round", 14, [](Swaps &t, int32_t) { std::swap(t[2], t[3]); }},
      {"a further pair of indices that are their own reversal", 14,
       [](Swaps &t, int32_t n) { t.insert(t.end(), {1, uint32_t(n)}); }},
      {"the last pair missing", 14, [](Swaps &t, int32_t) { t.resize(t.size() - 2); }},
      {"a pair replaced by one sharing an index", 14, [](Swaps &t, int32_t) { t[t.size() - 1] = t[0]; }},
  };
  for (const Table &table : tables) {
    FftParts p = FftParts::ofSize(table.nu);
    table.shape(p.swaps, p.n);
    // Every value up to 131071 is exact in a float, so each element carries its own index and a
    // misplaced one shows up.
    for (int32_t i = 0; i < p.n; i++) p.real[i] = static_cast<float>(i), p.imag[i] = static_cast<float>(-i);
    oop fft = fftObject(p);
    ASSERT_TRUE(runNamed("primitiveFFTPermuteData", {fft})) << table.what;
    // The expected order is worked out after the object was built, walking the pairs in table
    // order. That order matters for the table whose last pair shares an index with the first.
    for (size_t i = 0; i + 1 < p.swaps.size(); i += 2) {
      std::swap(p.real[p.swaps[i] - 1], p.real[p.swaps[i + 1] - 1]);
      std::swap(p.imag[p.swaps[i] - 1], p.imag[p.swaps[i + 1] - 1]);
    }
    std::string what = std::string(table.what) + " of " + std::to_string(p.n);
    expectSameFloats(field(fft, 4), p.real, what + " real");
    expectSameFloats(field(fft, 5), p.imag, what + " imaginary");
    reclaim();
  }
}

// Each refusal leaves the data in the order they had, whatever pairs came
// before the bad one.
TEST_F(FftTest, RefusesBadObjectsChangingNothing) {
  FftParts good = FftParts::ofSize(3);
  for (int32_t i = 0; i < 8; i++) good.real[i] = static_cast<float>(i), good.imag[i] = static_cast<float>(-i);
  // Each spoil function gets a fresh copy of the good eight-point parts.
  struct Refusal {
    const char *what;
    void (*spoil)(FftParts &);
  };
  const Refusal refusals[] = {
      {"a third pair naming n + 1", [](FftParts &p) { p.swaps = {1, 2, 3, 4, 5, 9}; }},
      {"overlapping pairs before a bad one", [](FftParts &p) { p.swaps = {1, 2, 2, 3, 3, 0}; }},
      {"an index of 0", [](FftParts &p) { p.swaps = {0, 1}; }},
      {"an odd table", [](FftParts &p) { p.swaps = {1, 2, 3}; }},
      {"a sine table one short", [](FftParts &p) { p.sine.pop_back(); }},
      {"a real part one long", [](FftParts &p) { p.real.push_back(0); }},
      {"an imaginary part one short", [](FftParts &p) { p.imag.pop_back(); }},
      {"n not 2^nu", [](FftParts &p) { p.n = 6; }},
      {"nu of 31", [](FftParts &p) { p.nu = 31; }},
      {"nu of -1", [](FftParts &p) { p.nu = -1; }},
      {"nu of 32 with one point, where a plain shift wraps to 1", [](FftParts &p) {
         // Sine table, swaps and data all fit one point, so nu alone is wrong here.
         p = FftParts::ofSize(0);
         p.nu = 32;
       }},
  };
  for (const Refusal &r : refusals) {
    FftParts p = good;
    r.spoil(p);
    // Scaling moves no elements, yet it must refuse the same malformed objects, bad swap tables
    // included.
    for (const char *function : {"primitiveFFTPermuteData", "primitiveFFTScaleData"}) {
      oop fft = fftObject(p);
      EXPECT_FALSE(runNamed(function, {fft})) << r.what << " " << function;
      EXPECT_EQ(field(fft, 4), p.real) << r.what << " " << function;
      EXPECT_EQ(field(fft, 5), p.imag) << r.what << " " << function;
    }
    oop fft = fftObject(p);
    EXPECT_FALSE(transform(fft, true)) << r.what;
    EXPECT_EQ(field(fft, 4), p.real) << r.what;
  }
  // A well-formed object, so the refusal below comes from the flag alone. The same object is used
  // again further down because its data did not change.
  oop fft = fftObject(good);
  EXPECT_FALSE(runNamed("primitiveFFTTransformData", {fft, nilOop})) << "not a Boolean";
  EXPECT_EQ(field(fft, 4), good.real);
  oop five = allocate(splObj(ClassArray), 5);
  EXPECT_FALSE(runNamed("primitiveFFTPermuteData", {five})) << "five fields";
  EXPECT_FALSE(runNamed("primitiveFFTPermuteData", {smallIntFor(3)})) << "a SmallInteger";
  // Three fields is the right sine count for n = 8, so the object differs from a good one in the
  // table's format alone.
  storePointer(fft, 2, arrayOf({smallIntFor(0), smallIntFor(1), smallIntFor(0)}));
  EXPECT_FALSE(runNamed("primitiveFFTPermuteData", {fft})) << "a pointers sine table";
  EXPECT_TRUE(runNamed("primitiveFFTPermuteData", {fftObject(good, 2)})) << "more than six fields";
}

}  // namespace
