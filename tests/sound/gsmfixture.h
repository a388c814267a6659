// The speech codec module driven as the image drives it: a state from the
// module, frames encoded or decoded in calls of a given number of frames.
#ifndef PLOVEX_TESTS_SOUND_GSMFIXTURE_H
#define PLOVEX_TESTS_SOUND_GSMFIXTURE_H

#include <algorithm>

#include "tests/sound/codecfixture.h"

class GsmFixture : public CodecFixture {
 protected:
  GsmFixture() : CodecFixture("SoundCodecPrims") {}

  oop newState() {
    EXPECT_TRUE(runNamed("primitiveGSMNewState", {nilOop}));
    return result;
  }
  // Whole frames of `in` in calls of at most `perCall` frames on one state.
  Bytes encode(const Samples &in, size_t perCall = 1000) {
    oop out = bytes(Bytes(in.size() / 160 * 33));
    run("primitiveGSMEncode", sampleBuffer(in), 160, out, 33, in.size() / 160, perCall);
    return bytesOf(out);
  }
  Samples decode(const Bytes &in, size_t perCall = 1000) {
    oop out = sampleBuffer(Samples(in.size() / 33 * 160));
    run("primitiveGSMDecode", bytes(in), 33, out, 160, in.size() / 33, perCall);
    return samplesOf(out);
  }

 private:
  // Frames from `source` (units of `from` a frame) to `target` (`to`).
  void run(const char *function, oop source, size_t from, oop target, size_t to, size_t frames, size_t perCall) {
    oop state = newState();
    for (size_t done = 0; done < frames;) {
      size_t n = std::min(perCall, frames - done);
      bool ok = runNamed(function, {nilOop, state, integer(int32_t(n)), source, integer(int32_t(done * from + 1)),
                                    target, integer(int32_t(done * to + 1))});
      EXPECT_TRUE(ok) << function;
      EXPECT_EQ(pointOf(result), std::make_pair(int32_t(n * from), int32_t(n * to)));
      if (!ok) break;
      done += n;
    }
  }
};

#endif
