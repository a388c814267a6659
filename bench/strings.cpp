// String search and comparison of the string and bitmap module against
// memmem and memcmp on the same buffers in the same run, and its bitmap
// compression and decompression in MB/s. The module's loops run directly on
// the buffers: the primitives add only their operand checks.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugins/DeviVudevadadEderad/misc.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Best of five timings of `reps` calls, in seconds per call.
template <typename F>
double secondsPerCall(int reps, F &&f) {
  // Starts above any plausible timing, so the first round replaces it. Taking the minimum keeps
  // the round least disturbed by other work.
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    auto start = Clock::now();
    for (int i = 0; i < reps; i++) f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / reps);
  }
  return best;
}

// Storing each answer in a volatile forces the compiler to keep calls whose results nothing else
// reads.
volatile size_t sink;

Bytes text(size_t size) {
  static const char *const words[] = {"string ", "search ", "the ", "of ", "bitmap ", "compare ", "a ", "words\n",
                                      "collation ", "table ", "index ", "match "};
  // The fixed seed gives the same text on each run, so figures from different runs can be
  // compared.
  std::mt19937 rng(14);
  Bytes out;
  while (out.size() < size) {
    const char *w = words[rng() % 12];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  // The loop adds whole words and may overshoot; the cut makes the size exact and may split the
  // last word.
  out.resize(size);
  return out;
}

// None of the keys occurs in the text, so each search has to scan all of it. "tablex" and "compare
// bitmapz" begin like real words and fail late, while "zq" has no letter that the text contains.
void searchRatios(const Bytes &body) {
  Bytes identity(256), folded(256);
  for (int i = 0; i < 256; i++) identity[i] = folded[i] = static_cast<uint8_t>(i);
  for (int c = 'A'; c <= 'Z'; c++) folded[c] = static_cast<uint8_t>(c + 32);
  for (const char *key : {"e\t", "zq", "tablex", "compare bitmapz", "collation table index match stringx"}) {
    size_t n = std::strlen(key);
    const uint8_t *k = reinterpret_cast<const uint8_t *>(key);
    double ours = secondsPerCall(20, [&] { sink = findSubstring(k, n, body.data(), body.size(), 0, identity.data()); });
    double foldedTime =
        secondsPerCall(20, [&] { sink = findSubstring(k, n, body.data(), body.size(), 0, folded.data()); });
    double yardstick = secondsPerCall(20, [&] {
      sink = reinterpret_cast<size_t>(memmem(body.data(), body.size(), key, n));
    });
    std::printf("search  key %2zu bytes: %.2fx memmem (case-folded table %.2fx)\n", n, ours / yardstick,
                foldedTime / yardstick);
  }
}

void compareRatio(const Bytes &a) {
  Bytes b = a, identity(256);
  // A single flipped bit in the last byte makes both comparisons run the full length before they
  // find a difference. The input must not be empty.
  b.back() ^= 1;
  for (int i = 0; i < 256; i++) identity[i] = static_cast<uint8_t>(i);
  double ours = secondsPerCall(50, [&] { sink = compareCollated(a.data(), a.size(), b.data(), b.size(), identity.data()); });
  double yardstick = secondsPerCall(50, [&] { sink = static_cast<size_t>(std::memcmp(a.data(), b.data(), a.size())); });
  std::printf("compare %zu bytes: %.2fx memcmp\n", a.size(), ours / yardstick);
}

void bitmapRates(const char *name, const std::vector<uint32_t> &bitmap) {
  Bytes out(5 * bitmap.size() + 5);
  size_t size = 0;
  double compress = secondsPerCall(10, [&] { size = compressBitmap(bitmap.data(), bitmap.size(), out.data(), out.size()); });
  std::vector<uint32_t> back(bitmap.size());
  // The first byte tells how long the count at the head is: 200 means one byte, 230 two, 255 five.
  // The runs begin right after it.
  size_t start = out[0] <= 223 ? 1 : out[0] < 255 ? 2 : 5;
  double decompress = secondsPerCall(10, [&] {
    // The validity check is part of the timed work. If it refuses the data, back keeps its zeros
    // and the comparison below reports it.
    if (runsAreValid(out.data(), size, start, back.size())) decodeRuns(out.data(), size, start, back.data());
  });
  if (back != bitmap) std::printf("bitmap %s: round trip differs\n", name);
  double mb = 4.0 * bitmap.size() / 1e6;
  std::printf("bitmap %-10s compress %7.0f MB/s, decompress %7.0f MB/s (of bitmap; %.1f%% of its size)\n", name,
              mb / compress, mb / decompress, 100.0 * size / (4.0 * bitmap.size()));
}

}  // namespace

int main() {
  Bytes body = text(4u << 20);
  searchRatios(body);
  compareRatio(body);
  std::mt19937 rng(3);
  std::vector<uint32_t> random(2u << 20), form(2u << 20);
  for (uint32_t &w : random) w = rng();
  // A drawn screen: long runs of background, short runs and literal stretches.
  for (size_t i = 0; i < form.size();) {
    size_t run = 1 + rng() % 64;
    // Three runs in four are plain background, zero or all ones with equal chance; the fourth
    // repeats a random word. Below, about one word in eight is replaced, which breaks up the runs.
    uint32_t w = rng() % 4 == 0 ? rng() : 0xFFFFFFFFu * (rng() % 2);
    for (size_t j = 0; j < run && i < form.size(); j++, i++) form[i] = rng() % 8 == 0 ? rng() : w;
  }
  bitmapRates("random", random);
  bitmapRates("form", form);
  return 0;
}
