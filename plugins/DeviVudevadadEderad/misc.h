// The string and bitmap module: loops over byte strings under 256-byte
// tables, 8-bit sample widening and the run-length codec of word bitmaps.
// Every size and index comes from the image and is checked before use.
#ifndef PLOVEX_DEVIVUDEVADADEDERAD_MISC_H
#define PLOVEX_DEVIVUDEVADADEDERAD_MISC_H

#include <cstddef>
#include <cstdint>

#include "plugins/interpreterproxy.h"

extern const InterpreterProxy *miscProxy;

// A byte object's bytes as the primitives see them.
struct ByteSpan {
  uint8_t *bytes;
  uint32_t size;
};
struct WordSpan {
  uint32_t *words;
  uint32_t size;
};

// Operands at a stack depth; each fails the primitive and answers false when
// the value is not of the kind, leaving the stack as it was.
bool miscArgCountIs(int32_t count);
bool miscBytesAt(int32_t depth, ByteSpan *out);
bool miscWordsAt(int32_t depth, WordSpan *out);
bool miscIntAt(int32_t depth, int32_t *out);
// A byte table indexed by character code: at least 256 bytes.
bool miscTableAt(int32_t depth, const uint8_t **out);
bool miscFail();
// Called only once every operand has passed.
void miscAnswerReceiver();
void miscAnswerInt(int32_t value);

// The loops, on memory already checked. Indexes are 0-based here; "none"
// answers are SIZE_MAX.
constexpr size_t NotFound = SIZE_MAX;
int compareCollated(const uint8_t *a, size_t aSize, const uint8_t *b, size_t bSize, const uint8_t *order);
uint32_t stringHash(const uint8_t *s, size_t size, uint32_t speciesHash);
size_t findFirstIncluded(const uint8_t *s, size_t size, size_t start, const uint8_t *map);
size_t findByte(const uint8_t *s, size_t size, size_t start, uint8_t value);
size_t findSubstring(const uint8_t *key, size_t keySize, const uint8_t *body, size_t bodySize, size_t start,
                     const uint8_t *matchTable);

// The bitmap codec. A count code is the word count or run header: 1, 2 or 5
// bytes. compressedSize and compressBitmap agree byte for byte; the encoder
// writes only when the whole stream fits.
size_t compressedSize(const uint32_t *words, size_t count);
size_t compressBitmap(const uint32_t *words, size_t count, uint8_t *out, size_t capacity);
// Checks the runs from byte `start` to the end fit both the input and
// `wordCount` words; decodeRuns then writes them. Answers false, untouched,
// for damaged or oversized data.
bool runsAreValid(const uint8_t *in, size_t size, size_t start, size_t wordCount);
void decodeRuns(const uint8_t *in, size_t size, size_t start, uint32_t *words);
// The number code at `*at`, moving past it; false when it runs off the end.
bool readCount(const uint8_t *in, size_t size, size_t *at, uint32_t *value);

void primitiveCompareString();
void primitiveStringHash();
void primitiveTranslateStringWithTable();
void primitiveFindFirstInString();
void primitiveIndexOfAsciiInString();
void primitiveFindSubstring();
void primitiveConvert8BitSigned();
void primitiveCompressToByteArray();
void primitiveDecompressFromByteArray();

int32_t miscSetInterpreter(const InterpreterProxy *proxy);
const char *miscModuleName();

#endif
