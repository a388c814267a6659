// Damaged files through the module: every truncation and many byte flips
// of small files end in a clean failure or a picture, never a crash or a
// read outside the data (the sanitizer build checks the reads).
#include "tests/jpeg/jpegfixture.h"

namespace {

using DamageTest = JpegFixture;

TEST_F(DamageTest, TruncationsFailCleanly) {
  for (bool gray : {false, true}) {
    Bytes file = jpegoracle::encode({19, 13, 60, gray, 2, 2, 1});
    ASSERT_EQ(jpegmodel::decode(file).error, "");
    for (size_t n = 0; n < file.size(); n++) {
      Bytes cut(file.begin(), file.begin() + n);
      EXPECT_NE(jpegmodel::decode(cut).error, "") << "cut at " << n;
    }
  }
}

TEST_F(DamageTest, ByteFlipsNeverCrash) {
  std::mt19937 rng(5);
  Bytes file = jpegoracle::encode({23, 17, 80, false, 2, 1, 0});
  int failed = 0;
  for (int i = 0; i < 3000; i++) {
    Bytes damaged = file;
    for (int k = 0; k < 1 + i % 3; k++) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    jpegmodel::Picture p = jpegmodel::decode(damaged);
    if (!p.error.empty()) failed++;
    else EXPECT_EQ(p.pixels.size(), size_t(p.width) * p.height);
  }
  // Flips in the headers are caught, so some decodes must fail.
  EXPECT_GT(failed, 0);
}

}  // namespace
