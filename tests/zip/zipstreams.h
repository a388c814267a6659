// Models of the image's compression streams, on a loaded heap: the stream
// objects laid out as the deflate module reads them, and the work the image
// does around its primitives (block framing, trees, headers, the sliding
// windows). Tests, the benchmark and the fuzzer's seeds drive the module
// through these.
#ifndef PLOVEX_TESTS_ZIP_ZIPSTREAMS_H
#define PLOVEX_TESTS_ZIP_ZIPSTREAMS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "objectmemory/objectmemory.h"

namespace zipmodel {

// Runs one of the module's functions as the dispatcher would, on the
// receiver and arguments; answers whether it succeeded, with its answer.
bool callModule(const char *function, const std::vector<oop> &receiverAndArguments, oop *answer = nullptr);

oop newBytes(uint32_t size);
oop newWords(uint32_t size);
oop newPointers(uint32_t size);
uint8_t *bytesOf(oop object);
uint32_t *wordsOf(oop object);
int32_t intAt(oop object, uint32_t slot);
void setInt(oop object, uint32_t slot, int32_t value);

// Compression levels 1..9: how far down a hash chain to look, and the
// match length that is good enough to stop looking.
struct Level {
  int32_t chainLength, goodMatch;
};
constexpr int MinLevel = 1, MaxLevel = 9;
Level levelSettings(int level);

// Each model makes room before it allocates its objects: none may be held
// by the caller across its construction.
class DeflateModel {
 public:
  explicit DeflateModel(int level, uint32_t blockCapacity = 16384);
  void write(const uint8_t *data, size_t size);
  // The raw deflate stream; empty after a failed primitive.
  std::vector<uint8_t> finish();
  bool failed() const { return failed_; }

 private:
  void process(bool atEnd);
  void slide();
  void flushBlock(bool last);
  void sendBits(uint32_t value, uint32_t bits);
  void alignToByte();
  void sendStored(bool last);
  void sendTrees(const std::vector<uint32_t> &literalLengths, const std::vector<uint32_t> &distanceLengths);
  void sendSymbols(const std::vector<uint32_t> &literalLengths, const std::vector<uint32_t> &distanceLengths);

  Level level_;
  oop stream_, window_, heads_, chain_, encoder_, literalStream_, distanceStream_, literalTree_, distanceTree_;
  int32_t blockStart_ = 0;
  bool primed_ = false, failed_ = false;
  std::vector<uint8_t> out_;
};

class InflateModel {
 public:
  // The image's stream reads 64 KB of input at a time into a 256 KB window;
  // a smaller window makes the tests slide it often.
  static constexpr int32_t ImageWindowSize = 262144;
  explicit InflateModel(uint32_t sourceSize = 65536, int32_t windowSize = 65536);
  // Adds input; answers false once the data is found damaged.
  bool write(const uint8_t *data, size_t size);
  // After the last input: whether the stream ended with its final block.
  bool finish();
  const std::vector<uint8_t> &output() const { return output_; }
  // Room for this much output, made once.
  void expectOutput(size_t size) { output_.reserve(size); }
  // The output, given away: the model is spent.
  std::vector<uint8_t> takeOutput() { return std::move(output_); }
  const std::string &error() const { return error_; }
  bool done() const { return done_; }

 private:
  void run();
  bool readHeader();
  bool copyStored();
  void drain();
  void slide();
  void fail(const char *why) { error_ = why; }

  oop stream_, window_, source_, literalTable_, distanceTable_;
  uint32_t sourceSize_;
  int32_t windowSize_, storedLeft_ = 0, delivered_ = 0;
  bool done_ = false;
  std::string error_;
  std::vector<uint8_t> output_;
};

}  // namespace zipmodel

#endif
