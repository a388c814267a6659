// A loaded kernel heap for the deflate module's primitives, with the zlib
// calls the tests check them against.
#ifndef PLOVEX_TESTS_ZIP_ZIPFIXTURE_H
#define PLOVEX_TESTS_ZIP_ZIPFIXTURE_H

#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interpreter/interpreter.h"
#include "interpreter/stack.h"
#include "objectmemory/collector.h"
#include "plugins/moduleregistry.h"
#include "tests/primitives/primitivefixture.h"
#include "tests/zip/zipstreams.h"

using Bytes = std::vector<uint8_t>;

class ZipFixture : public PrimitiveFixture {
 protected:
  void SetUp() override {
    PrimitiveFixture::SetUp();
    // The models hold oops across allocations: room enough that none collects.
    ASSERT_TRUE(ensureFreeSpace(64u << 20));
    allocsPerYoungGC = 0xFFFFFFFFu;
  }
  void TearDown() override { EXPECT_EQ(unloadModule("DivOdizod"), 1); }

 public:
  bool runNamed(const char *function, const std::vector<oop> &receiverAndArguments) {
    return runModuleFunction("DivOdizod", function, receiverAndArguments);
  }
  static oop unsigned32(uint32_t v) { return v <= 0x3FFFFFFF ? smallIntFor(int32_t(v)) : largePositive32(v); }

  // Raw deflate (no zlib header) at a level and strategy.
  static Bytes zlibDeflate(const Bytes &in, int level, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, in.size()) + 16);
    z.next_in = const_cast<uint8_t *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
  // Raw inflate; false unless the stream ends cleanly with nothing after it.
  static bool zlibInflate(const Bytes &in, Bytes *out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    out->clear();
    uint8_t chunk[65536];
    z.next_in = const_cast<uint8_t *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int status;
    do {
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      status = inflate(&z, Z_NO_FLUSH);
      out->insert(out->end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (status == Z_OK);
    bool ok = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return ok;
  }

  static Bytes ourDeflate(const Bytes &in, int level, const std::vector<size_t> &splits = {}) {
    zipmodel::DeflateModel d(level);
    size_t at = 0;
    for (size_t s : splits) {
      d.write(in.data() + at, s - at);
      at = s;
    }
    d.write(in.data() + at, in.size() - at);
    Bytes out = d.finish();
    EXPECT_FALSE(d.failed());
    return out;
  }
  // Our inflate, the input given in pieces of at most `piece` bytes through
  // a source buffer of `sourceSize`.
  static bool ourInflate(const Bytes &in, Bytes *out, std::string *error = nullptr, size_t piece = 1 << 20,
                         uint32_t sourceSize = 65536) {
    zipmodel::InflateModel m(sourceSize);
    for (size_t at = 0; at < in.size(); at += piece)
      if (!m.write(in.data() + at, std::min(piece, in.size() - at))) break;
    bool ok = m.error().empty() && m.finish();
    *out = m.output();
    if (error) *error = m.error();
    return ok;
  }

  // Test inputs of every kind the module meets.
  struct Corpus {
    const char *name;
    Bytes data;
  };
  static std::vector<Corpus> corpora(size_t size) {
    std::mt19937 rng(7);
    Bytes text, binary, random, repetitive;
    static const char *const words[] = {"deflate ", "the ", "window ", "of ", "bytes ", "stream\n", "match ", "a "};
    while (text.size() < size) {
      const char *w = words[rng() % 8];
      text.insert(text.end(), w, w + std::strlen(w));
    }
    text.resize(size);
    for (size_t i = 0; i < size; i++) binary.push_back(static_cast<uint8_t>((i % 64 < 40 ? i * 7 : rng() % 4) & 0xFF));
    for (size_t i = 0; i < size; i++) random.push_back(static_cast<uint8_t>(rng()));
    repetitive.assign(size, 'z');
    return {{"text", text}, {"binary", binary}, {"random", random}, {"repetitive", repetitive}, {"empty", {}}};
  }
};

#endif
