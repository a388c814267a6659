// Deflate, inflate and CRC-32 throughput of the deflate module against zlib
// at its default level in the same run, with libdeflate as the upper
// anchor, over a corpus of text, binaries and already-compressed files of
// at least 50 MB. The module runs through the models of the image's
// streams (the C++ driver of its primitives, on a loaded heap).
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bench/benchheap.h"
#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "plugins/DivOdizod/zip.h"
#include "primitives/primitives.h"
#include "tests/zip/zipstreams.h"
#include "tools/heapwriter/heapwriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
const char *const ImagePath = "/tmp/plovex-bench-zip.image";
// Three full parts make 54 MiB, about 56.6 MB, which meets the 50 MB promised above if the
// directories hold enough data.
constexpr size_t PartBytes = 18u << 20;  // each kind of data; three kinds

// The models need the active process's frame to push on.
bool loadHeap() { return loadBenchHeap(ImagePath, 64u << 20); }

// Regular files under `dir` whose names pass `want`, until `limit` bytes.
void gather(const std::string &dir, bool (*want)(const std::string &), size_t limit, Bytes *out) {
  DIR *d = opendir(dir.c_str());
  // A directory that is missing or cannot be opened adds nothing and is not an error, so the
  // corpus can be smaller on some machines.
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  // readdir gives names in no fixed order. As the limit decides which files still get in, sorting
  // makes the same tree yield the same corpus.
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    // Skipping names that start with a dot leaves out hidden files and also "." and "..", which
    // would otherwise make the recursion endless.
    if (out->size() >= limit || name[0] == '.') continue;
    std::string path = dir + "/" + name;
    struct stat st;
    // lstat does not follow symbolic links, so a link is neither a directory nor a regular file
    // here and is skipped. Links therefore cannot lead into a loop.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      gather(path, want, limit, out);
    } else if (S_ISREG(st.st_mode) && want(name)) {
      FILE *f = std::fopen(path.c_str(), "rb");
      if (!f) continue;
      Bytes b(static_cast<size_t>(st.st_size));
      size_t n = std::fread(b.data(), 1, b.size(), f);
      std::fclose(f);
      // Appends just what was read, so a file that yields fewer bytes than its stated size adds no
      // padding.
      out->insert(out->end(), b.begin(), b.begin() + n);
    }
  }
  // The last file is appended whole and can overshoot the limit; the cut brings the part back to
  // the exact size.
  if (out->size() > limit) out->resize(limit);
}

bool isText(const std::string &n) {
  for (const char *suffix : {".st", ".cpp", ".h", ".md", ".txt", ".py", ".html", ".pm", ".pl"})
    if (n.size() > std::strlen(suffix) && n.compare(n.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
      return true;
  return false;
}
bool isCompressed(const std::string &n) { return n.size() > 3 && n.compare(n.size() - 3, 3, ".gz") == 0; }
bool anyFile(const std::string &) { return true; }

struct Part {
  const char *name;
  Bytes data;
};

std::vector<Part> corpus(const char *sourceDir) {
  Bytes text, binary, compressed;
  // All three directories share one limit: the source tree comes first, and the system directories
  // fill what is left.
  for (const char *dir : {sourceDir, "/usr/share", "/usr/lib/python3"}) gather(dir, isText, PartBytes, &text);
  gather("/usr/bin", anyFile, PartBytes, &binary);
  gather("/usr/share", isCompressed, PartBytes, &compressed);
  return {{"text", text}, {"binaries", binary}, {"compressed", compressed}};
}

template <typename F>
double seconds(F run, int rounds = 3) {
  // Answers the median of the rounds, or the single timing when rounds is 1. The callers' lambdas
  // capture by reference, so the result of the last round stays available for checking.
  std::vector<double> t;
  for (int i = 0; i < rounds; i++) {
    auto start = Clock::now();
    run();
    t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

Bytes zlibDeflate(const Bytes &in, int level) {
  z_stream z{};
  // Negative window bits select a raw deflate stream with a 32 KB window and no zlib header or
  // checksum, the form that libdeflate's deflate calls read and write as well.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so one call with Z_FINISH can complete the stream.
  Bytes out(deflateBound(&z, in.size()));
  z.next_in = const_cast<uint8_t *>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The caller must pass the original size, as the buffer does not grow. A stream that stops early
// leaves total_out smaller, and the caller's comparison with the original then fails.
Bytes zlibInflate(const Bytes &in, size_t size) {
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes out(size);
  z.next_in = const_cast<uint8_t *>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

Bytes ourDeflate(const Bytes &in) {
  zipmodel::DeflateModel d(6);
  // Input goes in pieces of 1 MiB with a shorter last one: 2.5 MiB is written as 1, 1 and 0.5.
  for (size_t at = 0; at < in.size(); at += 1 << 20) d.write(in.data() + at, std::min<size_t>(1 << 20, in.size() - at));
  return d.finish();
}

Bytes ourInflate(const Bytes &in, size_t size) {
  zipmodel::InflateModel m(65536, zipmodel::InflateModel::ImageWindowSize);
  m.expectOutput(size);
  for (size_t at = 0; at < in.size(); at += 1 << 20) m.write(in.data() + at, std::min<size_t>(1 << 20, in.size() - at));
  m.finish();
  return m.takeOutput();
}

double mbps(size_t bytes, double s) { return bytes / s / 1e6; }

}  // namespace

int main(int argc, char **argv) {
  // With an argument, the corpus starts from the parent of the given directory; without one, from
  // the current directory.
  std::string source = argc > 1 ? std::string(argv[1]) + "/.." : ".";
  if (!loadHeap()) return std::fprintf(stderr, "bench_zip: no heap\n"), 1;
  std::vector<Part> parts = corpus(source.c_str());
  Bytes all;
  for (const Part &p : parts) all.insert(all.end(), p.data.begin(), p.data.end());
  std::printf("corpus: %.1f MB (", all.size() / 1e6);
  for (const Part &p : parts) std::printf(" %s %.1f MB", p.name, p.data.size() / 1e6);
  std::printf(" )\n");
  bool sound = true;
  libdeflate_compressor *lc = libdeflate_alloc_compressor(6);
  libdeflate_decompressor *ld = libdeflate_alloc_decompressor();
  std::printf("%-11s %12s %12s %12s %10s %10s %10s %9s %9s\n", "part", "ours def", "zlib def", "libdef def",
              "size/zlib", "speed/zlib", "ours inf", "inf/zlib", "inf/libdf");
  size_t ourTotal = 0, zlibTotal = 0;
  for (const Part &p : parts) {
    Bytes ours, theirs, anchor(libdeflate_deflate_compress_bound(lc, p.data.size()));
    size_t anchorSize = 0;
    // Compression is timed once per library, while the decompression timings below take the median
    // of three rounds.
    double tOurs = seconds([&] { ours = ourDeflate(p.data); }, 1);
    double tZlib = seconds([&] { theirs = zlibDeflate(p.data, Z_DEFAULT_COMPRESSION); }, 1);
    double tAnchor = seconds([&] { anchorSize = libdeflate_deflate_compress(lc, p.data.data(), p.data.size(), anchor.data(), anchor.size()); }, 1);
    // zlib decodes the module's output here, and further down the module decodes zlib's. Checking
    // each against the other catches an error that the module's own two halves might share.
    sound = sound && zlibInflate(ours, p.data.size()) == p.data;
    Bytes back;
    double iOurs = seconds([&] { back = ourInflate(theirs, p.data.size()); });
    // This check must come before the next timing, which overwrites back with zlib's result.
    sound = sound && back == p.data;
    double iZlib = seconds([&] { back = zlibInflate(theirs, p.data.size()); });
    Bytes out(p.data.size());
    double iAnchor = seconds([&] {
      size_t n;
      libdeflate_deflate_decompress(ld, theirs.data(), theirs.size(), out.data(), out.size(), &n);
    });
    ourTotal += ours.size(), zlibTotal += theirs.size();
    // The size ratio is the module's over zlib's, so below 1 is smaller. The speed ratios divide
    // the other library's time by the module's, so above 1 the module is faster: 1 s against 0.5 s
    // prints 2.00.
    std::printf("%-11s %9.1f MB/s %7.1f MB/s %7.1f MB/s %10.4f %10.2f %5.1f MB/s %9.2f %9.2f\n", p.name,
                mbps(p.data.size(), tOurs), mbps(p.data.size(), tZlib), mbps(p.data.size(), tAnchor),
                double(ours.size()) / theirs.size(), tZlib / tOurs, mbps(p.data.size(), iOurs), iZlib / iOurs,
                iAnchor / iOurs);
    std::printf("%-11s sizes: ours %zu, zlib %zu, libdeflate %zu (ratio %.3f)\n", "", ours.size(), theirs.size(),
                anchorSize, double(theirs.size()) / p.data.size());
  }
  std::printf("deflate size ours/zlib over the corpus: %.4f (aim: at most 1.02)\n", double(ourTotal) / zlibTotal);
  // CRC-32 of the whole corpus: the module's routine, then through its
  // primitive a megabyte a call, against zlib and libdeflate.
  uint32_t a = 0, b = 0, c = 0;
  // The module's routine is given the starting value 0xFFFFFFFF, and its result is compared
  // without a final inversion. zlib and libdeflate do both steps themselves, so their results are
  // complemented to match. For no input they answer 0, whose complement is that same starting
  // value.
  double tCrc = seconds([&] { a = updateCrc32(0xFFFFFFFFu, all.data(), all.size()); }, 5);
  double tZlibCrc = seconds([&] { b = ~static_cast<uint32_t>(crc32(0, all.data(), static_cast<uInt>(all.size()))); }, 5);
  double tAnchorCrc = seconds([&] { c = ~libdeflate_crc32(0, all.data(), all.size()); }, 5);
  sound = sound && a == b && b == c;
  oop chunk = zipmodel::newBytes(1 << 20);
  double tPrim = seconds([&] {
    uint32_t crc = 0xFFFFFFFFu;
    // Each call continues from the checksum of the one before. Just whole pieces of 1 MiB are
    // taken, since the chunk has that fixed size; a shorter tail is left out.
    for (size_t at = 0; at + (1 << 20) <= all.size(); at += 1 << 20) {
      std::memcpy(firstByteOf(chunk), all.data() + at, 1 << 20);
      oop answer;
      // The range is 1 to 1,048,576, counted from one with both ends included. The checksum may
      // use all 32 bits, so it is converted to an integer object on the way in and back on the way
      // out.
      zipmodel::callModule("primitiveUpdateGZipCrc32",
                           {nilOop, positive32BitIntegerFor(crc), smallIntFor(1), smallIntFor(1 << 20), chunk}, &answer);
      crc = positive32BitValueOf(answer);
    }
  }, 3);
  // Counts the same whole pieces as the loop, so the rate is not credited with the tail: 2.5 MiB
  // counts as 2.
  size_t primBytes = all.size() / (1 << 20) * (1 << 20);
  std::printf("crc32: ours %.0f MB/s, through the primitive %.0f MB/s (with a copy), zlib %.0f MB/s, libdeflate %.0f MB/s;"
              " ours/zlib %.2f, ours/libdeflate %.2f\n",
              mbps(all.size(), tCrc), mbps(primBytes, tPrim), mbps(all.size(), tZlibCrc), mbps(all.size(), tAnchorCrc),
              tZlibCrc / tCrc, tAnchorCrc / tCrc);
  libdeflate_free_compressor(lc);
  libdeflate_free_decompressor(ld);
  std::remove(ImagePath);
  if (!sound) std::printf("MISMATCH: a round trip or a checksum disagreed\n");
  // The exit status reflects correctness alone; missing the size aim does not make the run fail.
  return sound ? 0 : 1;
}
