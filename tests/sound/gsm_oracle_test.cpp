// The speech codec against libgsm, bit for bit both ways, over multi-frame
// streams; and against the toast and untoast tools on files.
#include <gsm.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/sound/gsmfixture.h"
#include "tests/sound/signals.h"

namespace {

// Runs generated signals through the fixture's encode and decode and compares the results with
// libgsm's, reporting the first frame that differs. The reference helpers keep one libgsm state
// for a whole stream, so a frame's result depends on the frames before it and an early divergence
// can spread. The file tests pass raw samples and frames through a directory of their own and are
// skipped where the tools are missing.
struct Input {
  const char *name;
  Samples samples;
};

// Lengths are multiples of 160 samples, so no signal ends in a partial frame. The mixed one
// switches from speech to noise at frame 100, testing state built up on a different kind of sound.
std::vector<Input> inputs() {
  Samples mixed = signals::speechLike(160 * 100, 5, 30000);
  Samples hiss = signals::noise(160 * 100, 6);
  mixed.insert(mixed.end(), hiss.begin(), hiss.end());
  return {{"speech", signals::speechLike(160 * 300, 1)},
          {"loud speech", signals::speechLike(160 * 200, 2, 60000)},
          {"noise", signals::noise(160 * 200, 3)},
          {"extremes", signals::extremes(160 * 120)},
          {"speech then noise", mixed}};
}

// Each 160 samples become 33 bytes, so 320 samples give 66; samples beyond the last whole frame
// are dropped. The cast is there because libgsm takes non-const pointers.
Bytes referenceEncode(const Samples &in) {
  gsm g = gsm_create();
  Bytes out(in.size() / 160 * 33);
  for (size_t f = 0; f < in.size() / 160; f++)
    gsm_encode(g, const_cast<gsm_signal *>(in.data() + f * 160), out.data() + f * 33);
  gsm_destroy(g);
  return out;
}

Samples referenceDecode(const Bytes &in) {
  gsm g = gsm_create();
  Samples out(in.size() / 33 * 160);
  // gsm_decode answers nonzero for a frame without the signature, so the check also shows that the
  // input was well formed.
  for (size_t f = 0; f < in.size() / 33; f++) EXPECT_EQ(gsm_decode(g, const_cast<uint8_t *>(in.data() + f * 33), out.data() + f * 160), 0);
  gsm_destroy(g);
  return out;
}

// The first frame at which two streams of frames differ, or -1.
template <typename T>
long firstDifference(const std::vector<T> &a, const std::vector<T> &b, size_t frameSize) {
  // Unequal lengths give -2, which can't be mistaken for a frame number or for equality. Otherwise
  // byte 70 of 33-byte frames is reported as frame 2.
  if (a.size() != b.size()) return -2;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i]) return long(i / frameSize);
  return -1;
}

class GsmOracle : public GsmFixture {};

TEST_F(GsmOracle, EncodesAsLibgsmDoesOverWholeStreams) {
  for (const Input &in : inputs()) {
    EXPECT_EQ(firstDifference(encode(in.samples), referenceEncode(in.samples), 33), -1) << in.name;
    reclaim();
  }
}

TEST_F(GsmOracle, DecodesLibgsmFramesAsLibgsmDoes) {
  for (const Input &in : inputs()) {
    // The frames come from libgsm's encoder, so a fault in the module's own encoder can't affect
    // this test.
    Bytes frames = referenceEncode(in.samples);
    EXPECT_EQ(firstDifference(decode(frames), referenceDecode(frames), 160), -1) << in.name;
    reclaim();
  }
}

// Arbitrary frames exercise every lag, gain, grid and pulse code, the lags
// outside 40..120 among them, which the decoder replaces by the last good one.
TEST_F(GsmOracle, DecodesRandomFramesAsLibgsmDoes) {
  std::mt19937 rng(11);
  Bytes frames(33 * 500);
  // The first byte of each frame keeps the signature 0xD in its high half, without which libgsm
  // would refuse the frame; the remaining bits are random.
  for (size_t i = 0; i < frames.size(); i++) frames[i] = uint8_t(i % 33 == 0 ? 0xD0 | (rng() & 0xF) : rng());
  EXPECT_EQ(firstDifference(decode(frames), referenceDecode(frames), 160), -1);
}

// The state carries everything between calls: one frame a call gives what
// one call for the whole stream gives.
TEST_F(GsmOracle, CallsOfFewFramesAgreeWithOneCall) {
  Samples speech = signals::speechLike(160 * 60, 9);
  Bytes whole = encode(speech);
  EXPECT_EQ(encode(speech, 1), whole);
  EXPECT_EQ(encode(speech, 7), whole);
  EXPECT_EQ(decode(whole, 1), decode(whole));
}

// Files made by the command-line tools, where they are installed.
class GsmFiles : public GsmFixture {
 protected:
  void SetUp() override {
    GsmFixture::SetUp();
    // Skipping here leaves dir_ empty, and TearDown still runs after a skip, which is why it tests
    // dir_ before removing anything.
    if (std::system("command -v toast >/dev/null 2>&1 && command -v untoast >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "toast and untoast are not installed";
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = testing::TempDir() + "plovex-gsm-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p " + dir_).c_str()), 0);
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    GsmFixture::TearDown();
  }
  std::string path(const char *name) const { return dir_ + "/" + name; }
  static void write(const std::string &file, const void *data, size_t size) {
    // The temporary stream closes at the end of the statement, so the data is in the file before a
    // tool opens it.
    std::ofstream(file, std::ios::binary).write(static_cast<const char *>(data), std::streamsize(size));
  }
  static Bytes read(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

TEST_F(GsmFiles, DecodesWhatToastMakes) {
  Samples speech = signals::speechLike(160 * 150, 21);
  write(path("in.raw"), speech.data(), 2 * speech.size());
  ASSERT_EQ(std::system(("toast -l -c " + path("in.raw") + " > " + path("in.gsm")).c_str()), 0);
  Bytes toasted = read(path("in.gsm"));
  // Tool and library must agree first; otherwise a later mismatch could not be blamed on the
  // module's decoder.
  ASSERT_EQ(toasted, referenceEncode(speech));
  ASSERT_EQ(std::system(("untoast -l -c " + path("in.gsm") + " > " + path("out.raw")).c_str()), 0);
  Bytes untoasted = read(path("out.raw"));
  Samples decoded = decode(toasted);
  // Equal sizes must be established before memcmp, which reads that many bytes from both buffers.
  ASSERT_EQ(untoasted.size(), 2 * decoded.size());
  EXPECT_EQ(std::memcmp(untoasted.data(), decoded.data(), untoasted.size()), 0);
}

TEST_F(GsmFiles, UntoastDecodesWhatTheModuleMakes) {
  Samples speech = signals::speechLike(160 * 150, 22);
  Bytes frames = encode(speech);
  write(path("ours.gsm"), frames.data(), frames.size());
  ASSERT_EQ(std::system(("untoast -l -c " + path("ours.gsm") + " > " + path("ours.raw")).c_str()), 0);
  Bytes untoasted = read(path("ours.raw"));
  // The expected samples come from libgsm's decoder, so only the module's encoder is involved
  // here.
  Samples expected = referenceDecode(frames);
  ASSERT_EQ(untoasted.size(), 2 * expected.size());
  EXPECT_EQ(std::memcmp(untoasted.data(), expected.data(), untoasted.size()), 0);
}

}  // namespace
