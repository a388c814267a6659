// Damaged and truncated streams: every byte of small streams flipped and
// every prefix, each ending cleanly (the sanitizer build watches the
// reads and writes), with zlib's output wherever both accept the stream.
#include "tests/zip/zipfixture.h"

namespace {

// The six streams come from both compressors and are short enough to damage at each byte in turn.
class DamageTest : public ZipFixture {
 protected:
  static std::vector<std::pair<std::string, Bytes>> smallStreams() {
    std::string text = "Damaged input must end in a clean failure, never a crash: damaged, damaged input.";
    Bytes t(text.begin(), text.end()), mixed = t;
    // As 37 is odd, the 200 appended bytes all differ, so the mixed input has a part with little
    // to match.
    for (int i = 0; i < 200; i++) mixed.push_back(static_cast<uint8_t>(i * 37));
    return {{"ours level 1", ourDeflate(t, 1)},          {"ours level 9", ourDeflate(mixed, 9)},
            {"zlib stored", zlibDeflate(t, 0)},          {"zlib fixed", zlibDeflate(t, 9, Z_FIXED)},
            {"zlib dynamic", zlibDeflate(mixed, 9)},     {"zlib rle", zlibDeflate(mixed, 6, Z_RLE)}};
  }
};

TEST_F(DamageTest, EveryTruncationFails) {
  for (const auto &[name, stream] : smallStreams())
    for (size_t length = 0; length < stream.size(); length++) {
      // Lengths run from 0 to one below the full size, so the empty input is tried and the whole
      // stream is not.
      Bytes out, cut(stream.begin(), stream.begin() + length);
      std::string error;
      EXPECT_FALSE(ourInflate(cut, &out, &error)) << name << " cut to " << length;
      EXPECT_FALSE(error.empty()) << name << " cut to " << length;
    }
}

TEST_F(DamageTest, EveryFlippedByteEndsCleanly) {
  for (const auto &[name, stream] : smallStreams())
    for (size_t at = 0; at < stream.size(); at++)
      for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
        Bytes damaged = stream, ours, theirs;
        // Deflate reads each byte from its low bit, so 0x01 flips the first bit read, 0x80 the
        // last, and 0xFF all eight.
        damaged[at] ^= mask;
        std::string error;
        bool ok = ourInflate(damaged, &ours, &error);
        EXPECT_TRUE(ok || !error.empty()) << name << " at " << at;
        // A flipped bit may still leave a well-formed stream, so success is allowed. Outputs are
        // compared only when both accept it; a difference in acceptance alone is not a failure.
        if (ok && zlibInflate(damaged, &theirs)) {
          EXPECT_TRUE(ours == theirs) << name << " at " << at;
        }
      }
}

}  // namespace
