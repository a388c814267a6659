// Voices mixed per second: FM voices through the mixing module's primitive
// on a real heap (operand and field checks included), against a plain
// double-precision loop doing the same table lookups and clamped adds in the
// same run. Also the formant synthesiser's frames against real time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/benchheap.h"
#include "interpreter/stack.h"
#include "plugins/moduleregistry.h"

namespace {

// Times three loops in one process: FM mixing through the primitive, comparable mixing in plain
// C++, and frames from the speech synthesiser. The primitives get their settings from heap arrays
// whose slots fmVoice and klattFrame fill by index, and callWith passes these over the
// interpreter's stack. Both mixing loops take their table from sineTable and their steps from
// incrementOf, so a change there reaches both sides of the ratio. main must load the heap first,
// since the objects are allocated on it.
const char *const ImagePath = "/tmp/plovex-bench-sound.image";
constexpr int Voices = 16, Frames = 1024, TableSize = 1024, Rate = 44100;
using Clock = std::chrono::steady_clock;

// Best of five timings of `reps` calls of f, in seconds per call.
template <typename F>
double secondsPerCall(int reps, F &&f) {
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    auto start = Clock::now();
    for (int i = 0; i < reps; i++) f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / reps);
  }
  return best;
}

void (*named(const char *function, const char *module))() {
  return reinterpret_cast<void (*)()>(namedFunction(function, module));
}

bool callWith(void (*function)(), const std::vector<oop> &values) {
  // vmSP returns to this value whatever the primitive left behind, so repeated calls cannot creep
  // up the stack. sendArgCount leaves out the receiver, the first value pushed.
  uint32_t base = vmSP;
  for (oop v : values) push(v);
  sendArgCount = static_cast<int32_t>(values.size()) - 1;
  primOk = 1;
  function();
  bool ok = primOk != 0;
  vmSP = base;
  return ok;
}

oop wordObject(uint32_t words) {
  oop o = allocate(splObj(ClassBitmap), words);
  std::memset(firstByteOf(o), 0, 4 * words);
  return o;
}

std::vector<int16_t> sineTable() {
  std::vector<int16_t> t(TableSize);
  for (int i = 0; i < TableSize; i++) t[i] = static_cast<int16_t>(std::lround(30000 * std::sin(2 * M_PI * i / TableSize)));
  return t;
}

// A step through the table with 15 fraction bits. Voice 1 gets 8 * 32768 + 1234 = 263378, about
// 8.04 entries a sample; voice 0 moves exactly 3, about 129 Hz at 44100.
int32_t incrementOf(int voice) { return (3 + 5 * voice) * 32768 + 1234 * voice; }

oop fmVoice(oop table, int voice) {
  oop v = allocate(splObj(ClassArray), 17);
  // Slot 9 holds the table's length on the same scale as the step in slot 11, so the two must
  // change together. The level of 1000 is what mixInDoubles applies as 1000 / 32768.
  const std::pair<int, int32_t> fields[] = {{3, 1000}, {4, 0}, {5, 1000}, {7, 1 << 29}, {9, TableSize * 32768},
                                            {10, 0}, {11, incrementOf(voice)}, {14, 0}, {15, 0}, {16, 0}};
  for (auto [index, value] : fields) storePointer(v, index, smallIntFor(value));
  storePointer(v, 8, table);
  return v;
}

double mixThroughPrimitive() {
  auto mix = named("primitiveMixFMSound", "ZevezOreverudadOvavar");
  std::vector<int16_t> sine = sineTable();
  oop table = wordObject(TableSize / 2);
  std::memcpy(firstByteOf(table), sine.data(), 2 * TableSize);
  oop buffer = wordObject(Frames);
  std::vector<oop> voices;
  for (int v = 0; v < Voices; v++) voices.push_back(fmVoice(table, v));
  bool ok = true;
  double seconds = secondsPerCall(200, [&] {
    // Voices are added to what the buffer holds, so without clearing, the sums would build up from
    // call to call.
    std::memset(firstByteOf(buffer), 0, 4 * Frames);
    for (oop v : voices)
      ok &= callWith(mix, {v, smallIntFor(Frames), buffer, smallIntFor(1), smallIntFor(20000), smallIntFor(12000)});
  });
  if (!ok) std::printf("the mixing primitive failed\n");
  return seconds;
}

// Storing a sample in a volatile gives the loop in mixInDoubles a visible result, so the compiler
// cannot drop it.
volatile int sink;

double mixInDoubles() {
  std::vector<int16_t> sine = sineTable(), buffer(2 * Frames);
  std::vector<double> phase(Voices, 0.0);
  double seconds = secondsPerCall(200, [&] {
    std::fill(buffer.begin(), buffer.end(), 0);
    for (int v = 0; v < Voices; v++) {
      double step = incrementOf(v) / 32768.0, p = phase[v];
      for (int i = 0; i < Frames; i++) {
        // Truncation picks the entry without interpolation. A peak of 30000 becomes about 916 here
        // and 559 on the left, so 16 voices stay below 9000, far from the clamp.
        double s = sine[static_cast<int>(p)] * (1000 / 32768.0);
        buffer[2 * i] = static_cast<int16_t>(std::clamp(buffer[2 * i] + s * (20000 / 32768.0), -32767.0, 32767.0));
        buffer[2 * i + 1] = static_cast<int16_t>(std::clamp(buffer[2 * i + 1] + s * (12000 / 32768.0), -32767.0, 32767.0));
        // Wrapping keeps the next table index below 1024.
        p = std::fmod(p + step, TableSize);
      }
      phase[v] = p;
    }
    sink = buffer[7];
  });
  return seconds;
}

// One frame of 160 samples at 16 kHz: 10 ms of speech.
double klattFrame() {
  auto synthesize = named("primitiveSynthesizeFrameIntoStartingAt", "Klatt");
  // Parameters not listed in settings stay at -200.
  std::vector<float> frame(52, -200.0f);
  const float settings[][2] = {{0, 110}, {5, 50}, {6, 0.5f}, {7, 0.01f}, {8, 0.25f}, {12, 700}, {13, 90},
                               {16, 1220}, {17, 110}, {18, 2600}, {19, 170}, {20, 3300}, {21, 250}, {26, 270},
                               {27, 100}, {28, 270}, {29, 100}, {30, 1500}, {31, 200}, {32, 1500}, {33, 200}, {51, 60}};
  for (auto [index, value] : settings) frame[static_cast<int>(index)] = value;
  oop frameObject = wordObject(52);
  std::memcpy(firstByteOf(frameObject), frame.data(), 4 * 52);
  oop synth = allocate(splObj(ClassArray), 22);
  storePointer(synth, 0, wordObject(120));
  const std::pair<int, int32_t> ints[] = {{3, 1}, {4, 1}, {5, 0}, {6, 0}, {16, 0}, {17, 0}, {18, 1}, {19, 5},
                                          {20, 160}, {21, 16000}};
  for (auto [index, value] : ints) storePointer(synth, index, smallIntFor(value));
  // 80 words are 160 samples of 16 bits, the frame length also given in slot 20.
  oop buffer = wordObject(80);
  for (int i : {2, 7, 8, 9, 10, 11, 12, 13, 14, 15}) storePointer(synth, i, floatObject(i == 2 ? 110.0 : 0.0));
  bool ok = true;
  double seconds = secondsPerCall(200, [&] { ok &= callWith(synthesize, {synth, frameObject, buffer, smallIntFor(1)}); });
  if (!ok) std::printf("the synthesiser failed\n");
  return seconds;
}

}  // namespace

int main() {
  if (!loadBenchHeap(ImagePath, 64u << 20)) return std::printf("no heap\n"), 1;
  double ours = mixThroughPrimitive(), doubles = mixInDoubles();
  // 16 * 1024 = 16384 voice-samples a call. At 100 us a call that makes about 164 million a
  // second, or some 3715 voices in real time.
  double samples = double(Voices) * Frames;
  std::printf("mixing %d FM voices of %d frames: %.1f M voice-samples/s, %.0f voices in real time at %d Hz; "
              "%.2fx the double-precision loop's time\n",
              Voices, Frames, samples / ours / 1e6, samples / ours / Rate, Rate, ours / doubles);
  double frame = klattFrame();
  std::printf("formant synthesis: %.1f us a 10 ms frame, %.0fx real time\n", frame * 1e6, 0.010 / frame);
  return 0;
}
