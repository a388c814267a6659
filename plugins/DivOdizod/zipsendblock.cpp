// The encoder's inner loop: the stored symbols of a block through the
// image's code trees into the output, least significant bit first.
#include "plugins/DivOdizod/zip.h"
#include "plugins/DivOdizod/zipcodes.h"
#include "plugins/DivOdizod/zipfields.h"

namespace {

enum EncoderSlot : int32_t { EsOutput = 0, EsWritePosition = 1, EsState = 2, EsBitBuffer = 4, EsBitCount = 5 };
enum SymbolSlot : int32_t { SsCollection = 0, SsPosition = 1, SsReadLimit = 2 };
enum TreeSlot : int32_t { TsLengths = 0, TsCodes = 1 };

constexpr int32_t EncoderSlotCount = 6;
constexpr int32_t SymbolSlotCount = 3;
constexpr int32_t TreeSlotCount = 2;
// Bytes free before a symbol is sent; what a long match writes beyond
// them waits in the bit buffer.
constexpr int32_t SymbolRoom = 5;

class BitWriter {
 public:
  bool load(StreamFields &s) {
    ByteArea area = s.bytes(EsOutput);
    position = s.integer(EsWritePosition);
    s.integer(EsState);
    int32_t b = s.integer(EsBitBuffer), n = s.integer(EsBitCount);
    out = area.bytes, size = area.size, buffer = static_cast<uint32_t>(b), pending = n;
    return s.ok() && position >= 0 && position <= size && b >= 0 && n >= 0 && n <= 31;
  }
  bool store(const StreamFields &s) const {
    if (!fitsSmallInt(static_cast<int64_t>(buffer))) return false;
    s.store(EsWritePosition, position);
    s.store(EsBitBuffer, static_cast<int32_t>(buffer));
    s.store(EsBitCount, pending);
    return true;
  }
  void emit(uint32_t value, uint32_t bits) {
    buffer |= static_cast<uint64_t>(value) << pending;
    pending += static_cast<int32_t>(bits);
    flush();
  }
  void flush() {
    while (pending >= 8 && position < size) {
      out[position++] = static_cast<uint8_t>(buffer);
      buffer >>= 8;
      pending -= 8;
    }
  }
  bool hasRoom() const { return position + SymbolRoom <= size; }

 private:
  uint8_t *out = nullptr;
  int32_t size = 0, position = 0;
  uint64_t buffer = 0;  // fewer than 8 bits pending before each symbol: a symbol adds at most 48
  int32_t pending = 0;
};

struct CodeTree {
  const uint32_t *lengths = nullptr, *codes = nullptr;
  int32_t size = 0;

  bool load(ProxyOop tree) {
    StreamFields t(tree, TreeSlotCount);
    WordArea l = t.words(TsLengths), c = t.words(TsCodes);
    lengths = l.words, codes = c.words, size = l.size;
    return t.ok() && c.size == l.size;
  }
  // A symbol without a code (length 0), or with one longer than deflate
  // allows or wider than its length, cannot be sent.
  bool send(BitWriter &w, uint32_t symbol) const {
    if (symbol >= static_cast<uint32_t>(size)) return false;
    uint32_t bits = lengths[symbol], code = codes[symbol];
    if (bits == 0 || bits > MaxCodeBits || code >> bits != 0) return false;
    w.emit(code, bits);
    return true;
  }
};

bool sendExtra(BitWriter &w, uint32_t value, uint32_t bits) {
  if (value >> bits != 0) return false;
  if (bits) w.emit(value, bits);
  return true;
}

struct Symbols {
  const uint8_t *literals = nullptr;
  const uint32_t *distances = nullptr;
  int32_t position = 0, limit = 0;

  bool load(StreamFields &literalStream, StreamFields &distanceStream) {
    ByteArea l = literalStream.bytes(SsCollection);
    WordArea d = distanceStream.words(SsCollection);
    position = literalStream.integer(SsPosition);
    limit = literalStream.integer(SsReadLimit);
    bool same = distanceStream.integer(SsPosition) == position && distanceStream.integer(SsReadLimit) == limit;
    literals = l.bytes, distances = d.words;
    return literalStream.ok() && distanceStream.ok() && same && position >= 0 && position <= limit &&
           limit <= l.size && limit <= d.size;
  }
};

// One stored symbol; adds the bytes it stands for to *count.
bool sendSymbol(BitWriter &w, const CodeTree &literalTree, const CodeTree &distanceTree, uint32_t literal,
                uint32_t distance, int64_t *count) {
  if (distance == 0) {
    *count += 1;
    return literalTree.send(w, literal);
  }
  if (literal > MaxMatch - MinMatch || distance > MaxDistance) return false;
  int32_t length = static_cast<int32_t>(literal) + MinMatch;
  int32_t lengthCode = lengthCodeOf(length);
  const CodeRange &lr = LengthRanges[lengthCode - FirstLengthCode];
  uint32_t d = distance - 1;
  int32_t distanceCode = distanceCodeOf(static_cast<int32_t>(d));
  const CodeRange &dr = DistanceRanges[distanceCode];
  *count += length;
  return literalTree.send(w, static_cast<uint32_t>(lengthCode)) &&
         sendExtra(w, static_cast<uint32_t>(length - lr.base), lr.extraBits) &&
         distanceTree.send(w, static_cast<uint32_t>(distanceCode)) && sendExtra(w, d - dr.base, dr.extraBits);
}

}  // namespace

// encoder literalStream distanceStream literalTree distanceTree: answers
// the number of bytes the symbols sent stand for.
void primitiveZipSendBlock() {
  StackArguments args(4);
  StreamFields encoder(args.at(0), EncoderSlotCount);
  StreamFields literalStream(args.at(1), SymbolSlotCount), distanceStream(args.at(2), SymbolSlotCount);
  BitWriter w;
  Symbols s;
  CodeTree literalTree, distanceTree;
  bool loaded = w.load(encoder) && s.load(literalStream, distanceStream) && literalTree.load(args.at(3)) &&
                distanceTree.load(args.at(4));
  if (!args.ok() || !loaded) return zipProxy->primFail();
  w.flush();
  int64_t count = 0;
  int32_t i = s.position;
  for (; i < s.limit && w.hasRoom(); i++)
    if (!sendSymbol(w, literalTree, distanceTree, s.literals[i], s.distances[i], &count))
      return zipProxy->primFail();
  if (!fitsSmallInt(count) || !w.store(encoder)) return zipProxy->primFail();
  literalStream.store(SsPosition, i);
  distanceStream.store(SsPosition, i);
  args.answer(zipProxy->smallIntFor(static_cast<int32_t>(count)));
}
