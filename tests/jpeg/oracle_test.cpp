// Files libjpeg-turbo made, decoded through the module as the image drives
// it: the coefficients must be libjpeg's exactly; the pixels may differ
// from its accurate integer IDCT with replicated chroma by what this
// decoder's rounding allows. Both passes of the inverse DCT shift without
// rounding and level-shift by 127, and the colour conversion truncates its
// products; together they leave each channel at most PixelBound below or
// above libjpeg's.
#include <cstdlib>
#include <string>

#include "tests/jpeg/jpegfixture.h"

namespace {

constexpr int PixelBound = 5;

struct Case {
  const char *name;
  jpegoracle::Encoding e;
};

std::vector<Case> cases() {
  struct Sampling {
    const char *name;
    bool gray;
    int h, v;
  };
  const Sampling samplings[] = {{"444", false, 1, 1}, {"422", false, 2, 1}, {"420", false, 2, 2},
                                {"411", false, 4, 1}, {"gray", true, 1, 1}};
  const int sizes[][2] = {{1, 1}, {7, 9}, {17, 33}, {64, 48}, {101, 67}};
  const int qualities[] = {10, 75, 100};
  std::vector<Case> all;
  int n = 0;
  for (const Sampling &s : samplings)
    for (const auto &size : sizes)
      for (int q : qualities) {
        jpegoracle::Encoding e{size[0], size[1], q, s.gray, s.h, s.v, n++ % 3 == 0 ? 1 : 0};
        all.push_back({s.name, e});
      }
  jpegoracle::Encoding extended{29, 19, 3, false, 2, 2, 0};
  extended.baseline = false;
  all.push_back({"420 extended", extended});
  return all;
}

std::string describe(const Case &c) {
  return std::string(c.name) + " " + std::to_string(c.e.width) + "x" + std::to_string(c.e.height) + " q" +
         std::to_string(c.e.quality) + (c.e.restartRows ? " with restarts" : "");
}

int channelDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8) d = std::max(d, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
  return d;
}

using OracleTest = JpegFixture;

TEST_F(OracleTest, CoefficientsAreLibjpegsExactly) {
  for (const Case &c : cases()) {
    Bytes file = jpegoracle::encode(c.e, c.e.width * 31 + c.e.quality);
    jpegmodel::Picture p = jpegmodel::decode(file, true);
    ASSERT_EQ(p.error, "") << describe(c);
    jpegoracle::Coefficients theirs = jpegoracle::coefficients(file);
    ASSERT_EQ(theirs.blocks.size(), p.coefficients.size()) << describe(c);
    for (size_t ci = 0; ci < theirs.blocks.size(); ci++) {
      ASSERT_LE(theirs.wide[ci], p.blocksWide[ci]) << describe(c);
      ASSERT_LE(theirs.high[ci], p.blocksHigh[ci]) << describe(c);
      for (int by = 0; by < theirs.high[ci]; by++)
        for (int bx = 0; bx < theirs.wide[ci]; bx++) {
          const int32_t *ours = &p.coefficients[ci][(size_t(by) * p.blocksWide[ci] + bx) * 64];
          const int32_t *want = &theirs.blocks[ci][(size_t(by) * theirs.wide[ci] + bx) * 64];
          ASSERT_TRUE(std::equal(want, want + 64, ours))
              << describe(c) << " component " << ci << " block " << bx << "," << by;
        }
    }
  }
}

TEST_F(OracleTest, PixelsAreWithinTheRoundingBoundOfLibjpegs) {
  int worst = 0;
  double total = 0, count = 0;
  for (const Case &c : cases()) {
    Bytes file = jpegoracle::encode(c.e, c.e.height * 17 + c.e.quality);
    jpegmodel::Picture p = jpegmodel::decode(file);
    ASSERT_EQ(p.error, "") << describe(c);
    std::vector<uint32_t> theirs = jpegoracle::pixels(file);
    ASSERT_EQ(theirs.size(), p.pixels.size()) << describe(c);
    for (size_t i = 0; i < theirs.size(); i++) {
      int d = channelDistance(theirs[i], p.pixels[i]);
      ASSERT_LE(d, PixelBound) << describe(c) << " pixel " << i % c.e.width << "," << i / c.e.width << " ours "
                               << std::hex << p.pixels[i] << " theirs " << theirs[i];
      worst = std::max(worst, d), total += d, count++;
    }
  }
  // The truncations lean one way: on average under three steps.
  EXPECT_LT(total / count, 3.0);
  std::printf("largest channel difference %d, mean %.3f\n", worst, total / count);
}

}  // namespace
