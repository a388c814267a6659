/*
 * Deflates and inflates raw streams around the module's primitives, doing in C++ what the
 * primitives leave to their caller: block headers, code construction, stored blocks, window slides
 * and buffer refills. On the way in, bytes go to a window, a primitive turns them into literal and
 * distance pairs, and each block is sent as stored, fixed or dynamic, whichever is estimated
 * smallest. On the way out, a loop driven by the stream's state field parses headers, runs the
 * block primitive or copies stored bytes, and drains the window. Both models share positions,
 * counts and bit buffers with the primitives through numbered slots of heap objects, so these must
 * be current before each call. Write may be called repeatedly, then finish once.
 */
#include "tests/zip/zipstreams.h"

#include <algorithm>
#include <cstring>

#include "interpreter/interpreter.h"
#include "interpreter/stack.h"
#include "objectmemory/collector.h"
#include "plugins/DivOdizod/zipcodes.h"
#include "plugins/moduleregistry.h"
#include "tests/plugins/modulecall.h"
#include "tests/zip/huffman.h"

namespace zipmodel {

bool callModule(const char *function, const std::vector<oop> &receiverAndArguments, oop *answer) {
  return callModuleFunction("DivOdizod", function, receiverAndArguments, answer);
}

oop newBytes(uint32_t size) { return allocate(splObj(ClassByteArray), size); }
oop newWords(uint32_t size) { return allocate(splObj(ClassBitmap), size); }
oop newPointers(uint32_t size) { return allocate(splObj(ClassArray), size); }
uint8_t *bytesOf(oop object) { return firstByteOf(object); }
uint32_t *wordsOf(oop object) { return reinterpret_cast<uint32_t *>(firstByteOf(object)); }
int32_t intAt(oop object, uint32_t slot) { return smallIntValue(fetchPointer(object, slot)); }
void setInt(oop object, uint32_t slot, int32_t value) { storePointer(object, slot, smallIntFor(value)); }

// Levels outside MinLevel to MaxLevel are taken to the nearer end, which keeps the index inside
// the table.
Level levelSettings(int level) {
  static const Level levels[] = {{4, 4},    {8, 8},     {32, 16},   {16, 16},   {32, 32},
                                 {128, 128}, {256, 128}, {1024, 258}, {4096, 258}};
  return levels[std::clamp(level, MinLevel, MaxLevel) - 1];
}

namespace {

constexpr int32_t WindowSize = 65536, HistorySize = 32768, HashSize = 32768;
// Bytes kept ahead of the last position compressed so that a match found
// never depends on where the input was split.
constexpr int32_t Lookahead = MaxMatch + 2;
// Smaller than a block's output may be: sendSymbols empties this buffer after each primitive call
// and calls again until every symbol is sent.
constexpr uint32_t EncoderBufferSize = 16384;
constexpr uint32_t StateFinal = 1, StateInBlock = 2;
// An inflate window with less than this much space left counts as full, so a block that stops
// there needs a slide and not more input.
constexpr int32_t SlideRoom = MaxMatch + 2;

// The order in which a dynamic header sends the lengths of its run-length code. Symbols seldom
// used stand at the end, so their zero lengths can be left off.
const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// RFC 1951's fixed lengths: 8 bits for symbols 0 to 143, 9 up to 255, 7 up to 279 and 8 up to 287.
std::vector<uint32_t> fixedLiteralLengths() {
  std::vector<uint32_t> l(288);
  for (uint32_t s = 0; s < 288; s++) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return l;
}

// Clears the whole object first, so a shorter list leaves no entries of the previous block behind.
// Words beyond the object's size are dropped: the 288 fixed lengths go into a tree of
// LiteralCodeCount entries this way.
void storeWords(oop object, const std::vector<uint32_t> &words) {
  std::fill(wordsOf(object), wordsOf(object) + fieldCountOf(object), 0u);
  std::copy(words.begin(), words.begin() + std::min<size_t>(words.size(), fieldCountOf(object)), wordsOf(object));
}

// A tree is a pair: code lengths in slot 0, bit-reversed codes in slot 1, both indexed by symbol.
oop treeObject(uint32_t size) {
  oop tree = newPointers(2);
  storePointer(tree, 0, newWords(size));
  storePointer(tree, 1, newWords(size));
  return tree;
}

// The codes are computed from the full list before storeWords cuts it to size, so symbols that do
// not fit still count in the assignment of the others.
void fillTree(oop tree, const std::vector<uint32_t> &lengths) {
  storeWords(fetchPointer(tree, 0), lengths);
  storeWords(fetchPointer(tree, 1), reversedCodes(lengths));
}

// Symbols 16, 17 and 18 as RFC 1951 run-length codes of a length sequence.
struct RunCode {
  uint32_t symbol, extra, extraBits;
};

// Zeros and other lengths are coded differently. Twenty zeros become symbol 18 with extra 9 (20 -
// 11). Nine fives become a literal 5, symbol 16 with extra 3 for six repeats, and two more literal
// fives, since 16 needs at least three.
std::vector<RunCode> runLengthCoded(const std::vector<uint32_t> &lengths) {
  std::vector<RunCode> codes;
  for (size_t i = 0; i < lengths.size();) {
    uint32_t l = lengths[i];
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == l) run++;
    size_t left = run;
    if (l == 0) {
      while (left >= 11) { size_t n = std::min<size_t>(left, 138); codes.push_back({18, uint32_t(n - 11), 7}); left -= n; }
      if (left >= 3) { codes.push_back({17, uint32_t(left - 3), 3}); left = 0; }
    } else {
      // Symbol 16 repeats the length before it, so the first of a run has to be sent as itself.
      codes.push_back({l, 0, 0});
      left--;
      while (left >= 3) { size_t n = std::min<size_t>(left, 6); codes.push_back({16, uint32_t(n - 3), 2}); left -= n; }
    }
    // What is left is a run too short for a repeat code, sent one by one; after the zero branch
    // this is at most two.
    for (; left > 0; left--) codes.push_back({l, 0, 0});
    i += run;
  }
  return codes;
}

// The size in bits of a block's symbols under the given code lengths, extra bits included but
// headers excluded. flushBlock compares the fixed and dynamic codes with it.
uint64_t symbolBits(const uint32_t *literalFrequencies, const uint32_t *distanceFrequencies,
                    const std::vector<uint32_t> &literalLengths, const std::vector<uint32_t> &distanceLengths) {
  uint64_t bits = 0;
  for (uint32_t s = 0; s < LiteralCodeCount; s++) {
    // Code 285 is never used: 258 goes as 284.
    uint32_t extra = s >= FirstLengthCode && s < LiteralCodeCount - 1 ? LengthRanges[s - FirstLengthCode].extraBits : 0;
    bits += uint64_t(literalFrequencies[s]) * (literalLengths[s] + extra);
  }
  for (uint32_t s = 0; s < DistanceCodeCount; s++)
    bits += uint64_t(distanceFrequencies[s]) * (distanceLengths[s] + DistanceRanges[s].extraBits);
  return bits;
}

// The number of lengths a header must send once trailing zeros are cut, but no fewer than the
// format's minimum.
size_t usedCount(const std::vector<uint32_t> &lengths, size_t minimum) {
  size_t n = lengths.size();
  while (n > minimum && lengths[n - 1] == 0) n--;
  return n;
}

}  // namespace

// ---- compression ----------------------------------------------------------

enum DeflateSlots : uint32_t { DWindow = 0, DReadLimit = 1, DBlockPosition = 7, DLiteralCount = 13, DMatchCount = 14 };

// A model holds its oops in C++ for its whole life: room is made before
// it allocates, so that nothing collects while it runs.
void reserveRoom() {
  constexpr uint32_t Room = 8u << 20;
  if (freeBytes() < Room) ensureFreeSpace(Room);
}

// Slots of the compression stream: 0 window, 1 read limit, 4 and 5 hash heads and chain, 6 rolling
// hash, 7 block position, 9 and 10 literals and distances, 11 and 12 their frequencies, 13 and 14
// the counts. The primitives find them by index, so the layout is fixed.
DeflateModel::DeflateModel(int level, uint32_t blockCapacity) : level_(levelSettings(level)) {
  reserveRoom();
  stream_ = newPointers(15);
  window_ = newBytes(WindowSize);
  heads_ = newWords(HashSize);
  chain_ = newWords(HashSize);
  storePointer(stream_, 0, window_);
  storePointer(stream_, 4, heads_);
  storePointer(stream_, 5, chain_);
  storePointer(stream_, 9, newBytes(blockCapacity));
  storePointer(stream_, 10, newWords(blockCapacity));
  storePointer(stream_, 11, newWords(LiteralCodeCount));
  storePointer(stream_, 12, newWords(DistanceCodeCount));
  for (uint32_t slot : {1u, 2u, 6u, 7u, 13u, 14u}) setInt(stream_, slot, 0);
  encoder_ = newPointers(6);
  storePointer(encoder_, 0, newBytes(EncoderBufferSize));
  for (uint32_t slot : {1u, 2u, 4u, 5u}) setInt(encoder_, slot, 0);
  literalStream_ = newPointers(3);
  distanceStream_ = newPointers(3);
  // The sending streams use the very arrays the compressor fills, so a block's symbols pass from
  // one primitive to the other without a copy.
  storePointer(literalStream_, 0, fetchPointer(stream_, 9));
  storePointer(distanceStream_, 0, fetchPointer(stream_, 10));
  literalTree_ = treeObject(LiteralCodeCount);
  distanceTree_ = treeObject(DistanceCodeCount);
}

void DeflateModel::write(const uint8_t *data, size_t size) {
  while (size > 0 && !failed_) {
    int32_t limit = intAt(stream_, DReadLimit);
    // A full window is moved down by half before more is copied; the limit has to be read again
    // because slide changes it from 65536 to 32768.
    if (limit == WindowSize) slide(), limit = intAt(stream_, DReadLimit);
    size_t n = std::min<size_t>(size, WindowSize - limit);
    std::memcpy(bytesOf(window_) + limit, data, n);
    setInt(stream_, DReadLimit, limit + static_cast<int32_t>(n));
    data += n, size -= n;
    process(false);
  }
}

// The final block is sent even if it is empty, as a stream needs a block marked last. Empty input
// takes the fixed code: 3 header bits and the 7-bit end-of-block code, padded to the two bytes 03
// 00. After a failure the answer is an empty vector.
std::vector<uint8_t> DeflateModel::finish() {
  process(true);
  if (!failed_) flushBlock(true);
  alignToByte();
  if (failed_) out_.clear();
  return out_;
}

// Compresses up to Lookahead bytes short of the data's end, or to the end itself when atEnd. The
// primitive answers true when the block should be ended; it is then flushed and the call repeated
// with the same last position.
void DeflateModel::process(bool atEnd) {
  // The rolling hash covers three bytes: it starts with the first two.
  if (!primed_ && intAt(stream_, DReadLimit) >= 2) {
    // Done once, as soon as two bytes are there, while the window still begins with the start of
    // the input. Bytes 0x61 and 0x62 give 0xC20 ^ 0x62 = 0xC42.
    setInt(stream_, 6, (bytesOf(window_)[0] << 5 ^ bytesOf(window_)[1]) & 0x7FFF);
    primed_ = true;
  }
  int32_t last = intAt(stream_, DReadLimit) - 1 - (atEnd ? 0 : Lookahead);
  oop full;
  while (!failed_) {
    if (!callModule("primitiveDeflateBlock", {stream_, smallIntFor(last), smallIntFor(level_.chainLength),
                                              smallIntFor(level_.goodMatch)}, &full)) {
      failed_ = true;
      return;
    }
    if (full != trueOop) return;
    flushBlock(false);
  }
}

// The block being built still needs its bytes for a stored block: it is
// ended before they move.
void DeflateModel::slide() {
  // A block starting in the lower half would lose its first bytes. One starting at 32768 or later
  // goes on across the slide, its start moved down with the data.
  if (blockStart_ < HistorySize) flushBlock(false);
  int32_t limit = intAt(stream_, DReadLimit);
  std::memmove(bytesOf(window_), bytesOf(window_) + HistorySize, static_cast<size_t>(limit - HistorySize));
  setInt(stream_, DReadLimit, limit - HistorySize);
  setInt(stream_, DBlockPosition, intAt(stream_, DBlockPosition) - HistorySize);
  // The block start, the read limit and the block position drop by the same distance as the bytes,
  // and the hash tables are updated for it too; one left out would point at the wrong data.
  blockStart_ -= HistorySize;
  for (oop table : {heads_, chain_})
    if (!callModule("primitiveDeflateUpdateHashTable", {nilOop, table, smallIntFor(HistorySize)})) failed_ = true;
}

// Adds bits above those pending, lowest first, and moves whole bytes to the output. With 5 bits
// pending, a 3-bit value is shifted by 5 and completes a byte. The value must have no bits set
// above its width: it is not masked, and they would spoil what follows. The pending bits live in
// the encoder object, so the sending primitive continues from them and leaves its own there.
void DeflateModel::sendBits(uint32_t value, uint32_t bits) {
  uint64_t buffer = static_cast<uint32_t>(intAt(encoder_, 4)) | uint64_t(value) << intAt(encoder_, 5);
  int32_t pending = intAt(encoder_, 5) + static_cast<int32_t>(bits);
  for (; pending >= 8; pending -= 8, buffer >>= 8) out_.push_back(static_cast<uint8_t>(buffer));
  setInt(encoder_, 4, static_cast<int32_t>(buffer));
  setInt(encoder_, 5, pending);
}

void DeflateModel::alignToByte() {
  int32_t pending = intAt(encoder_, 5);
  if (pending % 8) sendBits(0, 8 - pending % 8);
}

// Ends the current block: builds codes from its frequencies, estimates the three encodings, sends
// the cheapest and clears the counters. Without `last` an empty block is skipped; with it, one is
// sent regardless.
void DeflateModel::flushBlock(bool last) {
  int32_t position = intAt(stream_, DBlockPosition);
  if (!last && position == blockStart_) return;
  // These pointers go into the heap and are used again after sendSymbols has called the module,
  // which relies on no collection moving the arrays.
  uint32_t *lf = wordsOf(fetchPointer(stream_, 11)), *df = wordsOf(fetchPointer(stream_, 12));
  // The end-of-block symbol occurs once in every block but not among the compressor's symbols;
  // without this count it could get no code.
  lf[256] = 1;
  std::vector<uint32_t> literalLengths = codeLengths(std::vector<uint32_t>(lf, lf + LiteralCodeCount), MaxCodeBits);
  std::vector<uint32_t> distanceLengths = codeLengths(std::vector<uint32_t>(df, df + DistanceCodeCount), MaxCodeBits);
  // All 288 fixed lengths: the two codes never sent still shape the others.
  std::vector<uint32_t> fixedLiterals = fixedLiteralLengths(), fixedDistances(DistanceCodeCount, 5);
  // The dynamic header's own cost, measured by sending it into a scratch model is not worth it: count it.
  size_t hlit = usedCount(literalLengths, 257), hdist = usedCount(distanceLengths, 1);
  // Literal and distance lengths are coded as one sequence, so a run may cross from one to the
  // other.
  std::vector<uint32_t> all(literalLengths.begin(), literalLengths.begin() + hlit);
  all.insert(all.end(), distanceLengths.begin(), distanceLengths.begin() + hdist);
  std::vector<RunCode> runs = runLengthCoded(all);
  std::vector<uint32_t> runFrequencies(19, 0);
  for (const RunCode &r : runs) runFrequencies[r.symbol]++;
  // These lengths travel in 3-bit fields, hence the limit of 7.
  std::vector<uint32_t> runLengths = codeLengths(runFrequencies, 7);
  // The 5, 5 and 4-bit counts plus all 19 lengths. It is an upper estimate, since trailing zero
  // lengths are trimmed when sent. The 3 bits of block type are left out here and for the fixed
  // code alike.
  uint64_t header = 14 + 3 * 19;
  for (const RunCode &r : runs) header += runLengths[r.symbol] + r.extraBits;
  uint64_t dynamicBits = header + symbolBits(lf, df, literalLengths, distanceLengths);
  uint64_t fixedBits = symbolBits(lf, df, fixedLiterals, fixedDistances);
  uint64_t span = static_cast<uint64_t>(position - blockStart_);
  // Each piece of up to 65535 bytes is charged 32 bits for its two length words and 8 for header
  // and padding. A block of 1000 bytes counts as 8040 bits.
  uint64_t storedBits = span * 8 + 40 * (span / 65535 + 1);
  // Stored must beat both others outright; between equal fixed and dynamic sizes the fixed code
  // wins.
  if (storedBits < dynamicBits && storedBits < fixedBits) {
    sendStored(last);
  } else if (fixedBits <= dynamicBits) {
    // The last-block flag is the lowest bit and the type sits above it: type 1 gives 2, or 3 when
    // last; type 2 below gives 4 or 5.
    sendBits(last ? 3 : 2, 3);
    sendSymbols(fixedLiterals, fixedDistances);
  } else {
    sendBits(last ? 5 : 4, 3);
    sendBits(static_cast<uint32_t>(hlit - 257), 5);
    sendBits(static_cast<uint32_t>(hdist - 1), 5);
    size_t hclen = 19;
    while (hclen > 4 && runLengths[CodeLengthOrder[hclen - 1]] == 0) hclen--;
    sendBits(static_cast<uint32_t>(hclen - 4), 4);
    for (size_t i = 0; i < hclen; i++) sendBits(runLengths[CodeLengthOrder[i]], 3);
    std::vector<uint32_t> runCodes = reversedCodes(runLengths);
    for (const RunCode &r : runs) {
      sendBits(runCodes[r.symbol], runLengths[r.symbol]);
      if (r.extraBits) sendBits(r.extra, r.extraBits);
    }
    sendSymbols(literalLengths, distanceLengths);
  }
  // Cleared only now, because the sizes and sendSymbols depend on these counts; the next block
  // starts from zero.
  std::fill(lf, lf + LiteralCodeCount, 0u);
  std::fill(df, df + DistanceCodeCount, 0u);
  setInt(stream_, DLiteralCount, 0);
  setInt(stream_, DMatchCount, 0);
  blockStart_ = position;
}

// Copies the block's bytes from the window in pieces, as a length field holds at most 65535. A
// span of 65536 becomes pieces of 65535 and 1, and only the second can carry the last-block flag.
void DeflateModel::sendStored(bool last) {
  int32_t position = intAt(stream_, DBlockPosition);
  const uint8_t *bytes = bytesOf(window_);
  int32_t at = blockStart_;
  do {
    uint32_t n = static_cast<uint32_t>(std::min(position - at, 65535));
    bool final = last && at + static_cast<int32_t>(n) == position;
    sendBits(final ? 1 : 0, 3);
    // Length words start on a byte boundary. After them no bits are pending, so the bytes can be
    // appended to the output directly.
    alignToByte();
    sendBits(n, 16);
    sendBits(~n & 0xFFFF, 16);
    out_.insert(out_.end(), bytes + at, bytes + at + n);
    at += static_cast<int32_t>(n);
  } while (at < position);
}

// Sends the block's literal and distance pairs with the given codes, then the end-of-block code.
// Header bits sent earlier must still be in the encoder's bit buffer, where the primitive picks
// them up.
void DeflateModel::sendSymbols(const std::vector<uint32_t> &literalLengths,
                               const std::vector<uint32_t> &distanceLengths) {
  fillTree(literalTree_, literalLengths);
  fillTree(distanceTree_, distanceLengths);
  int32_t count = intAt(stream_, DLiteralCount);
  // Both streams run in step, one distance entry for each literal entry, so they share the literal
  // count as limit.
  for (oop s : {literalStream_, distanceStream_}) setInt(s, 1, 0), setInt(s, 2, count);
  oop encoderBytes = fetchPointer(encoder_, 0);
  while (intAt(literalStream_, 1) < count) {
    if (!callModule("primitiveZipSendBlock", {encoder_, literalStream_, distanceStream_, literalTree_, distanceTree_})) {
      failed_ = true;
      return;
    }
    int32_t written = intAt(encoder_, 1);
    out_.insert(out_.end(), bytesOf(encoderBytes), bytesOf(encoderBytes) + written);
    // Rewinds the encoder's byte position for the next round; the pending bits stay, as they
    // belong to the next byte.
    setInt(encoder_, 1, 0);
  }
  std::vector<uint32_t> codes = reversedCodes(literalLengths);
  sendBits(codes[256], literalLengths[256]);
}

// ---- decompression --------------------------------------------------------

enum InflateSlots : uint32_t { IReadLimit = 2, IState = 3, IBuffer = 4, ICount = 5, IPosition = 7, ILimit = 8 };

// Slots 2 to 5 hold read limit, state, bit buffer and bit count; 7 and 8 hold position and limit
// in the source. State 0 means no block is open, so the first run starts at a header.
InflateModel::InflateModel(uint32_t sourceSize, int32_t windowSize) : sourceSize_(sourceSize), windowSize_(windowSize) {
  reserveRoom();
  stream_ = newPointers(9);
  window_ = newBytes(static_cast<uint32_t>(windowSize));
  source_ = newBytes(sourceSize);
  literalTable_ = newWords(2048);
  distanceTable_ = newWords(1024);
  storePointer(stream_, 0, window_);
  storePointer(stream_, 6, source_);
  for (uint32_t slot : {1u, 2u, 3u, 4u, 5u, 7u, 8u}) setInt(stream_, slot, 0);
}

bool InflateModel::write(const uint8_t *data, size_t size) {
  while (size > 0 && error_.empty()) {
    if (done_) return true;  // what follows the last block is the caller's
    int32_t position = intAt(stream_, IPosition), limit = intAt(stream_, ILimit);
    // Unread bytes move to the front to make room for more. They may be part of a header, which is
    // parsed from its start again once more input is there.
    std::memmove(bytesOf(source_), bytesOf(source_) + position, static_cast<size_t>(limit - position));
    limit -= position;
    size_t n = std::min<size_t>(size, sourceSize_ - static_cast<uint32_t>(limit));
    std::memcpy(bytesOf(source_) + limit, data, n);
    setInt(stream_, IPosition, 0);
    setInt(stream_, ILimit, limit + static_cast<int32_t>(n));
    data += n, size -= n;
    run();
    // No room was gained: the unread bytes fill the whole buffer and still do not complete a
    // header, so waiting would never end.
    if (n == 0 && error_.empty() && !done_) fail("a header does not fit the input buffer");
  }
  return error_.empty();
}

// Runs once more on what is buffered, then delivers what remains in the window, even if the stream
// turns out damaged or truncated.
bool InflateModel::finish() {
  run();
  drain();
  if (error_.empty() && !done_) fail("truncated");
  return error_.empty();
}

// Goes from block to block until the stream ends, fails or needs input. The primitive works on an
// open block and clears StateInBlock at its end.
void InflateModel::run() {
  while (error_.empty() && !done_) {
    int32_t state = intAt(stream_, IState);
    if (state & StateInBlock) {
      if (!callModule("primitiveInflateDecompressBlock", {stream_, literalTable_, distanceTable_}))
        return fail("damaged compressed data");
      if (intAt(stream_, IState) & StateInBlock) {
        // A block still open either ran out of input or of window. Space beyond SlideRoom means
        // input is missing; otherwise the window slides and the primitive continues.
        if (intAt(stream_, IReadLimit) < windowSize_ - SlideRoom) return;  // waits for input
        slide();
      }
    } else if (storedLeft_ > 0) {
      // Tested before StateFinal, because a last stored block sets that flag while its bytes are
      // still to be copied.
      if (!copyStored()) return;
    } else if (state & StateFinal) {
      done_ = true;
    } else if (!readHeader()) {
      return;
    }
  }
}

namespace {

// Header bits read from the stream's fields, committed only when the whole
// header was there.
struct Cursor {
  oop stream;
  uint32_t buffer;
  int32_t count, position, limit;
  const uint8_t *source;

  explicit Cursor(oop s)
      : stream(s), buffer(static_cast<uint32_t>(intAt(s, IBuffer))), count(intAt(s, ICount)),
        position(intAt(s, IPosition)), limit(intAt(s, ILimit)), source(bytesOf(fetchPointer(s, 6))) {}
  // Takes the low n bits, reading source bytes only until there are enough; n of 0 reads nothing
  // and gives 0. False means the input ran out: the cursor may have advanced, but the stream's
  // fields are untouched until commit.
  bool bits(uint32_t n, uint32_t *value) {
    while (count < static_cast<int32_t>(n)) {
      if (position >= limit) return false;
      buffer |= uint32_t(source[position++]) << count;
      count += 8;
    }
    *value = buffer & ((1u << n) - 1);
    buffer = n == 32 ? 0 : buffer >> n;
    count -= static_cast<int32_t>(n);
    return true;
  }
  // One symbol through a table in the module's format.
  bool decode(const std::vector<uint32_t> &table, uint32_t *value, bool *bad) {
    // The top byte of word 0 is the number of bits for the first lookup. Starts count from 1, so
    // with start 2 and bits p = 5 the entry is word 6.
    uint32_t n = table[0] >> 24, start = 2, p;
    for (int step = 0; step < 16; step++) {
      if (n > 16) break;
      if (!bits(n, &p)) return false;
      size_t index = start - 1 + p;
      if (start == 0 || index >= table.size()) break;
      uint32_t word = table[index];
      // With these bits clear the word is the decoded value. Otherwise its top byte says how many
      // more bits to read and its low half where the next table starts. Bits read are not put
      // back, so no code may be shorter than the bits its path takes.
      if ((word & 0x3F000000) == 0) return *value = word, true;
      n = word >> 24, start = word & 0xFFFF;
    }
    *bad = true;
    return false;
  }
  // Until this is called, a header given up halfway leaves no trace in the stream, and a later try
  // begins at its first bit.
  void commit() const {
    setInt(stream, IBuffer, static_cast<int32_t>(buffer));
    setInt(stream, ICount, count);
    setInt(stream, IPosition, position);
  }
};

// Refuses a table larger than its object, where storeWords alone would cut it silently.
bool storeTable(oop object, const std::vector<uint32_t> &table) {
  if (table.size() > fieldCountOf(object)) return false;
  storeWords(object, table);
  return true;
}

}  // namespace

// Parses one block header and prepares its tables. False means either that more input is needed
// or, when error_ is set, that the data is bad.
bool InflateModel::readHeader() {
  Cursor c(stream_);
  uint32_t final, type;
  if (!c.bits(1, &final) || !c.bits(2, &type)) return false;
  std::vector<uint32_t> literalLengths, distanceLengths;
  if (type == 0) {
    uint32_t skip, length, check;
    // Drops the rest of the current byte, as length words are byte-aligned. With 13 bits left, 5
    // go and the whole byte stays as the first of the length.
    if (!c.bits(static_cast<uint32_t>(c.count % 8), &skip) || !c.bits(16, &length) || !c.bits(16, &check)) return false;
    if ((length ^ 0xFFFF) != check) return fail("stored block length check"), false;
    c.commit();
    storedLeft_ = static_cast<int32_t>(length);
    // StateInBlock stays clear, so run copies the stored bytes and does not call the primitive.
    setInt(stream_, IState, static_cast<int32_t>(final));
    return true;
  }
  if (type == 1) {
    literalLengths = fixedLiteralLengths();
    // All 32 five-bit codes are needed to make the code complete, although only 30 distances have
    // a meaning.
    distanceLengths.assign(32, 5);
  } else if (type == 2) {
    uint32_t hlit, hdist, hclen, l;
    if (!c.bits(5, &hlit) || !c.bits(5, &hdist) || !c.bits(4, &hclen)) return false;
    hlit += 257, hdist += 1, hclen += 4;
    // The 5-bit fields could give up to 288 and 32, more than the format has symbols for.
    if (hlit > 286 || hdist > 30) return fail("too many length or distance codes"), false;
    std::vector<uint32_t> runLengths(19, 0), runTable;
    for (uint32_t i = 0; i < hclen; i++) {
      if (!c.bits(3, &l)) return false;
      runLengths[CodeLengthOrder[i]] = l;
    }
    if (!decodingTable(runLengths, [](uint32_t s) { return s; }, &runTable))
      return fail("bad code lengths code"), false;
    std::vector<uint32_t> lengths;
    while (lengths.size() < hlit + hdist) {
      uint32_t symbol, extra;
      bool bad = false;
      if (!c.decode(runTable, &symbol, &bad)) return bad ? (fail("bad code lengths code"), false) : false;
      if (symbol < 16) {
        lengths.push_back(symbol);
        continue;
      }
      if (symbol == 16 && lengths.empty()) return fail("repeat with no previous length"), false;
      uint32_t repeat = symbol == 16 ? lengths.back() : 0;
      uint32_t extraBits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7, base = symbol == 18 ? 11 : 3;
      if (!c.bits(extraBits, &extra)) return false;
      // A repeat must end within the announced total: with 250 of 258 lengths known, a run of 11
      // zeros is an error.
      if (lengths.size() + base + extra > hlit + hdist) return fail("too many lengths"), false;
      lengths.insert(lengths.end(), base + extra, repeat);
    }
    literalLengths.assign(lengths.begin(), lengths.begin() + hlit);
    distanceLengths.assign(lengths.begin() + hlit, lengths.end());
    // A block without this code could never end.
    if (literalLengths[256] == 0) return fail("no end-of-block code"), false;
  } else {
    return fail("reserved block type"), false;
  }
  std::vector<uint32_t> literals, distances;
  if (!decodingTable(literalLengths, literalLengthValue, &literals) ||
      !decodingTable(distanceLengths, distanceValue, &distances) || !storeTable(literalTable_, literals) ||
      !storeTable(distanceTable_, distances))
    return fail("bad literal or distance code"), false;
  // The position moves past the header only when both tables are in place for the primitive.
  c.commit();
  setInt(stream_, IState, static_cast<int32_t>(final | StateInBlock));
  return true;
}

// Stored bytes come first from whole bytes left in the bit buffer.
bool InflateModel::copyStored() {
  int32_t r = intAt(stream_, IReadLimit);
  if (r == windowSize_) {
    slide();
    r = intAt(stream_, IReadLimit);
  }
  uint8_t *window = bytesOf(window_);
  // Remembered to tell progress from waiting: the answer is false when no byte could be copied and
  // the window has room, which means input is needed.
  int32_t before = storedLeft_;
  uint32_t buffer = static_cast<uint32_t>(intAt(stream_, IBuffer));
  int32_t count = intAt(stream_, ICount);
  // These bytes were read from the source earlier, so they precede what is still there.
  while (storedLeft_ > 0 && count >= 8 && r < windowSize_) {
    window[r++] = static_cast<uint8_t>(buffer);
    buffer >>= 8, count -= 8, storedLeft_--;
  }
  setInt(stream_, IBuffer, static_cast<int32_t>(buffer));
  setInt(stream_, ICount, count);
  int32_t position = intAt(stream_, IPosition), limit = intAt(stream_, ILimit);
  // Limited by the block, the input at hand and the space in the window; zero is fine.
  int32_t n = std::min({storedLeft_, limit - position, windowSize_ - r});
  std::memcpy(window + r, bytesOf(source_) + position, static_cast<size_t>(n));
  storedLeft_ -= n;
  setInt(stream_, IPosition, position + n);
  setInt(stream_, IReadLimit, r + n);
  return storedLeft_ < before || r + n == windowSize_;
}

// Appends the bytes written since the last call. delivered_ marks where they begin, so no byte is
// output twice.
void InflateModel::drain() {
  int32_t r = intAt(stream_, IReadLimit);
  output_.insert(output_.end(), bytesOf(window_) + delivered_, bytesOf(window_) + r);
  delivered_ = r;
}

// Keeps the last 32768 bytes, as later matches may reach back that far. With a read limit of
// 65000, bytes 32232 to 64999 move to the front. Draining comes first, because the move overwrites
// bytes not yet output.
void InflateModel::slide() {
  drain();
  int32_t r = intAt(stream_, IReadLimit);
  if (r <= HistorySize) return;
  std::memmove(bytesOf(window_), bytesOf(window_) + r - HistorySize, HistorySize);
  setInt(stream_, IReadLimit, HistorySize);
  // The history kept has been output already, so delivery resumes behind it.
  delivered_ = HistorySize;
}

}  // namespace zipmodel
