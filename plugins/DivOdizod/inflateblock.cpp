// The decompressor's inner loop: symbols decoded through the image's
// tables into the output window until the block ends, the window fills or
// the input runs out. A symbol is decoded whole or not at all, so the
// input may be split anywhere.
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/DivOdizod/zip.h"
#include "plugins/DivOdizod/zipcodes.h"
#include "plugins/DivOdizod/zipfields.h"

namespace {

enum InflateSlot : int32_t {
  IsOutput = 0,
  IsReadLimit = 2,
  IsState = 3,
  IsBitBuffer = 4,
  IsBitCount = 5,
  IsSource = 6,
  IsSourcePosition = 7,
  IsSourceLimit = 8,
  IsSlotCount = 9,
};

constexpr uint32_t EndOfBlock = 256;
constexpr uint32_t ContinuesMask = 0x3F000000;
constexpr uint32_t MaxLookupBits = 16;
constexpr uint32_t MaxLengthExtra = 5, MaxDistanceExtra = 13;
// The most bits a match takes after its length code: the length's extra
// bits and a distance lookup with its extra bits.
constexpr uint32_t MatchRestBits = MaxLengthExtra + MaxLookupBits + MaxDistanceExtra;

uint64_t littleEndian64(const uint8_t *p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Input bits, least significant first. `position` is the next byte to
// read. Bytes are fetched ahead, several at a time; the whole ones not used
// are given back at the end, which leaves the state a byte-at-a-time
// reader would.
struct BitReader {
  const uint8_t *source = nullptr;
  int32_t position = 0, limit = 0;
  uint64_t buffer = 0;
  int32_t count = 0, fetched = 0;

  void refill() {
    // Eight bytes at once where there are eight: the bits loaded beyond the
    // count are the input's own, loaded again the same next time.
    if (count <= 56 && limit - position >= 8) {
      buffer |= littleEndian64(source + position) << count;
      int32_t added = (63 - count) >> 3;
      position += added, fetched += added, count += added * 8;
      return;
    }
    while (count <= 56 && position < limit) {
      buffer |= static_cast<uint64_t>(source[position++]) << count;
      count += 8;
      fetched++;
    }
  }
  bool need(uint32_t bits) {
    if (count < static_cast<int32_t>(bits)) refill();
    return count >= static_cast<int32_t>(bits);
  }
  uint32_t take(uint32_t bits) {
    uint32_t value = static_cast<uint32_t>(buffer & ((uint64_t(1) << bits) - 1));
    buffer >>= bits;
    count -= static_cast<int32_t>(bits);
    return value;
  }
  void giveBack() {
    for (; fetched > 0 && count >= 8; fetched--) position--, count -= 8;
    buffer &= (uint64_t(1) << count) - 1;
  }
};

enum class Decoded { Value, NeedInput, Bad };

// The outcome of every lookup that ends within its first FastBits bits,
// found by walking the table once per call for each pattern of them. A
// table's words are compared with those the patterns were found for, so an
// unchanged table is walked once.
constexpr uint32_t FastBits = 10;

struct FastTable {
  std::vector<uint32_t> words;
  // The value in the top 24 bits, the bits read in the low byte, where a
  // shift takes its count straight from; 0 there: the lookup needs the full
  // walk.
  uint32_t entries[1u << FastBits];

  void prepare(const uint32_t *table, int64_t size) {
    if (words.size() == static_cast<size_t>(size) && std::equal(words.begin(), words.end(), table)) return;
    words.assign(table, table + size);
    for (uint32_t p = 0; p < (1u << FastBits); p++) entries[p] = walk(p);
  }
  uint32_t walk(uint32_t p) const {
    uint32_t bits = words[0] >> 24, used = 0;
    int64_t start = 2;
    for (;;) {
      used += bits;
      if (used > FastBits) return 0;
      int64_t index = start - 1 + ((p >> (used - bits)) & ((1u << bits) - 1));
      if (index < 0 || index >= static_cast<int64_t>(words.size())) return 0;
      uint32_t word = words[index];
      // Values wider than 24 bits are damage the full walk reports.
      if ((word & ContinuesMask) == 0) return word >> 24 ? 0 : word << 8 | used;
      bits = word >> 24;
      start = word & 0xFFFF;
    }
  }
};

FastTable fastLiterals, fastDistances;

struct Table {
  const uint32_t *words = nullptr;
  int64_t size = 0;
  const FastTable *fast = nullptr;

  Decoded decode(BitReader &in, uint32_t *value) const {
    if (in.count < static_cast<int32_t>(FastBits)) in.refill();
    uint32_t entry = fast->entries[in.buffer & ((1u << FastBits) - 1)];
    int32_t known = static_cast<int32_t>(entry & 0xFF);
    if (known > 0 && known <= in.count) {
      in.take(static_cast<uint32_t>(known));
      *value = entry >> 8;
      return Decoded::Value;
    }
    return walk(in, value);
  }

  // With a whole symbol's bits in the buffer: the lookup cannot run out.
  Decoded decodeFull(BitReader &in, uint32_t *value) const {
    uint32_t entry = fast->entries[in.buffer & ((1u << FastBits) - 1)];
    if (entry & 0xFF) {
      uint32_t known = entry & 0x3F;
      in.buffer >>= known;
      in.count -= static_cast<int32_t>(known);
      *value = entry >> 8;
      return Decoded::Value;
    }
    return walk(in, value);
  }

  Decoded walk(BitReader &in, uint32_t *value) const {
    uint32_t bits = words[0] >> 24, used = 0;
    int64_t start = 2;
    for (;;) {
      used += bits;
      if (used > MaxLookupBits) return Decoded::Bad;
      if (!in.need(bits)) return Decoded::NeedInput;
      int64_t index = start - 1 + in.take(bits);
      if (index < 0 || index >= size) return Decoded::Bad;
      uint32_t word = words[index];
      if ((word & ContinuesMask) == 0) return *value = word, Decoded::Value;
      bits = word >> 24;
      start = word & 0xFFFF;
    }
  }
};

class Inflater {
 public:
  bool load(StreamFields &s) {
    ByteArea output = s.bytes(IsOutput);
    int32_t readLimit = s.integer(IsReadLimit);
    state = s.integer(IsState);
    int32_t b = s.integer(IsBitBuffer), n = s.integer(IsBitCount);
    ByteArea source = s.bytes(IsSource);
    in.position = s.integer(IsSourcePosition);
    in.limit = s.integer(IsSourceLimit);
    if (!s.ok()) return false;
    out = output.bytes, last = output.size - 1, r = readLimit - 1;
    in.source = source.bytes, in.buffer = static_cast<uint32_t>(b), in.count = n;
    // A buffer holds no bits beyond its count; fewer than 32 of them.
    bool bitsSound = b >= 0 && n >= 0 && n < 31 && (static_cast<uint32_t>(b) >> n) == 0;
    return bitsSound && readLimit >= 0 && in.position >= 0 && in.limit >= 0 && in.limit <= source.size;
  }

  void store(const StreamFields &s) {
    in.giveBack();
    s.store(IsReadLimit, r + 1);
    s.store(IsState, state);
    s.store(IsBitBuffer, static_cast<int32_t>(in.buffer));
    s.store(IsBitCount, in.count);
    s.store(IsSourcePosition, in.position);
  }

  bool windowFull() const { return r >= last; }

  // False when the input is damaged.
  bool inflate(const Table &literals, const Table &distances) {
    if (in.position > in.limit) return true;
    switch (fastSymbols(literals, distances)) {
      case Step::More: break;
      case Step::Stop: return true;
      case Step::Retreat: break;
      case Step::Bad: return false;
    }
    while (!windowFull()) {
      BitReader saved = in;
      switch (symbol(literals, distances)) {
        case Step::More: break;
        case Step::Stop: return true;
        case Step::Retreat: in = saved; return true;
        case Step::Bad: return false;
      }
    }
    return true;
  }

 private:
  enum class Step { More, Stop, Retreat, Bad };

  static Step fromDecoded(Decoded d) { return d == Decoded::NeedInput ? Step::Retreat : Step::Bad; }

  bool extra(uint32_t bits, uint32_t *value) {
    if (!in.need(bits)) return false;
    *value = in.take(bits);
    return true;
  }

  // The common case, while a whole symbol's bits are surely in the input
  // and a longest match fits the window: nothing to save or check for
  // running out. Answers More where the careful loop takes over.
  Step fastSymbols(const Table &literals, const Table &distances) {
    while (in.limit - in.position >= 8 && last - r > MaxMatch) {
      // One code's bits, then the rest of a match's: a refill leaves 56 and
      // a code takes at most 16, so the second refill comes only when the
      // first did not, with the input untouched since the test above.
      if (in.count < static_cast<int32_t>(MaxLookupBits)) in.refill();
      uint32_t value;
      if (literals.decodeFull(in, &value) != Decoded::Value) return Step::Bad;
      if (value < EndOfBlock) {
        out[++r] = static_cast<uint8_t>(value);
        continue;
      }
      if (value == EndOfBlock) {
        state &= 1;
        return Step::Stop;
      }
      if (in.count < static_cast<int32_t>(MatchRestBits)) in.refill();
      uint32_t lengthField = (value >> 16) & 0xFF, lengthBits = lengthField > 1 ? lengthField - 1 : 0;
      if (lengthBits > MaxLengthExtra) return Step::Bad;
      int64_t length = (value & 0xFFFF) + in.take(lengthBits);
      if (distances.decodeFull(in, &value) != Decoded::Value) return Step::Bad;
      uint32_t distanceBits = (value >> 16) & 0xFF;
      if (distanceBits > MaxDistanceExtra) return Step::Bad;
      int64_t distance = (value & 0xFFFF) + in.take(distanceBits);
      if (!matchSound(length, distance)) return Step::Bad;
      copyMatch(static_cast<int32_t>(length), static_cast<int32_t>(distance));
    }
    return Step::More;
  }

  // A length outside 3..258 or a distance reaching before the first byte written is damage.
  bool matchSound(int64_t length, int64_t distance) const {
    return length >= MinMatch && length <= MaxMatch && distance >= 1 && distance <= MaxDistance && distance <= r + 1;
  }

  Step symbol(const Table &literals, const Table &distances) {
    uint32_t value;
    Decoded d = literals.decode(in, &value);
    if (d != Decoded::Value) return fromDecoded(d);
    if (value < EndOfBlock) {
      out[++r] = static_cast<uint8_t>(value);
      return Step::More;
    }
    if (value == EndOfBlock) {
      state &= 1;
      return Step::Stop;
    }
    uint32_t lengthField = (value >> 16) & 0xFF, lengthBits = lengthField > 1 ? lengthField - 1 : 0, more = 0;
    if (lengthBits > MaxLengthExtra) return Step::Bad;
    if (!extra(lengthBits, &more)) return Step::Retreat;
    int64_t length = (value & 0xFFFF) + more;
    d = distances.decode(in, &value);
    if (d != Decoded::Value) return fromDecoded(d);
    uint32_t distanceBits = (value >> 16) & 0xFF;
    if (distanceBits > MaxDistanceExtra) return Step::Bad;
    if (!extra(distanceBits, &more)) return Step::Retreat;
    int64_t distance = (value & 0xFFFF) + more;
    if (!matchSound(length, distance)) return Step::Bad;
    if (r + length >= last) return Step::Retreat;
    copyMatch(static_cast<int32_t>(length), static_cast<int32_t>(distance));
    return Step::More;
  }

  // Overlapping copies repeat the last `distance` bytes. Where the
  // distance allows, whole words at a time, the last word ending at the
  // match's end (it rewrites bytes of this match already in place).
  void copyMatch(int32_t length, int32_t distance) {
    uint8_t *to = out + r + 1;
    const uint8_t *from = to - distance;
    if (distance >= 8 && length >= 8) {
      copyInWords<8>(to, from, length);
    } else if (distance >= 4 && length >= 4) {
      copyInWords<4>(to, from, length);
    } else {
      for (int32_t k = 0; k < length; k++) to[k] = from[k];
    }
    r += length;
  }

  // length >= W and distance >= W: a word read never overlaps its write.
  template <int W>
  static void copyInWords(uint8_t *to, const uint8_t *from, int32_t length) {
    for (int32_t k = 0; k + W < length; k += W) std::memcpy(to + k, from + k, W);
    std::memcpy(to + length - W, from + length - W, W);
  }

  uint8_t *out = nullptr;
  int64_t last = 0, r = 0;  // the last index of the window, the last written
  int32_t state = 0;
  BitReader in;
};

}  // namespace

// inflateStream literalTable distanceTable: answers the receiver.
void primitiveInflateDecompressBlock() {
  StackArguments args(2);
  StreamFields stream(args.at(0), IsSlotCount);
  WordArea l = args.words(1), d = args.words(2);
  Inflater inflater;
  if (!args.ok() || l.size < 1 || d.size < 1 || !inflater.load(stream)) return zipProxy->primFail();
  if (inflater.windowFull()) return zipProxy->stackDrop(2), void();
  fastLiterals.prepare(l.words, l.size);
  fastDistances.prepare(d.words, d.size);
  if (!inflater.inflate(Table{l.words, l.size, &fastLiterals}, Table{d.words, d.size, &fastDistances}))
    return zipProxy->primFail();
  inflater.store(stream);
  zipProxy->stackDrop(2);
}
