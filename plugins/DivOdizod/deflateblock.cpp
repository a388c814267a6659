// The compressor's inner loop: hash chains over the window, lazy matching,
// and the symbols and their frequencies stored for the image to encode.
#include <algorithm>

#include "plugins/DivOdizod/zip.h"
#include "plugins/DivOdizod/zipcodes.h"
#include "plugins/DivOdizod/zipfields.h"

namespace {

enum DeflateSlot : int32_t {
  DsWindow = 0,
  DsReadLimit = 1,
  DsState = 2,
  DsHashHeads = 4,
  DsHashChain = 5,
  DsHashValue = 6,
  DsBlockPosition = 7,
  DsLiterals = 9,
  DsDistances = 10,
  DsLiteralFrequencies = 11,
  DsDistanceFrequencies = 12,
  DsLiteralCount = 13,
  DsMatchCount = 14,
  DsSlotCount = 15,
};

constexpr int32_t HashTableSize = 32768;
constexpr uint32_t HashMask = 0x7FFF;
constexpr int32_t FarDistance = 8192;  // a 3-byte match further back costs more than its literals

struct Match {
  int32_t length, position;
};

class Deflater {
 public:
  bool load(StreamFields &s) {
    ByteArea window = s.bytes(DsWindow);
    readLimit = s.integer(DsReadLimit);
    s.integer(DsState);
    WordArea h = s.words(DsHashHeads), c = s.words(DsHashChain);
    hash = static_cast<uint32_t>(s.integer(DsHashValue));
    blockPosition = s.integer(DsBlockPosition);
    ByteArea literalBuffer = s.bytes(DsLiterals);
    WordArea distanceBuffer = s.words(DsDistances);
    WordArea lf = s.words(DsLiteralFrequencies), df = s.words(DsDistanceFrequencies);
    literalCount = s.integer(DsLiteralCount);
    matchCount = s.integer(DsMatchCount);
    if (!s.ok()) return false;
    bytes = window.bytes, heads = h.words, chain = c.words;
    literals = literalBuffer.bytes, capacity = literalBuffer.size, distances = distanceBuffer.words;
    literalFrequencies = lf.words, distanceFrequencies = df.words;
    return h.size == HashTableSize && c.size == HashTableSize && lf.size == LiteralCodeCount &&
           df.size == DistanceCodeCount && distanceBuffer.size >= capacity && readLimit >= 0 &&
           readLimit <= window.size && blockPosition >= 0 && literalCount >= 0 && matchCount >= 0;
  }

  void store(const StreamFields &s) const {
    s.store(DsHashValue, static_cast<int32_t>(hash));
    s.store(DsBlockPosition, blockPosition);
    s.store(DsLiteralCount, literalCount);
    s.store(DsMatchCount, matchCount);
  }

  bool full() const { return literalCount >= capacity; }
  int32_t validBytes() const { return readLimit; }

  // Runs from the block position up to lastIndex; answers whether the
  // block is full.
  bool deflate(int32_t lastIndex) {
    int32_t here = blockPosition;
    bool pending = false;
    Match prospect{};
    for (;;) {
      if (!pending) {
        prospect = findMatch(here, {MinMatch - 1, here});
        insert(here);
      }
      Match next = findMatch(here + 1, prospect);
      int32_t after;
      if (prospect.length < next.length || prospect.length < MinMatch) {
        storeLiteral(bytes[here]);
        after = here + 1;
        pending = lastIndex >= after && !full();
        if (pending) {
          insert(after);
          prospect = next;
        }
      } else {
        storeMatch(prospect.length, here - prospect.position);
        for (int32_t i = here + 1; i < here + prospect.length; i++) insert(i);
        after = here + prospect.length;
        pending = false;
      }
      if (full() || lastIndex < after) {
        blockPosition = after;
        return full();
      }
      here = after;
    }
  }

  int32_t chainLength = 0, goodMatch = 0;
  int32_t blockPosition = 0;

 private:
  // Bytes past the valid input read as 0: they only shape hash values,
  // never a match, whose length stops at the read limit.
  uint32_t byteAt(int32_t i) const { return i < readLimit ? bytes[i] : 0; }
  uint32_t hashAt(uint32_t h, int32_t i) const { return ((h << 5) & HashMask) ^ byteAt(i + 2); }

  void insert(int32_t i) {
    hash = hashAt(hash, i);
    chain[static_cast<uint32_t>(i) & HashMask] = heads[hash];
    heads[hash] = static_cast<uint32_t>(i);
  }

  // The longest match at i better than `best`, over the chain of earlier
  // positions with i's hash. The tables come from the image: a prospect at
  // or after i, or further back than the window, ends the search.
  Match findMatch(int32_t i, Match best) const {
    int32_t limit = std::min(MaxMatch, readLimit - i);
    if (best.length >= limit) return best;
    uint32_t q = heads[hashAt(hash, i)];
    // Compared before the distance: a huge entry would wrap round to a near one.
    if (q >= static_cast<uint32_t>(i) || static_cast<uint32_t>(i) - q - 1 > MaxDistance - 2) return best;
    uint32_t floor = i > MaxDistance ? static_cast<uint32_t>(i - MaxDistance) : 0;
    const uint8_t *here = bytes + i;
    for (int32_t c = chainLength;; c--) {
      const uint8_t *there = bytes + q;
      int32_t l = best.length;
      if (there[l] == here[l] && there[l - 1] == here[l - 1] && there[0] == here[0]) {
        int32_t k = 1;
        while (k < limit && there[k] == here[k]) k++;
        if (k == MinMatch && i - static_cast<int32_t>(q) > FarDistance) k = MinMatch - 1;
        if (k > l) {
          best = {k, static_cast<int32_t>(q)};
          if (k >= limit || k > goodMatch) break;
        }
      }
      if (c <= 1) break;
      q = chain[q & HashMask];
      if (q <= floor || q >= static_cast<uint32_t>(i)) break;
    }
    return best;
  }

  void storeLiteral(uint8_t literal) {
    literals[literalCount] = literal;
    distances[literalCount] = 0;
    literalCount++;
    literalFrequencies[literal]++;
  }

  void storeMatch(int32_t length, int32_t distance) {
    literals[literalCount] = static_cast<uint8_t>(length - MinMatch);
    distances[literalCount] = static_cast<uint32_t>(distance);
    literalCount++;
    matchCount++;
    literalFrequencies[lengthCodeOf(length)]++;
    distanceFrequencies[distanceCodeOf(distance - 1)]++;
  }

  const uint8_t *bytes = nullptr;
  int32_t readLimit = 0;
  uint32_t *heads = nullptr, *chain = nullptr;
  uint32_t hash = 0;
  uint8_t *literals = nullptr;
  int32_t capacity = 0;
  uint32_t *distances = nullptr;
  uint32_t *literalFrequencies = nullptr, *distanceFrequencies = nullptr;
  int32_t literalCount = 0, matchCount = 0;
};

}  // namespace

// deflateStream lastIndex chainLength goodMatch: answers whether the block
// must be ended.
void primitiveDeflateBlock() {
  StackArguments args(3);
  StreamFields stream(args.at(0), DsSlotCount);
  int32_t lastIndex = args.integer(1);
  Deflater d;
  d.chainLength = args.integer(2);
  d.goodMatch = args.integer(3);
  if (!args.ok() || !d.load(stream)) return zipProxy->primFail();
  if (lastIndex < d.blockPosition) return args.answer(zipProxy->falseValue());
  if (d.full()) return args.answer(zipProxy->trueValue());
  // Every symbol reads the byte at its position; matches stop at the read limit by themselves.
  if (lastIndex >= d.validBytes()) return zipProxy->primFail();
  bool blockFull = d.deflate(lastIndex);
  d.store(stream);
  args.answer(blockFull ? zipProxy->trueValue() : zipProxy->falseValue());
}

// anything table delta: slides the hash table down after the image moved
// the window's contents by delta.
void primitiveDeflateUpdateHashTable() {
  StackArguments args(2);
  WordArea table = args.words(1);
  int32_t delta = args.integer(2);
  if (!args.ok() || delta < 0) return zipProxy->primFail();
  uint32_t by = static_cast<uint32_t>(delta);
  for (int32_t i = 0; i < table.size; i++) table.words[i] = table.words[i] < by ? 0 : table.words[i] - by;
  zipProxy->stackDrop(2);
}
