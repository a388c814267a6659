// Each primitive on stream objects built by hand: what it stores and
// answers, the edge cases of its algorithm, and bad objects or values that
// must fail it without touching anything outside the objects.
#include <functional>

#include "plugins/DivOdizod/zipcodes.h"
#include "tests/zip/bitsink.h"

namespace {

// Numbers in these objects are small integers, so each read or write of one goes through a
// conversion.
int32_t intAt(oop o, uint32_t slot) { return smallIntValue(fetchPointer(o, slot)); }
void setInt(oop o, uint32_t slot, int32_t v) { storePointer(o, slot, smallIntFor(v)); }

// ---- primitiveDeflateBlock -----------------------------------------------

class DeflateBlockTest : public ZipFixture {
 protected:
  // A fresh deflate stream over `window` whose whole content is valid.
  static oop deflateStream(const Bytes &window, uint32_t capacity = 1024) {
    // The tests use these slots: 0 the window, 1 the read limit, 4 and 5 the hash heads and chain,
    // 6 the running hash, 7 the block position, 9 and 10 the literal and distance buffers, 11 and
    // 12 their frequencies, 13 the symbol count and 14 the match count.
    oop s = newPointers(15);
    storePointer(s, 0, bytesObject(window));
    // Both hash arrays need exactly 32768 words; BadStreamsFailAndChangeNothing shows one word
    // fewer in the heads and one more in the chain being refused.
    storePointer(s, 4, newWords(32768));
    storePointer(s, 5, newWords(32768));
    // The literal and distance buffers run in parallel, one entry in each per symbol, so they
    // share one capacity.
    storePointer(s, 9, newBytes(capacity));
    storePointer(s, 10, newWords(capacity));
    storePointer(s, 11, newWords(LiteralCodeCount));
    storePointer(s, 12, newWords(DistanceCodeCount));
    for (uint32_t slot : {2u, 6u, 7u, 13u, 14u}) setInt(s, slot, 0);
    setInt(s, 1, static_cast<int32_t>(window.size()));
    // The hash primed with the first two bytes, as the image starts a stream.
    if (window.size() >= 2) setInt(s, 6, (window[0] << 5 ^ window[1]) & 0x7FFF);
    return s;
  }
  bool deflateBlock(oop s, int32_t lastIndex, int32_t chain = 4096, int32_t good = 258) {
    return runNamed("primitiveDeflateBlock", {s, smallIntFor(lastIndex), smallIntFor(chain), smallIntFor(good)});
  }
  // One entry of the two parallel buffers. Distance 0 means that literal is a plain byte;
  // otherwise literal holds the match length less MinMatch.
  struct Symbol {
    uint32_t literal, distance;
    bool operator==(const Symbol &o) const { return literal == o.literal && distance == o.distance; }
  };
  // Reads as many entries as slot 13 counts, so it must not be called after a test has set that
  // count beyond the buffers.
  static std::vector<Symbol> symbols(oop s) {
    std::vector<Symbol> all;
    for (int32_t i = 0; i < intAt(s, 13); i++)
      all.push_back({firstByteOf(fetchPointer(s, 9))[i], wordsOf(fetchPointer(s, 10))[i]});
    return all;
  }
  static std::vector<Symbol> literals(const std::string &text) {
    std::vector<Symbol> all;
    // The cast comes first because char may be signed, and a byte above 127 would otherwise widen
    // to a huge value.
    for (char c : text) all.push_back({static_cast<uint8_t>(c), 0});
    return all;
  }
};

// A last index before the block position leaves nothing to do. That is a success answering false,
// not a failure.
TEST_F(DeflateBlockTest, LastIndexBelowBlockPositionAnswersFalseAndChangesNothing) {
  oop s = deflateStream(Bytes(100, 'a'));
  setInt(s, 7, 50);
  ASSERT_TRUE(deflateBlock(s, 49));
  EXPECT_EQ(result, falseOop);
  EXPECT_EQ(intAt(s, 7), 50);
  EXPECT_EQ(intAt(s, 13), 0);
}

// Six literals are followed by one match that covers positions 6 to 17 from distance 6,
// overlapping its own output, and then by the exclamation mark at 18. The position therefore ends
// at 19.
TEST_F(DeflateBlockTest, StoresLiteralsAndMatchesWithTheirFrequencies) {
  std::string text = "abcdefabcdefabcdef!";
  oop s = deflateStream(Bytes(text.begin(), text.end()));
  ASSERT_TRUE(deflateBlock(s, static_cast<int32_t>(text.size()) - 1));
  EXPECT_EQ(result, falseOop);
  std::vector<Symbol> expected = literals("abcdef");
  expected.push_back({12 - MinMatch, 6});
  expected.push_back({'!', 0});
  EXPECT_EQ(symbols(s), expected);
  EXPECT_EQ(intAt(s, 7), 19);
  EXPECT_EQ(intAt(s, 14), 1);
  // The later a's lie inside the match, so only the first is counted as a literal.
  EXPECT_EQ(wordsOf(fetchPointer(s, 11))['a'], 1u);
  EXPECT_EQ(wordsOf(fetchPointer(s, 11))[lengthCodeOf(12)], 1u);
  // distanceCodeOf takes the distance less one, so distance 6 is looked up as 5.
  EXPECT_EQ(wordsOf(fetchPointer(s, 12))[distanceCodeOf(5)], 1u);
}

// Three-byte groups that never repeat, and "abc" that none of them holds.
Bytes distinctFiller(size_t size) {
  Bytes b;
  // For the sizes used here k stays below 4096, so each high byte is at most 15. Three bytes in a
  // row include one of these, which is why "abc" cannot appear.
  for (uint32_t k = 0; b.size() < size; k++) b.push_back(uint8_t(k >> 8)), b.push_back(uint8_t(k));
  b.resize(size);
  return b;
}

TEST_F(DeflateBlockTest, ThreeByteMatchIsKeptOnlyUpTo8192Back) {
  for (size_t distance : {size_t(8192), size_t(8193)}) {
    // Position 0 is never reached along a chain: the pattern starts at 1.
    Bytes window = {'Z', 'a', 'b', 'c'}, filler = distinctFiller(distance - 3);
    // The second "abc" starts at 1 + 3 + (distance - 3), exactly distance bytes after the first.
    window.insert(window.end(), filler.begin(), filler.end());
    window.insert(window.end(), {'a', 'b', 'c'});
    // The window has up to 8197 bytes, nearly all sent as literals, so the capacity must exceed
    // that or the block would fill before the match.
    oop s = deflateStream(window, 16384);
    ASSERT_TRUE(deflateBlock(s, static_cast<int32_t>(window.size()) - 1));
    std::vector<Symbol> got = symbols(s);
    ASSERT_GE(got.size(), 1u);
    // At 8192 the last symbol is a match of length 3, stored as 0. One byte further back the same
    // three bytes must come out as literals.
    if (distance <= 8192)
      EXPECT_EQ(got.back(), (Symbol{0, uint32_t(distance)})) << distance;
    else
      EXPECT_EQ(std::vector<Symbol>(got.end() - 3, got.end()), literals("abc")) << distance;
  }
}

// At position 11 only "abc" could be copied from the start, while position 12 can copy the six
// bytes "bcdefg" from position 4. So the a goes out as a literal and the match has distance 8.
TEST_F(DeflateBlockTest, LongerMatchAtTheNextByteMakesThisOneALiteral) {
  std::string text = "abcQbcdefgRabcdefg";
  oop s = deflateStream(Bytes(text.begin(), text.end()));
  ASSERT_TRUE(deflateBlock(s, static_cast<int32_t>(text.size()) - 1));
  std::vector<Symbol> expected = literals("abcQbcdefgRa");
  expected.push_back({6 - MinMatch, 8});
  EXPECT_EQ(symbols(s), expected);
}

// After one literal x, the match at distance 1 takes the full 258 bytes, stored as 258 - 3 = 255.
// The remaining 41 bytes follow it, so only the second symbol is checked.
TEST_F(DeflateBlockTest, LongestMatchIs258AndCountsAsCode284) {
  oop s = deflateStream(Bytes(300, 'x'));
  ASSERT_TRUE(deflateBlock(s, 299));
  std::vector<Symbol> got = symbols(s);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[1], (Symbol{255, 1}));
  // The frequency must be counted under the code that primitiveZipSendBlock later sends, which for
  // 258 is 284, not 285.
  EXPECT_EQ(wordsOf(fetchPointer(s, 11))[284], 1u);
  EXPECT_EQ(wordsOf(fetchPointer(s, 11))[285], 0u);
}

// With room for four symbols the call answers true, meaning the block is full, and leaves the
// position at 4.
TEST_F(DeflateBlockTest, FullBlockAnswersTrueAndResumesWhereItStopped) {
  std::string text = "0123456789";
  oop s = deflateStream(Bytes(text.begin(), text.end()), 4);
  ASSERT_TRUE(deflateBlock(s, 9));
  EXPECT_EQ(result, trueOop);
  EXPECT_EQ(intAt(s, 7), 4);
  EXPECT_EQ(symbols(s), literals("0123"));
  // Clearing the count stands for the caller having sent the block; without it the second call
  // would find the buffers still full.
  setInt(s, 13, 0);
  ASSERT_TRUE(deflateBlock(s, 9));
  EXPECT_EQ(symbols(s), literals("4567"));
}

// The literal count past the buffer's size (the image's own damage) ends
// the block at once instead of storing past the buffer.
TEST_F(DeflateBlockTest, LiteralCountAtOrBeyondCapacityAnswersTrue) {
  // The capacity is 4, so the counts tried are exactly full, one beyond and far beyond. Neither
  // the count nor the position may move.
  for (int32_t count : {4, 5, 400}) {
    oop s = deflateStream(Bytes(64, 'q'), 4);
    setInt(s, 13, count);
    ASSERT_TRUE(deflateBlock(s, 63));
    EXPECT_EQ(result, trueOop) << count;
    EXPECT_EQ(intAt(s, 13), count);
    EXPECT_EQ(intAt(s, 7), 0);
  }
}

// Hash tables are the image's: entries at or after the position, or
// pointing at it, must never become a match of negative or zero distance.
TEST_F(DeflateBlockTest, ChainProspectsAtOrAfterThePositionAreNotMatches) {
  // Each entry damages the hash arrays for a block position i: one ahead of it, exactly at it, and
  // a word that is negative when read as signed. The last starts with a valid prospect, i - 1, and
  // damages what follows it.
  const std::function<void(oop heads, oop chain, uint32_t i)> spoils[] = {
      [](oop h, oop, uint32_t i) { std::fill(wordsOf(h), wordsOf(h) + 32768, i + 1); },
      [](oop h, oop, uint32_t i) { std::fill(wordsOf(h), wordsOf(h) + 32768, i); },
      [](oop h, oop, uint32_t) { std::fill(wordsOf(h), wordsOf(h) + 32768, 0xFFFFFFF0u); },
      // A first prospect in range whose chain leads forward again.
      [](oop h, oop c, uint32_t i) {
        std::fill(wordsOf(h), wordsOf(h) + 32768, i - 1);
        std::fill(wordsOf(c), wordsOf(c) + 32768, i + 5);
      },
  };
  for (const auto &spoil : spoils) {
    // All bytes are equal, so any prospect that gets compared matches at full length, and a wrong
    // one would show up in the symbols.
    Bytes window(600, 'm');
    oop s = deflateStream(window);
    setInt(s, 7, 300);
    spoil(fetchPointer(s, 4), fetchPointer(s, 5), 300);
    ASSERT_TRUE(deflateBlock(s, 599, 64));
    // Distances are unsigned words here, so a negative one would appear as a huge number and break
    // these upper bounds.
    for (const Symbol &sym : symbols(s)) EXPECT_LE(sym.distance, 300u) << "a distance reaching before the window";
    for (const Symbol &sym : symbols(s)) EXPECT_LT(sym.distance, 32768u);
  }
}

TEST_F(DeflateBlockTest, BadStreamsFailAndChangeNothing) {
  struct Case {
    const char *what;
    std::function<void(oop)> spoil;
    int32_t lastIndex;
  };
  // Each case spoils one thing in a good stream of 100 bytes with buffers of 1024 entries, mostly
  // by the smallest step: a read limit of 101, or a distance buffer of 1023. The byte object given
  // as hash heads has as many bytes as the right word array, so its size in bytes alone cannot
  // satisfy the check.
  const Case cases[] = {
      {"read limit beyond the window", [](oop s) { setInt(s, 1, 101); }, 50},
      {"negative read limit", [](oop s) { setInt(s, 1, -1); }, 50},
      {"last index at the read limit", [](oop s) { setInt(s, 1, 60); }, 60},
      {"negative block position", [](oop s) { setInt(s, 7, -3); }, 50},
      {"negative literal count", [](oop s) { setInt(s, 13, -1); }, 50},
      {"hash heads of 32767", [](oop s) { storePointer(s, 4, newWords(32767)); }, 50},
      {"hash chain of 32769", [](oop s) { storePointer(s, 5, newWords(32769)); }, 50},
      {"hash heads of bytes", [](oop s) { storePointer(s, 4, newBytes(32768 * 4)); }, 50},
      {"literal frequencies of 285", [](oop s) { storePointer(s, 11, newWords(285)); }, 50},
      {"distance frequencies of 31", [](oop s) { storePointer(s, 12, newWords(31)); }, 50},
      {"distance buffer shorter", [](oop s) { storePointer(s, 10, newWords(1023)); }, 50},
      {"window of words", [](oop s) { storePointer(s, 0, newWords(25)); }, 50},
      {"window nil", [](oop s) { storePointer(s, 0, nilOop); }, 50},
      {"hash value nil", [](oop s) { storePointer(s, 6, nilOop); }, 50},
      {"slot 2 nil", [](oop s) { storePointer(s, 2, nilOop); }, 50},
  };
  for (const Case &c : cases) {
    // A new stream for each case keeps the damage of one from reaching the next.
    oop s = deflateStream(Bytes(100, 'k'));
    c.spoil(s);
    EXPECT_FALSE(deflateBlock(s, c.lastIndex)) << c.what;
    // The window holds only k, so any symbol counted as a literal before the failure would raise
    // this frequency.
    EXPECT_EQ(wordsOf(fetchPointer(s, 11))['k'], 0u) << c.what;
  }
  // One slot fewer than the 15 that deflateStream makes.
  EXPECT_FALSE(runNamed("primitiveDeflateBlock", {newPointers(14), smallIntFor(0), smallIntFor(1), smallIntFor(1)}));
  EXPECT_FALSE(runNamed("primitiveDeflateBlock", {deflateStream(Bytes(10, 'k')), smallIntFor(5)}))
      << "a wrong argument count";
}

// A window filled to its last byte: every read stays inside it (ASan
// watches), and matches stop at the read limit.
TEST_F(DeflateBlockTest, MatchesStopAtTheReadLimit) {
  // The first r is a literal and the other 19 form one match at distance 1 that ends exactly at
  // the read limit, so the position becomes 20.
  oop s = deflateStream(Bytes(20, 'r'));
  ASSERT_TRUE(deflateBlock(s, 19));
  std::vector<Symbol> expected = {{'r', 0}, {19 - MinMatch, 1}};
  EXPECT_EQ(symbols(s), expected);
  EXPECT_EQ(intAt(s, 7), 20);
}

// ---- primitiveDeflateUpdateHashTable ---------------------------------------

TEST_F(ZipFixture, HashTableSlidesDownAndClampsAtZero) {
  // The values lie on both sides of the slide: 32768 becomes 0, 32769 becomes 1, and smaller ones
  // stay at 0 instead of wrapping. The largest word shows that the entries are compared as
  // unsigned.
  oop table = FixedCodes::wordObject({0, 1, 32767, 32768, 32769, 65535, 0xFFFFFFFFu});
  ASSERT_TRUE(runNamed("primitiveDeflateUpdateHashTable", {nilOop, table, smallIntFor(32768)}));
  EXPECT_EQ(result, nilOop);
  std::vector<uint32_t> expected = {0, 0, 0, 0, 1, 32767, 0xFFFFFFFFu - 32768};
  EXPECT_EQ(std::vector<uint32_t>(wordsOf(table), wordsOf(table) + 7), expected);
  // A negative slide and a table of bytes are both refused.
  EXPECT_FALSE(runNamed("primitiveDeflateUpdateHashTable", {nilOop, table, smallIntFor(-1)}));
  EXPECT_FALSE(runNamed("primitiveDeflateUpdateHashTable", {nilOop, newBytes(8), smallIntFor(1)}));
}

// ---- primitiveZipSendBlock -------------------------------------------------

class SendBlockTest : public ZipFixture {
 protected:
  // Slot 0 is the output, 1 the write position, 4 the bit buffer and 5 its bit count. The last two
  // carry unfinished bits from call to call.
  static oop encoder(uint32_t outputSize) {
    oop e = newPointers(6);
    storePointer(e, 0, newBytes(outputSize));
    for (uint32_t slot : {1u, 2u, 4u, 5u}) setInt(e, slot, 0);
    return e;
  }
  // Slot 1 is the next symbol to read and slot 2 the end of the symbols. A literal stream and its
  // distance stream must agree in both.
  static oop symbolStream(oop collection, int32_t position, int32_t limit) {
    oop s = newPointers(3);
    storePointer(s, 0, collection);
    setInt(s, 1, position);
    setInt(s, 2, limit);
    return s;
  }
  // Slot 0 holds the bit lengths and slot 1 the codes, already reversed for sending. An empty
  // codes argument means they are derived from the lengths.
  static oop tree(const std::vector<uint32_t> &lengths, std::vector<uint32_t> codes = {}) {
    if (codes.empty()) codes = zipmodel::reversedCodes(lengths);
    oop t = newPointers(2);
    storePointer(t, 0, FixedCodes::wordObject(lengths));
    storePointer(t, 1, FixedCodes::wordObject(codes));
    return t;
  }
  struct Block {
    oop enc, literalStream, distanceStream, literalTree, distanceTree;
  };
  // Each pair is a literal byte with distance 0, or a match length less 3 with its distance. The
  // distance tree has 30 codes where FixedCodes has 32; with equal lengths the codes are numbered
  // in order, so those 30 are the same in both.
  Block block(const std::vector<std::pair<uint32_t, uint32_t>> &symbols, uint32_t outputSize = 4096) {
    FixedCodes f;
    oop l = newBytes(static_cast<uint32_t>(symbols.size())), d = newWords(static_cast<uint32_t>(symbols.size()));
    for (size_t i = 0; i < symbols.size(); i++) firstByteOf(l)[i] = uint8_t(symbols[i].first), wordsOf(d)[i] = symbols[i].second;
    int32_t n = static_cast<int32_t>(symbols.size());
    return {encoder(outputSize), symbolStream(l, 0, n), symbolStream(d, 0, n), tree(f.literalLengths),
            tree(std::vector<uint32_t>(30, 5))};
  }
  bool send(const Block &b) {
    return runNamed("primitiveZipSendBlock", {b.enc, b.literalStream, b.distanceStream, b.literalTree, b.distanceTree});
  }
  // Everything sent, the output emptied after each call.
  Bytes sendAll(const Block &b, int *calls = nullptr) {
    Bytes out;
    int n = 0;
    // The count of calls ends the loop if the primitive answers success without moving its read
    // position.
    while (intAt(b.literalStream, 1) < intAt(b.literalStream, 2) && n < 100000) {
      EXPECT_TRUE(send(b));
      n++;
      oop bytes = fetchPointer(b.enc, 0);
      out.insert(out.end(), firstByteOf(bytes), firstByteOf(bytes) + intAt(b.enc, 1));
      // Only the write position is reset. The bit buffer and its count must stay, since the next
      // call continues in the middle of a byte.
      setInt(b.enc, 1, 0);
    }
    // What remains is written low byte first, with zeros above the last bit: 11 pending bits give
    // two bytes.
    for (int32_t bits = intAt(b.enc, 5), buffer = intAt(b.enc, 4); bits > 0; bits -= 8, buffer >>= 8)
      out.push_back(uint8_t(buffer));
    if (calls) *calls = n;
    return out;
  }
};

TEST_F(SendBlockTest, EncodesLiteralsAndMatchesAsFixedCodes) {
  FixedCodes f;
  BitSink expected;
  // The byte 0xD6 is above 143 and takes a 9-bit code, while h takes 8 bits, so the literals cover
  // both widths.
  for (uint32_t c : {uint32_t('h'), 0xD6u}) f.literal(expected, c);
  f.match(expected, 3, 2);
  f.match(expected, 258, 32768);
  f.match(expected, 100, 1000);
  // These are the same symbols in buffer form: lengths 3, 258 and 100 become 0, 255 and 97.
  Block b = block({{'h', 0}, {0xD6, 0}, {0, 2}, {255, 32768}, {97, 1000}});
  ASSERT_TRUE(send(b));
  EXPECT_EQ(result, smallIntFor(2 + 3 + 258 + 100)) << "the bytes the symbols stand for";
  EXPECT_EQ(intAt(b.literalStream, 1), 5);
  EXPECT_EQ(intAt(b.distanceStream, 1), 5);
  Bytes out(firstByteOf(fetchPointer(b.enc, 0)), firstByteOf(fetchPointer(b.enc, 0)) + intAt(b.enc, 1));
  // The bits still pending in the encoder must be added before comparing, because a BitSink
  // already holds its last partial byte.
  for (int32_t bits = intAt(b.enc, 5), buffer = intAt(b.enc, 4); bits > 0; bits -= 8, buffer >>= 8)
    out.push_back(uint8_t(buffer));
  EXPECT_EQ(out, expected.bytes);
}

// Code 284 starts at 227, and 227 + 31 = 258. Distance 1 is code 0, which has no extra bits, so
// nothing follows it.
TEST_F(SendBlockTest, Length258IsCode284WithExtra31) {
  FixedCodes f;
  BitSink expected;
  f.literal(expected, 284);
  expected.emit(31, 5);
  expected.emit(f.distanceCodes[0], 5);
  Block b = block({{255, 1}});
  EXPECT_EQ(sendAll(b), expected.bytes);
}

TEST_F(SendBlockTest, OutputSplitAcrossCallsIsTheSame) {
  std::vector<std::pair<uint32_t, uint32_t>> symbols;
  std::mt19937 rng(3);
  for (int i = 0; i < 500; i++)
    symbols.push_back({uint32_t(rng() % 256), rng() % 3 ? 0u : uint32_t(1 + rng() % 32768)});
  Bytes whole = sendAll(block(symbols));
  int calls;
  // A match needs at most 8 + 5 + 5 + 13 = 31 bits with these codes, so it fits the six-byte
  // output, but only a few symbols do per call.
  EXPECT_EQ(sendAll(block(symbols, 6), &calls), whole);
  EXPECT_GT(calls, 100) << "the small output forces many calls";
}

TEST_F(SendBlockTest, BadSymbolsTreesAndStreamsFail) {
  struct Case {
    const char *what;
    std::vector<std::pair<uint32_t, uint32_t>> symbols;
    std::function<void(Block &)> spoil;
  };
  // Returns a spoiler that overwrites one symbol's bit length in the literal tree. It captures by
  // value, since it runs after setLength has returned.
  auto setLength = [](uint32_t symbol, uint32_t bits) {
    return [=](Block &b) { wordsOf(fetchPointer(b.literalTree, 0))[symbol] = bits; };
  };
  // Most cases break one rule for a single symbol. The code 256 needs nine bits where a has eight;
  // {10, 4} is length 13, whose code lies past a tree of 257; distance 5000 needs a code past the
  // first 20; and distance 5 is code 4, whose length is cleared. The write position 4097 is one
  // past the default output of 4096 bytes.
  const Case cases[] = {
      {"literal with bit length 0", {{'a', 0}}, setLength('a', 0)},
      {"literal with bit length 32", {{'a', 0}}, setLength('a', 32)},
      {"literal with bit length 16", {{'a', 0}}, setLength('a', 16)},
      {"code wider than its length", {{'a', 0}}, [](Block &b) { wordsOf(fetchPointer(b.literalTree, 1))['a'] = 256; }},
      {"code array shorter than the lengths",
       {{'a', 0}},
       [](Block &b) { storePointer(b.literalTree, 1, newWords(LiteralCodeCount - 1)); }},
      {"literal beyond a short tree", {{200, 0}}, [](Block &b) { b.literalTree = tree(std::vector<uint32_t>(144, 8)); }},
      {"length code beyond the tree", {{10, 4}}, [](Block &b) { b.literalTree = tree(std::vector<uint32_t>(257, 9)); }},
      {"distance beyond 32768", {{10, 32769}}, nullptr},
      {"distance code beyond the tree", {{10, 5000}}, [](Block &b) { b.distanceTree = tree(std::vector<uint32_t>(20, 5)); }},
      {"distance without a code", {{10, 5}}, [](Block &b) { wordsOf(fetchPointer(b.distanceTree, 0))[4] = 0; }},
      {"read limit beyond the literals", {{'a', 0}}, [](Block &b) { setInt(b.literalStream, 2, 2), setInt(b.distanceStream, 2, 2); }},
      {"position beyond the read limit", {{'a', 0}}, [](Block &b) { setInt(b.literalStream, 1, 2), setInt(b.distanceStream, 1, 2); }},
      {"negative position", {{'a', 0}}, [](Block &b) { setInt(b.literalStream, 1, -1), setInt(b.distanceStream, 1, -1); }},
      {"streams that disagree", {{'a', 0}}, [](Block &b) { setInt(b.distanceStream, 1, 1); }},
      {"distances shorter than the literals", {{'a', 0}, {'b', 0}}, [](Block &b) { storePointer(b.distanceStream, 0, newWords(1)); }},
      {"write position beyond the output", {{'a', 0}}, [](Block &b) { setInt(b.enc, 1, 4097); }},
      {"negative write position", {{'a', 0}}, [](Block &b) { setInt(b.enc, 1, -1); }},
      {"32 pending bits", {{'a', 0}}, [](Block &b) { setInt(b.enc, 5, 32); }},
      {"negative bit buffer", {{'a', 0}}, [](Block &b) { setInt(b.enc, 4, -1); }},
      {"tree of one slot", {{'a', 0}}, [](Block &b) { b.literalTree = newPointers(1); }},
      {"encoder of five slots", {{'a', 0}}, [](Block &b) { b.enc = newPointers(5); }},
  };
  for (const Case &c : cases) {
    Block b = block(c.symbols);
    if (c.spoil) c.spoil(b);
    // The positions are read after the damage, so the checks below compare with the spoiled
    // values.
    int32_t position = intAt(b.literalStream, 1);
    oop writePosition = fieldCountOf(b.enc) > 1 ? fetchPointer(b.enc, 1) : nilOop;
    EXPECT_FALSE(send(b)) << c.what;
    EXPECT_EQ(intAt(b.literalStream, 1), position) << c.what;
    if (fieldCountOf(b.enc) > 1) {
      // The objects are compared rather than their numbers, so the slot must hold exactly what it
      // held before the call.
      EXPECT_EQ(fetchPointer(b.enc, 1), writePosition) << c.what;
    }
  }
}

// ---- primitiveInflateDecompressBlock ----------------------------------------

class InflateBlockTest : public ZipFixture {
 protected:
  // A stream inside a block, with the bits as its input and an output
  // window of `outputSize` bytes.
  static oop inflateStream(const Bytes &input, uint32_t outputSize = 1024) {
    // Slot 0 is the output window, 2 the bytes written so far, 3 the state, 4 and 5 the bit buffer
    // and its count, 6 the source, 7 the next source byte and 8 the source limit. State 3 means
    // inside a block.
    oop s = newPointers(9);
    storePointer(s, 0, newBytes(outputSize));
    storePointer(s, 6, bytesObject(input));
    for (uint32_t slot : {1u, 2u, 4u, 5u, 7u}) setInt(s, slot, 0);
    setInt(s, 3, 3);
    setInt(s, 8, static_cast<int32_t>(input.size()));
    return s;
  }
  // A table of 0 stands for the fixed one, so a test passes tables only when it needs its own.
  bool inflate(oop s, oop literalTable = 0, oop distanceTable = 0) {
    FixedCodes f;
    return runNamed("primitiveInflateDecompressBlock",
                    {s, literalTable ? literalTable : f.literalTable(), distanceTable ? distanceTable : f.distanceTable()});
  }
  // Slot 2 gives the number of valid bytes; the rest of the window is not looked at.
  static Bytes output(oop s) {
    const uint8_t *o = firstByteOf(fetchPointer(s, 0));
    return Bytes(o, o + intAt(s, 2));
  }
  // These three values together fix the exact input bit at which the next call resumes.
  struct BitState {
    int32_t buffer, count, position;
    bool operator==(const BitState &o) const { return buffer == o.buffer && count == o.count && position == o.position; }
  };
  static BitState bitState(oop s) { return {intAt(s, 4), intAt(s, 5), intAt(s, 7)}; }
};

// The first match copies 7 bytes from distance 3 and so reads bytes it has just written: "abc"
// grows to ten bytes. The second reaches back all ten, to the very first byte.
TEST_F(InflateBlockTest, DecodesLiteralsMatchesAndTheEndOfBlock) {
  FixedCodes f;
  BitSink in;
  for (uint32_t c : {'a', 'b', 'c'}) f.literal(in, c);
  f.match(in, 7, 3);   // overlapping: repeats "abc"
  f.match(in, 3, 10);  // distance = everything written
  f.literal(in, 256);
  oop s = inflateStream(in.bytes);
  ASSERT_TRUE(inflate(s));
  EXPECT_EQ(output(s), (Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'a', 'b', 'c'}));
  EXPECT_EQ(intAt(s, 3), 1) << "the end of block keeps only the state's low bit";
  // The end-of-block code is in the last byte, so the whole source must have been taken.
  EXPECT_EQ(intAt(s, 7), static_cast<int32_t>(in.bytes.size()));
}

TEST_F(InflateBlockTest, MatchReachingTheLastByteStopsBeforeItsCodes) {
  FixedCodes f;
  BitSink in;
  for (int i = 0; i < 5; i++) f.literal(in, 'x');
  f.match(in, 5, 1);  // 5 + 5 would end on index 9, the last of a 10-byte window
  oop s = inflateStream(in.bytes, 10);
  ASSERT_TRUE(inflate(s));
  // The match is left whole, with none of its bytes copied. The input not yet used is the buffered
  // bit count plus 8 for each unfetched byte, which must equal the total less 5 * 8 = 40.
  EXPECT_EQ(output(s), Bytes(5, 'x'));
  // Five 8-bit literals: the state is exactly at the match's first bit.
  EXPECT_EQ(intAt(s, 5) + 8 * (static_cast<int32_t>(in.bytes.size()) - intAt(s, 7)), 8 * static_cast<int32_t>(in.bytes.size()) - 40);
  EXPECT_LT(intAt(s, 5), 8) << "bytes fetched ahead and not used are given back";
  BitState before = bitState(s);
  ASSERT_TRUE(inflate(s));
  EXPECT_EQ(bitState(s), before) << "calling again without room changes nothing";
  // The state is still 3, so the block is not over and the match can be decoded once there is
  // room.
  EXPECT_EQ(intAt(s, 3), 3);
}

// Input that ends inside a symbol: nothing past the limit is read, and the
// symbol is left whole for the next call.
TEST_F(InflateBlockTest, InputEndingInsideASymbolLeavesItForTheNextCall) {
  FixedCodes f;
  BitSink in;
  f.literal(in, 'p');
  f.match(in, 40, 1);
  f.literal(in, 256);
  // Both ends are included: limit 0 gives the first call no input at all, and the last one gives
  // it the whole stream.
  for (int32_t limit = 0; limit <= static_cast<int32_t>(in.bytes.size()); limit++) {
    Bytes poisoned = in.bytes;
    // The extra byte lies past the largest limit, so with the full input a read beyond the limit
    // would fetch 0xFF rather than leave the object.
    poisoned.push_back(0xFF);
    oop s = inflateStream(poisoned);
    setInt(s, 8, limit);
    ASSERT_TRUE(inflate(s)) << limit;
    EXPECT_LE(intAt(s, 7), limit);
    // The same stream object goes on, so the saved bits and position must fit the new limit; the
    // output has to be right wherever the first call stopped.
    setInt(s, 8, static_cast<int32_t>(in.bytes.size()));
    ASSERT_TRUE(inflate(s)) << limit;
    Bytes expected = {'p'};
    expected.insert(expected.end(), 40, 'p');
    EXPECT_EQ(output(s), expected) << limit;
    EXPECT_EQ(intAt(s, 3), 1) << limit;
  }
}

TEST_F(InflateBlockTest, DamagedSymbolsAndTablesFail) {
  FixedCodes f;
  // Writes the given number of literals and then a match of length 3, so a distance above that
  // number points before the output's start.
  auto withDistance = [&](uint32_t written, uint32_t distance) {
    BitSink in;
    for (uint32_t i = 0; i < written; i++) f.literal(in, 'd');
    f.match(in, 3, distance);
    return in.bytes;
  };
  auto table = [](std::vector<uint32_t> words) { return FixedCodes::wordObject(words); };
  // One-level tables of one bit: symbol 0 on bit 0, symbol 1 on bit 1.
  auto oneBit = [&](uint32_t zero, uint32_t one) { return table({1u << 24, zero, one}); };
  struct Case {
    const char *what;
    Bytes input;
    oop literalTable, distanceTable;
  };
  // In the hand-made tables word 0 is the root, with its width from bit 24 up. For "distance 0",
  // the input 0x02 first gives bit 0, the literal a, then bit 1, a length of 3, then bit 0, the
  // distance word 0. A continuation holds a one-based start, so 0 points before the table, and 4
  // points just past a table of three words.
  const Case cases[] = {
      {"distance beyond the bytes written", withDistance(2, 3), 0, 0},
      {"distance with nothing written", withDistance(0, 1), 0, 0},
      {"distance 0", {0x02}, oneBit('a', 3 | 1u << 16), oneBit(0, 0)},
      {"length extra bits out of range", {0x01}, oneBit('a', 3 | 200u << 16), oneBit(1, 1)},
      {"distance extra bits out of range", {0x1C}, table({2u << 24, 'a', 'a', 'a', 3 | 1u << 16}), oneBit(1, 1 | 200u << 16)},
      {"length below 3", {0x03}, table({2u << 24, 'a', 'a', 'a', 2 | 1u << 16}), oneBit(1, 1)},
      {"length above 258", {0x03}, table({2u << 24, 'a', 'a', 'a', 259 | 1u << 16}), oneBit(1, 1)},
      {"continuation to word -1", {0x01}, table({1u << 24, 'a', 1u << 24 | 0}), oneBit(1, 1)},
      {"continuation past the table", {0x01}, table({1u << 24, 'a', 1u << 24 | 4}), oneBit(1, 1)},
      {"lookup of 17 bits", {0xFF, 0xFF, 0xFF}, table({17u << 24}), oneBit(1, 1)},
      {"continuations adding up to 17 bits", {0xFF, 0xFF, 0xFF}, table({9u << 24}), oneBit(1, 1)},
      {"lookup past a short table", {0x03}, table({2u << 24, 'a'}), oneBit(1, 1)},
  };
  for (const Case &c : cases) {
    Bytes input = c.input;
    if (std::string(c.what) == "continuations adding up to 17 bits") {
      // The one-word table listed in the case is not used. This one has 2^9 = 512 entries after
      // the root, each continuing for 8 bits from one-based word 2. All lookups stay inside it,
      // while the bits add up to 9 + 8 = 17.
      std::vector<uint32_t> words(1 + 512, 8u << 24 | 2);  // every 9-bit entry continues with 8 more bits
      words[0] = 9u << 24;
      oop s = inflateStream(input);
      EXPECT_FALSE(inflate(s, table(words), oneBit(1, 1))) << c.what;
      continue;
    }
    oop s = inflateStream(input);
    EXPECT_FALSE(inflate(s, c.literalTable, c.distanceTable)) << c.what;
    // Some cases decode good literals before the damage, yet the written count must still be 0:
    // progress may be stored only when the call succeeds.
    EXPECT_EQ(intAt(s, 2), 0) << c.what << ": the stream was changed";
  }
}

TEST_F(InflateBlockTest, BadStreamsFail) {
  struct Case {
    const char *what;
    std::function<void(oop)> spoil;
  };
  // The source has four bytes, so a limit of 5 is one too many. A buffer of 4 has bit 2 set, which
  // a bit count of 2 does not cover.
  const Case cases[] = {
      {"read limit -1", [](oop s) { setInt(s, 2, -1); }},
      {"negative source position", [](oop s) { setInt(s, 7, -1); }},
      {"source limit beyond the source", [](oop s) { setInt(s, 8, 5); }},
      {"negative bit count", [](oop s) { setInt(s, 5, -1); }},
      {"bit count of 31", [](oop s) { setInt(s, 5, 31); }},
      {"bits beyond the bit count", [](oop s) { setInt(s, 4, 4), setInt(s, 5, 2); }},
      {"source of words", [](oop s) { storePointer(s, 6, newWords(4)); }},
      {"output nil", [](oop s) { storePointer(s, 0, nilOop); }},
      {"state nil", [](oop s) { storePointer(s, 3, nilOop); }},
  };
  for (const Case &c : cases) {
    oop s = inflateStream({0x00, 0x00, 0x00, 0x00});
    c.spoil(s);
    EXPECT_FALSE(inflate(s)) << c.what;
  }
  // One slot fewer than the nine that inflateStream makes.
  EXPECT_FALSE(inflate(newPointers(8)));
  // A table needs at least its root word, which holds the width of the first lookup.
  EXPECT_FALSE(inflate(inflateStream({0}), newWords(0))) << "an empty table";
  EXPECT_FALSE(inflate(inflateStream({0}), newBytes(8))) << "a table of bytes";
}

TEST_F(InflateBlockTest, FullWindowReturnsAtOnce) {
  oop s = inflateStream({0x12, 0x34});
  // The written count equals the window's size, so there is no room at all. The call still
  // succeeds and takes nothing from the source.
  setInt(s, 2, 1024);
  ASSERT_TRUE(inflate(s));
  EXPECT_EQ(intAt(s, 7), 0);
}

// ---- primitiveUpdateGZipCrc32 ----------------------------------------------

TEST_F(ZipFixture, CrcOfAbcIsTheKnownValue) {
  // The x and y around the range 2 to 4 would change the result if either end were off by one.
  oop abc = bytesObject({'x', 'a', 'b', 'c', 'y'});
  ASSERT_TRUE(runNamed("primitiveUpdateGZipCrc32",
                       {nilOop, unsigned32(0xFFFFFFFFu), smallIntFor(2), smallIntFor(4), abc}));
  uint64_t crc;
  ASSERT_TRUE(unsignedValueOf(result, &crc));
  // The primitive works on the raw register: the caller starts it at all ones and inverts the
  // final value itself.
  EXPECT_EQ(~static_cast<uint32_t>(crc), 0x352441C2u);
  // The ranges start below 1, run backwards, end past the five bytes, and start negative. The
  // backwards one shows that an empty range is refused too.
  const int32_t bad[][2] = {{0, 3}, {3, 2}, {1, 6}, {-1, 1}};
  for (const auto &range : bad)
    EXPECT_FALSE(runNamed("primitiveUpdateGZipCrc32",
                          {nilOop, smallIntFor(0), smallIntFor(range[0]), smallIntFor(range[1]), abc}))
        << range[0] << ".." << range[1];
  // A previous CRC that is not a number fails the call, and so does a source made of words.
  EXPECT_FALSE(runNamed("primitiveUpdateGZipCrc32", {nilOop, nilOop, smallIntFor(1), smallIntFor(1), abc}));
  EXPECT_FALSE(runNamed("primitiveUpdateGZipCrc32", {nilOop, smallIntFor(0), smallIntFor(1), smallIntFor(1), newWords(2)}));
}

TEST_F(ZipFixture, ModuleNameAndVersionCheck) {
  auto name = reinterpret_cast<const char *(*)()>(namedFunction("getModuleName", "DivOdizod"));
  // ASSERT leaves the test here when the lookup finds nothing, so the null pointer is not called
  // on the next line.
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name(), "DivOdizod 22 January 2002 (i)");
}

}  // namespace
