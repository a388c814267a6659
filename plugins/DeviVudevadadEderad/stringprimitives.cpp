// The string primitives. Indexes from the image are 1-based; a search start
// past the end finds nothing, one below 1 fails.
#include "plugins/DeviVudevadadEderad/misc.h"

namespace {

// A 1-based search start as a 0-based index.
bool searchStartAt(int32_t depth, size_t *start) {
  int32_t oneBased;
  if (!miscIntAt(depth, &oneBased)) return false;
  // Tested before the conversion: 0 would otherwise wrap to SIZE_MAX.
  if (oneBased < 1) return miscFail();
  *start = static_cast<size_t>(oneBased) - 1;
  return true;
}

// 0 can mean "none" because a real answer is at least 1: a hit at index 0 answers 1.
void answerIndex(size_t found) { miscAnswerInt(found == NotFound ? 0 : static_cast<int32_t>(found + 1)); }

}  // namespace

// Answers 1, 2 or 3 as the first string sorts before, equal to or after the second; a proper
// prefix sorts before.
void primitiveCompareString() {
  ByteSpan a, b;
  const uint8_t *order;
  if (!miscArgCountIs(3) || !miscBytesAt(2, &a) || !miscBytesAt(1, &b) || !miscTableAt(0, &order)) return;
  miscAnswerInt(compareCollated(a.bytes, a.size, b.bytes, b.size, order));
}

void primitiveStringHash() {
  ByteSpan s;
  int32_t speciesHash;
  if (!miscArgCountIs(2) || !miscBytesAt(1, &s) || !miscIntAt(0, &speciesHash)) return;
  // stringHash masks its result to 28 bits, so the signed answer is never negative.
  miscAnswerInt(static_cast<int32_t>(stringHash(s.bytes, s.size, static_cast<uint32_t>(speciesHash))));
}

void primitiveTranslateStringWithTable() {
  ByteSpan s;
  int32_t start, stop;
  const uint8_t *table;
  if (!miscArgCountIs(4) || !miscBytesAt(3, &s) || !miscIntAt(2, &start) || !miscIntAt(1, &stop) ||
      !miscTableAt(0, &table))
    return;
  // Bounding stop is enough: a start beyond stop, such as 1 with 0, leaves the loop nothing to do.
  if (start < 1 || stop < 0 || static_cast<uint32_t>(stop) > s.size) return static_cast<void>(miscFail());
  for (int32_t i = start - 1; i < stop; i++) s.bytes[i] = table[s.bytes[i]];
  miscAnswerReceiver();
}

void primitiveFindFirstInString() {
  ByteSpan s, map;
  size_t start = 0;
  if (!miscArgCountIs(3) || !miscBytesAt(2, &s) || !miscBytesAt(1, &map) || !searchStartAt(0, &start)) return;
  // A map of another size finds nothing instead of failing, and is never indexed.
  answerIndex(map.size == 256 ? findFirstIncluded(s.bytes, s.size, start, map.bytes) : NotFound);
}

void primitiveIndexOfAsciiInString() {
  int32_t value;
  ByteSpan s;
  size_t start = 0;
  if (!miscArgCountIs(3) || !miscIntAt(2, &value) || !miscBytesAt(1, &s) || !searchStartAt(0, &start)) return;
  // Without this test the narrowing below would turn 321 into 65 and find the wrong byte.
  bool isByte = value >= 0 && value <= 255;
  answerIndex(isByte ? findByte(s.bytes, s.size, start, static_cast<uint8_t>(value)) : NotFound);
}

void primitiveFindSubstring() {
  ByteSpan key, body;
  size_t start = 0;
  const uint8_t *table;
  if (!miscArgCountIs(4) || !miscBytesAt(3, &key) || !miscBytesAt(2, &body) || !searchStartAt(1, &start) ||
      !miscTableAt(0, &table))
    return;
  // An empty key, or one too long to fit from start on, answers 0.
  answerIndex(findSubstring(key.bytes, key.size, body.bytes, body.size, start, table));
}
