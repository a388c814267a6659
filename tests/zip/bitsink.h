// Deflate streams written bit by bit for the tests: the fixed codes, and
// the module's lookup tables for them.
#ifndef PLOVEX_TESTS_ZIP_BITSINK_H
#define PLOVEX_TESTS_ZIP_BITSINK_H

#include "plugins/DivOdizod/zipcodes.h"
#include "tests/zip/huffman.h"
#include "tests/zip/zipfixture.h"

namespace {

using zipmodel::newBytes;
using zipmodel::newPointers;
using zipmodel::newWords;
using zipmodel::wordsOf;

// Bits sent least significant first, as deflate packs them.
struct BitSink {
  Bytes bytes;
  uint32_t bits = 0;
  // Appends the low n bits of value. A zero byte is opened whenever the bit count stands at a
  // multiple of 8, so bytes.back() exists before a bit is or-ed in. After emit(1, 1) and emit(1,
  // 2) the single byte is 0x03 and bits is 3.
  void emit(uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; i++, bits++) {
      if (bits % 8 == 0) bytes.push_back(0);
      bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (bits % 8));
    }
  }
};

std::vector<uint32_t> fixedLiteralLengths() {
  std::vector<uint32_t> l(288);
  for (uint32_t s = 0; s < 288; s++) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return l;
}

// The fixed codes, for sending and as the module's lookup tables.
struct FixedCodes {
  // Members are initialised in declaration order and the two code vectors read the length vectors,
  // so the lengths must stay above them. With all 32 five-bit distance codes present, that code is
  // complete.
  std::vector<uint32_t> literalLengths = fixedLiteralLengths(), distanceLengths = std::vector<uint32_t>(32, 5);
  std::vector<uint32_t> literalCodes = zipmodel::reversedCodes(literalLengths);
  std::vector<uint32_t> distanceCodes = zipmodel::reversedCodes(distanceLengths);
  void literal(BitSink &s, uint32_t symbol) const { s.emit(literalCodes[symbol], literalLengths[symbol]); }
  // Length 100 at distance 1000 goes out as its length code, extra 100 - 99 = 1, its distance
  // code, then extra 999 - 768 = 231. Distance ranges count from zero, hence distance - 1.
  void match(BitSink &s, uint32_t length, uint32_t distance) const {
    int32_t code = lengthCodeOf(static_cast<int32_t>(length));
    literal(s, static_cast<uint32_t>(code));
    const CodeRange &lr = LengthRanges[code - FirstLengthCode];
    s.emit(length - lr.base, lr.extraBits);
    int32_t dcode = distanceCodeOf(static_cast<int32_t>(distance - 1));
    s.emit(distanceCodes[dcode], 5);
    s.emit(distance - 1 - DistanceRanges[dcode].base, DistanceRanges[dcode].extraBits);
  }
  static oop table(const std::vector<uint32_t> &lengths, uint32_t (*valueOf)(uint32_t)) {
    std::vector<uint32_t> t;
    // A failed EXPECT does not return, so the caller still gets an object built from whatever t
    // then holds.
    EXPECT_TRUE(zipmodel::decodingTable(lengths, valueOf, &t));
    return wordObject(t);
  }
  oop literalTable() const { return table(literalLengths, zipmodel::literalLengthValue); }
  oop distanceTable() const { return table(distanceLengths, zipmodel::distanceValue); }
  static oop wordObject(const std::vector<uint32_t> &words) {
    oop w = newWords(static_cast<uint32_t>(words.size()));
    std::copy(words.begin(), words.end(), wordsOf(w));
    return w;
  }
};

inline oop bytesObject(const Bytes &bytes) {
  oop b = newBytes(static_cast<uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), firstByteOf(b));
  return b;
}
}  // namespace

#endif
