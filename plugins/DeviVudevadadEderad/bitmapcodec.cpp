// The run-length codec of word bitmaps. A stream is the word count, then
// runs, each a header (count << 2 | type) and its data: type 1 one byte
// repeated in all four bytes of every word, type 2 one word repeated, type 3
// the words as they are, type 0 nothing. Numbers are big-endian.
#include <algorithm>

#include "plugins/DeviVudevadadEderad/misc.h"

namespace {

enum RunType : uint32_t { EmptyRun = 0, ByteRun = 1, WordRun = 2, LiteralRun = 3 };

bool hasFourEqualBytes(uint32_t w) { return w == (w & 0xFF) * 0x01010101u; }

// Counts every byte; stores only into room already known to hold them all.
class Sink {
 public:
  explicit Sink(uint8_t *out) : out_(out) {}
  void byte(uint32_t b) {
    if (out_) out_[size_] = static_cast<uint8_t>(b);
    size_++;
  }
  void word(uint32_t w) {
    for (int shift = 24; shift >= 0; shift -= 8) byte(w >> shift);
  }
  void count(uint32_t v) {
    if (v <= 223) return byte(v);
    if (v <= 7935) return byte(224 + (v >> 8)), byte(v & 0xFF);
    byte(255);
    word(v);
  }
  size_t size() const { return size_; }

 private:
  uint8_t *out_;
  size_t size_ = 0;
};

size_t sameRunLength(const uint32_t *words, size_t count, size_t k) {
  size_t end = k + 1;
  while (end < count && words[end] == words[k]) end++;
  return end - k;
}

// A literal run from k ends before a word that equals its successor, or at
// the end of the bitmap.
size_t literalRunLength(const uint32_t *words, size_t count, size_t k) {
  size_t end = k + 1;
  while (end < count && !(end + 1 < count && words[end] == words[end + 1])) end++;
  return end - k;
}

void encode(const uint32_t *words, size_t count, Sink &out) {
  out.count(static_cast<uint32_t>(count));
  for (size_t k = 0; k < count;) {
    uint32_t w = words[k];
    size_t m = sameRunLength(words, count, k);
    if (m > 1 || hasFourEqualBytes(w)) {
      bool bytes = hasFourEqualBytes(w);
      out.count(static_cast<uint32_t>(m) << 2 | (bytes ? ByteRun : WordRun));
      bytes ? out.byte(w & 0xFF) : out.word(w);
      k += m;
      continue;
    }
    size_t n = literalRunLength(words, count, k);
    out.count(static_cast<uint32_t>(n) << 2 | LiteralRun);
    for (size_t i = 0; i < n; i++) out.word(words[k + i]);
    k += n;
  }
}

uint32_t wordAt(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Bytes of data after a run header, or none that fit in size_t arithmetic.
uint64_t dataBytes(uint32_t type, uint64_t count) {
  static const uint64_t perRun[] = {0, 1, 4, 0};
  return type == LiteralRun ? 4 * count : perRun[type];
}

}  // namespace

size_t compressedSize(const uint32_t *words, size_t count) {
  Sink counter(nullptr);
  encode(words, count, counter);
  return counter.size();
}

size_t compressBitmap(const uint32_t *words, size_t count, uint8_t *out, size_t capacity) {
  // Each word costs at most its four bytes and one header byte of a literal
  // run of its own; below that bound, measure before writing.
  bool roomy = capacity / 5 >= count + 1;
  if (!roomy && compressedSize(words, count) > capacity) return NotFound;
  Sink writer(out);
  encode(words, count, writer);
  return writer.size();
}

bool readCount(const uint8_t *in, size_t size, size_t *at, uint32_t *value) {
  size_t i = *at;
  if (i >= size) return false;
  uint32_t first = in[i];
  if (first <= 223) {
    *value = first;
    *at = i + 1;
  } else if (first < 255) {
    if (size - i < 2) return false;
    *value = (first - 224) << 8 | in[i + 1];
    *at = i + 2;
  } else {
    if (size - i < 5) return false;
    *value = wordAt(in + i + 1);
    *at = i + 5;
  }
  return true;
}

bool runsAreValid(const uint8_t *in, size_t size, size_t start, size_t wordCount) {
  uint64_t written = 0;
  for (size_t at = start; at < size;) {
    uint32_t header = 0;
    if (!readCount(in, size, &at, &header)) return false;
    uint64_t count = header >> 2, data = dataBytes(header & 3, count);
    if (count > wordCount - written || data > size - at) return false;
    written += (header & 3) == EmptyRun ? 0 : count;
    at += static_cast<size_t>(data);
  }
  return true;
}

void decodeRuns(const uint8_t *in, size_t size, size_t start, uint32_t *words) {
  for (size_t at = start; at < size;) {
    uint32_t header = 0;
    readCount(in, size, &at, &header);
    uint32_t count = header >> 2;
    switch (header & 3) {
      case ByteRun:
        std::fill(words, words + count, in[at++] * 0x01010101u);
        break;
      case WordRun:
        std::fill(words, words + count, wordAt(in + at));
        at += 4;
        break;
      case LiteralRun:
        for (uint32_t i = 0; i < count; i++, at += 4) words[i] = wordAt(in + at);
        break;
      default:
        continue;
    }
    words += count;
  }
}
