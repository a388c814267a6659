// The speech codec module against libgsm in the same run, encoding and
// decoding a minute of speech-like sound through the primitives; the sample
// codec's encode and decode throughput at each bit width, and at 4 bits
// without frames against Python's audioop on the same sound.
#include <gsm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/benchheap.h"
#include "tests/plugins/modulecall.h"
#include "tests/sound/adpcmreference.h"
#include "tests/sound/signals.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t Frames = 3000;  // a minute at 8 kHz
constexpr int Rounds = 5;

// The best of several runs, in seconds.
double best(const std::function<void()> &work) {
  // Starts above any real time, so the first round always replaces it. Taking the minimum drops
  // rounds that other work on the machine slowed down.
  double fastest = 1e30;
  for (int r = 0; r < Rounds; r++) {
    auto start = Clock::now();
    work();
    fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return fastest;
}

oop words(const std::vector<int16_t> &s) {
  // Two 16-bit samples share a 32-bit word, and an odd count is rounded up: 5 samples take 3
  // words. The samples keep the machine's own byte order.
  oop o = allocate(splObj(ClassBitmap), uint32_t((s.size() + 1) / 2));
  std::memcpy(firstByteOf(o), s.data(), 2 * s.size());
  return o;
}
oop bytes(size_t n) { return allocate(splObj(ClassByteArray), uint32_t(n)); }
oop integer(int32_t v) { return smallIntFor(v); }

// The ratio is the yardstick over the module, so above 1 means that the module is faster: 10 ms
// against 20 ms prints 2.00.
void report(const char *what, double ours, double yardstick) {
  std::printf("%-22s module %7.1f ms   libgsm %7.1f ms   speed ratio %.2f\n", what, ours * 1e3, yardstick * 1e3,
              yardstick / ours);
}

void benchGsm(const std::vector<int16_t> &speech) {
  void *encode = namedFunction("primitiveGSMEncode", "SoundCodecPrims");
  void *decode = namedFunction("primitiveGSMDecode", "SoundCodecPrims");
  void *newState = namedFunction("primitiveGSMNewState", "SoundCodecPrims");
  oop samples = words(speech), frames = bytes(Frames * 33), out = words(std::vector<int16_t>(speech.size()));
  oop count = integer(int32_t(Frames)), one = integer(1), state;
  double ours = best([&] {
    // The GSM coder carries history from frame to frame, so each round starts with a new state.
    // The libgsm loop likewise creates and destroys its coder inside the timed part.
    callModuleAddress(newState, {nilOop}, &state);
    callModuleAddress(encode, {nilOop, state, count, samples, one, frames, one});
  });
  std::vector<uint8_t> reference(Frames * 33);
  double theirs = best([&] {
    gsm g = gsm_create();
    // Each frame turns 160 samples into 33 bytes, so the 480,000 samples become 99,000 bytes.
    for (size_t f = 0; f < Frames; f++) gsm_encode(g, const_cast<int16_t *>(&speech[f * 160]), &reference[f * 33]);
    gsm_destroy(g);
  });
  // Compares the output of the last rounds byte for byte. A difference is printed, but the times
  // are still reported.
  if (std::memcmp(reference.data(), firstByteOf(frames), reference.size()) != 0) std::printf("encodings differ!\n");
  report("GSM encode", ours, theirs);

  ours = best([&] {
    callModuleAddress(newState, {nilOop}, &state);
    // Decodes the frames that the module's own encoder left, while libgsm decodes its own
    // reference. The comparison below therefore tells about the decoder only if the encodings
    // matched.
    callModuleAddress(decode, {nilOop, state, count, frames, one, out, one});
  });
  std::vector<int16_t> decoded(speech.size());
  theirs = best([&] {
    gsm g = gsm_create();
    for (size_t f = 0; f < Frames; f++) gsm_decode(g, &reference[f * 33], &decoded[f * 160]);
    gsm_destroy(g);
  });
  if (std::memcmp(decoded.data(), firstByteOf(out), 2 * decoded.size()) != 0) std::printf("decodings differ!\n");
  report("GSM decode", ours, theirs);
}

// A mono codec object over the samples and room for their stream.
oop adpcmCodec(int bits, oop samples, oop stream, int32_t frameMask = 511) {
  // The model is built only for its step and adjustment tables, which are copied into word objects
  // below.
  adpcmref::Model m(bits, 512);
  oop c = allocate(splObj(ClassArray), 16);
  // The top bit of a code is its sign, and the next two values follow from it: at 4 bits they are
  // 8, 7 and 4, at 2 bits 2, 1 and 1.
  int sign = 1 << (bits - 1);
  const int32_t values[] = {0, 0, sign, sign - 1, sign >> 1, frameMask, 0, 0, 0};
  for (int i = 0; i < 9; i++) storePointer(c, i, integer(values[i]));
  storePointer(c, 9, stream);
  storePointer(c, 10, samples);
  storePointer(c, 11, nilOop);
  storePointer(c, 12, integer(0));
  storePointer(c, 13, integer(bits));
  storePointer(c, 14, words(std::vector<int16_t>(m.steps.begin(), m.steps.end())));
  storePointer(c, 15, words(std::vector<int16_t>(m.adjust.begin(), m.adjust.end())));
  return c;
}

// Python's best of five encodes and decodes of the same samples, in seconds.
bool audioopTimes(const std::vector<int16_t> &speech, double out[2]) {
  const char *path = "/tmp/plovex-bench-sound.raw";
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  std::fwrite(speech.data(), 2, speech.size(), f);
  std::fclose(f);
  // The script is passed to the shell inside double quotes, so it must contain none itself. The
  // encoded data for the decode test is made once, outside the timed calls.
  std::string script = std::string("import audioop, timeit; d = open('") + path +
                       "', 'rb').read(); c = audioop.lin2adpcm(d, 2, None)[0]; "
                       "print(min(timeit.repeat(lambda: audioop.lin2adpcm(d, 2, None), number=1, repeat=5)), "
                       "min(timeit.repeat(lambda: audioop.adpcm2lin(c, 2, None), number=1, repeat=5)))";
  FILE *p = popen(("python3 -c \"" + script + "\" 2>/dev/null").c_str(), "r");
  if (!p) return false;
  // Python's error output is discarded, so a missing python3 or audioop shows up only here, as
  // fewer than two numbers read.
  bool ok = std::fscanf(p, "%lf %lf", &out[0], &out[1]) == 2;
  pclose(p);
  std::remove(path);
  return ok;
}

void benchAdpcm(const std::vector<int16_t> &speech) {
  void *encode = namedFunction("primitiveEncodeMono", "ADPCMCodecPlugin");
  void *decode = namedFunction("primitiveDecodeMono", "ADPCMCodecPlugin");
  // For 480,000 samples this gives 360,064 bytes. The widest codes, at 5 bits, need 300,000, which
  // leaves room for what the frames add.
  oop samples = words(speech), stream = bytes(speech.size() * 6 / 8 + 64), out = words(speech);
  oop count = integer(int32_t(speech.size()));
  // Each run codes the whole sound from the start of the stream.
  bool ok = true;
  auto timed = [&](void *function, oop codec) {
    return best([&] {
      // A run moves these positions and predictor values on, so they return to 0 before each
      // round. Otherwise the second round would carry on from where the first one stopped.
      for (int slot : {6, 7, 8, 12}) storePointer(codec, slot, integer(0));
      ok &= callModuleAddress(function, {codec, count});
    });
  };
  for (int bits = 2; bits <= 5; bits++) {
    // The encode must come first: the decode reads the stream it leaves, and the next width
    // overwrites that same stream.
    double enc = timed(encode, adpcmCodec(bits, samples, stream));
    double dec = timed(decode, adpcmCodec(bits, out, stream));
    std::printf("ADPCM %d bits            encode %6.1f Msamples/s   decode %6.1f Msamples/s\n", bits,
                speech.size() / enc / 1e6, speech.size() / dec / 1e6);
  }
  // A frame mask of 0 turns frames off, so that the work compares with audioop, which codes one
  // unbroken stream.
  double enc = timed(encode, adpcmCodec(4, samples, stream, 0));
  double dec = timed(decode, adpcmCodec(4, out, stream, 0));
  if (!ok) std::printf("ADPCM: a call failed!\n");
  double theirs[2];
  if (audioopTimes(speech, theirs)) {
    std::printf("ADPCM 4 bits encode    module %7.1f ms   audioop %7.1f ms  speed ratio %.2f\n", enc * 1e3,
                theirs[0] * 1e3, theirs[0] / enc);
    std::printf("ADPCM 4 bits decode    module %7.1f ms   audioop %7.1f ms  speed ratio %.2f\n", dec * 1e3,
                theirs[1] * 1e3, theirs[1] / dec);
  } else {
    std::printf("ADPCM: no audioop in python3, no yardstick\n");
  }
}

}  // namespace

int main() {
  if (!loadBenchHeap("/tmp/plovex-bench-sound.image", 64u << 20)) {
    std::fprintf(stderr, "no heap\n");
    return 1;
  }
  // 3000 * 160 = 480,000 samples, the exact number that benchGsm's frame loops index.
  std::vector<int16_t> speech = signals::speechLike(Frames * 160, 3);
  benchGsm(speech);
  benchAdpcm(speech);
  return 0;
}
