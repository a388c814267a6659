// BitBlt throughput over a 1024 x 768 Form against its yardsticks in the
// same run: a rule-3 copy against memcpy; a rule-34 blend, a 32-to-16-bit
// conversion and a 1-to-32-bit expansion against pixman, and 10 000 glyphs
// of string display against pixman compositing the same glyphs. pixman is
// measured twice, with its SIMD code and with it disabled, each in a fresh
// process (see pixmanTimes).
#include <pixman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchheap.h"
#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "plugins/moduleregistry.h"
#include "primitives/primitives.h"
#include "tools/heapwriter/heapwriter.h"

namespace {

// Width is a multiple of 32, so a 1-bit row fills exactly Width / 32 = 32 words. Both sides index
// the mask rows with that quotient, and another width would need the quotient rounded up.
constexpr int32_t Width = 1024, Height = 768;
constexpr int Rounds = 15;
// A line of glyphs is 100 * 8 = 800 pixels wide and the 100 lines are 700 pixels high, so all the
// text fits the Form and the % Height on the line offsets never wraps with these values.
constexpr int GlyphCount = 10000, GlyphsPerLine = 100, GlyphWidth = 8, GlyphHeight = 7;
const char *const ImagePath = "/tmp/plovex-bench-bitblt.image";

using Clock = std::chrono::steady_clock;

template <typename F>
double medianMs(F run) {
  // With 15 rounds the sorted middle is times[7], so one slow round can't move the result far.
  // Whatever run does is timed, including any setup inside it.
  std::vector<double> times;
  run();  // warm up
  for (int i = 0; i < Rounds; i++) {
    auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Test pictures shared by both sides: premultiplied colours with every
// alpha, and a 1-bit pattern.
uint32_t premultiplied(uint32_t i) {
  // The factor 7 is odd, so 256 consecutive values of i give each alpha once. Scaling by a / 255
  // keeps every colour channel at or below its alpha. For i = 10, a = 70 and r, g, b = 130, 34, 18
  // become 35, 9, 4, which packs to 0x46230904.
  uint32_t a = (i * 7) & 255, r = (i * 13) & 255, g = (i * 29) & 255, b = (i * 53) & 255;
  return a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
}
// Exactly two of any five neighbouring pixels in a row are set; in row 0 these are x = 0 and x =
// 3, then the same again every five pixels.
bool maskBit(uint32_t x, uint32_t y) { return ((x * 7 + y * 3) % 5) < 2; }

// ---- pixman -------------------------------------------------------------

struct PixmanTimes {
  double blend, to16, expand, glyphs, copy;
  bool sawDisable;  // PIXMAN_DISABLE was in the environment the process started with
};

pixman_image_t *pixmanImage(pixman_format_code_t format, int w, int h, std::vector<uint32_t> &bits) {
  // The stride is in bytes, rounded up to a whole 32-bit word: 1024 pixels at 16 bits give 2048,
  // and the 760-pixel glyph strip at 1 bit gives 24 words, or 96 bytes.
  int stride = ((w * PIXMAN_FORMAT_BPP(format) + 31) / 32) * 4;
  bits.assign(static_cast<size_t>(stride / 4) * h, 0);
  // The image uses the vector's storage directly and doesn't own it, so bits must outlive the
  // image and must not be resized while the image is in use.
  return pixman_image_create_bits(format, w, h, bits.data(), stride);
}

PixmanTimes measurePixman() {
  std::vector<uint32_t> srcBits, dstBits, dst16Bits, maskBits, stripBits;
  pixman_image_t *src = pixmanImage(PIXMAN_a8r8g8b8, Width, Height, srcBits);
  pixman_image_t *dst = pixmanImage(PIXMAN_a8r8g8b8, Width, Height, dstBits);
  pixman_image_t *dst16 = pixmanImage(PIXMAN_x1r5g5b5, Width, Height, dst16Bits);
  pixman_image_t *mask = pixmanImage(PIXMAN_a1, Width, Height, maskBits);
  for (uint32_t i = 0; i < srcBits.size(); i++) srcBits[i] = premultiplied(i);
  // pixman's a1 is little-endian bit order on this machine.
  for (int y = 0; y < Height; y++)
    for (int x = 0; x < Width; x++)
      if (maskBit(x, y)) maskBits[y * (Width / 32) + x / 32] |= 1u << (x % 32);
  PixmanTimes t{};
  t.copy = medianMs([&] { pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, Width, Height); });
  t.blend = medianMs([&] {
    // OVER reads the destination, so it is reset to the same opaque colour before each blend;
    // otherwise every run would blend onto the result of the last. The fill is part of the time
    // here and in measureOurs alike.
    for (size_t i = 0; i < dstBits.size(); i++) dstBits[i] = 0xFF336699;
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, Width, Height);
  });
  t.to16 = medianMs([&] { pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst16, 0, 0, 0, 0, 0, 0, Width, Height); });
  // An a1 source has no colour channels, so a clear bit becomes 0 and a set bit becomes opaque
  // black, 0xFF000000. The two-entry map in measureOurs holds the same pair.
  t.expand = medianMs([&] { pixman_image_composite32(PIXMAN_OP_SRC, mask, nullptr, dst, 0, 0, 0, 0, 0, 0, Width, Height); });
  // Glyphs: a solid colour through each glyph's 1-bit mask out of a strip.
  int stripWidth = GlyphWidth * 95;
  pixman_image_t *strip = pixmanImage(PIXMAN_a1, stripWidth, GlyphHeight, stripBits);
  int stripWords = (stripWidth + 31) / 32;
  for (int y = 0; y < GlyphHeight; y++)
    for (int x = 0; x < stripWidth; x++)
      if (maskBit(x, y)) stripBits[y * stripWords + x / 32] |= 1u << (x % 32);
  pixman_color_t black = {0, 0, 0, 0xFFFF};
  pixman_image_t *solid = pixman_image_create_solid_fill(&black);
  t.glyphs = medianMs([&] {
    for (int i = 0; i < GlyphCount; i++) {
      // 7 and 95 share no factor, so any 95 glyphs in a row visit every cell of the strip once.
      int line = i / GlyphsPerLine, column = i % GlyphsPerLine, glyph = (i * 7) % 95;
      // The strip is the mask operand, so its x offset selects the glyph, and destination pixels
      // under clear bits keep their value.
      pixman_image_composite32(PIXMAN_OP_OVER, solid, strip, dst, 0, 0, glyph * GlyphWidth, 0,
                               column * GlyphWidth, line * GlyphHeight % Height, GlyphWidth, GlyphHeight);
    }
  });
  for (pixman_image_t *image : {src, dst, dst16, mask, strip, solid}) pixman_image_unref(image);
  return t;
}

// pixman picks its implementation once, in a library constructor that runs
// when the process starts, from PIXMAN_DISABLE in the environment. Setting
// the variable after that (or in a forked child of a process that already
// loaded pixman) changes nothing, so each pixman measurement runs in a fresh
// copy of this program, executed with the environment it needs.
const char *const ChildFlag = "--pixman-child";
// These names switch off pixman's SIMD implementations only. Its fast C paths have a name of their
// own, which is left out here, so they stay active.
const char *const PlainC = "mmx sse2 ssse3 sse4.1 avx2";
constexpr int ResultFd = 3;  // the child's times; its stdout carries what pixman says

int pixmanChild() {
  PixmanTimes t = measurePixman();
  // This records what the child really found in its environment, so that pixmanTimes can reject a
  // run made under the wrong setting.
  t.sawDisable = std::getenv("PIXMAN_DISABLE") != nullptr;
  // The struct goes through the pipe as raw bytes. That works because reader and writer are the
  // same executable and so agree on its layout.
  return write(ResultFd, &t, sizeof t) == static_cast<ssize_t>(sizeof t) ? 0 : 1;
}

// The environment of this process with PIXMAN_DISABLE set to disable, or
// removed when disable is null.
std::vector<std::string> childEnvironment(const char *disable) {
  std::vector<std::string> env;
  // The 15 characters compared include the '=', so a variable whose name merely starts with
  // PIXMAN_DISABLE is kept. Dropping the old entry first means the child never sees two values.
  for (char **e = environ; *e; e++)
    if (std::strncmp(*e, "PIXMAN_DISABLE=", 15) != 0) env.push_back(*e);
  if (disable) env.push_back(std::string("PIXMAN_DISABLE=") + disable);
  return env;
}

// Returns at end of file or on a read error. A pipe reaches its end only when every copy of its
// write end is closed, so the caller must close its own copies before calling.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Runs this program again as a pixman child; *said gets what pixman printed
// when it chose its implementation.
bool pixmanTimes(const char *disable, PixmanTimes *out, std::string *said) {
  std::vector<std::string> env = childEnvironment(disable);
  std::vector<char *> envp;
  // envp points into the strings of env, so env must stay unchanged until execve has used it.
  // execve finds the end of the list by the null pointer.
  for (std::string &e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  // /proc/self/exe names the running binary whatever the current directory is, so the child is the
  // same build as its parent.
  char self[] = "/proc/self/exe", flag[32];
  std::snprintf(flag, sizeof flag, "%s", ChildFlag);
  char *argv[] = {self, flag, nullptr};
  int results[2], text[2];
  if (pipe(results) != 0) return false;
  if (pipe(text) != 0) return false;
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The result pipe's read end may itself have the number 3, as the first free descriptor. dup2
    // then replaces it with the write end, and the loop below spares 1 and ResultFd so that the
    // new copies stay open across the exec.
    if (dup2(text[1], 1) < 0 || dup2(results[1], ResultFd) < 0) _exit(127);
    for (int fd : {results[0], results[1], text[0], text[1]})
      if (fd != ResultFd && fd != 1) close(fd);
    execve(self, argv, envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers inherited
    // from the parent, and the status 127 makes the parent report failure.
    _exit(127);
  }
  // Without these two closes the parent would hold write ends of its own, and readAll would wait
  // for ever after the child had exited.
  close(results[1]);
  close(text[1]);
  std::string bytes = readAll(results[0]);
  *said = readAll(text[0]);
  close(results[0]);
  close(text[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A result counts only if the whole struct arrived and the child exited normally with status 0.
  // A child that crashed or wrote part of it is a failure, not a set of odd times.
  if (bytes.size() != sizeof *out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::memcpy(out, bytes.data(), sizeof *out);
  // Succeeds only if the variable was present in the child exactly when one was asked for.
  return out->sawDisable == (disable != nullptr);
}

// ---- our side -----------------------------------------------------------

bool loadHeap() { return loadBenchHeap(ImagePath, 128u << 20); }

// Counts whole words in a row, rounding up; a negative depth counts by its magnitude. 1024 pixels
// at depth 16 are 512 words, and 760 pixels at depth 1 are 24. The depth must not be 0 or exceed
// 32.
uint32_t rowWords(int32_t w, int32_t depth) {
  int32_t ppw = 32 / (depth < 0 ? -depth : depth);
  return static_cast<uint32_t>((w + ppw - 1) / ppw);
}

oop form(int32_t w, int32_t h, int32_t depth) {
  // The Bitmap is held only in a local variable while the next object is allocated. That depends
  // on loadBenchHeap having put off young collections, since nothing in the heap refers to it yet.
  oop bits = allocate(splObj(ClassBitmap), rowWords(w, depth) * static_cast<uint32_t>(h));
  oop f = allocate(splObj(ClassArray), 4);
  storePointer(f, 0, bits);
  storePointer(f, 1, smallIntFor(w));
  storePointer(f, 2, smallIntFor(h));
  storePointer(f, 3, smallIntFor(depth));
  return f;
}
// Gives a raw address inside the heap, valid only while the Bitmap doesn't move. measureOurs keeps
// such pointers across many calls, so no collection may move objects in between.
uint32_t *wordsOf(oop f) { return reinterpret_cast<uint32_t *>(firstByteOf(fetchPointer(f, 0))); }

// Only slots 0, 1 and 3 are set here. The callers add what else they need: a two-entry colour map
// in slot 14, and for strings slots 4, 5 and 7 as well.
oop bitBlt(oop dest, oop source, int32_t rule) {
  oop b = allocate(splObj(ClassArray), 15);
  storePointer(b, 0, dest);
  storePointer(b, 1, source);
  storePointer(b, 3, smallIntFor(rule));
  return b;
}

oop wordObject(const std::vector<uint32_t> &words) {
  oop w = allocate(splObj(ClassBitmap), static_cast<uint32_t>(words.size()));
  // The values are raw 32-bit words and not object references, hence the store that treats them as
  // plain data.
  for (uint32_t i = 0; i < words.size(); i++) storePointerUnchecked(w, i, words[i]);
  return w;
}

// Calls a primitive as a send would: receiver pushed first, then the arguments, with the receiver
// left out of sendArgCount. The seven values for displayString give a count of 6, and a lone
// BitBlt gives 0.
bool runWith(void (*function)(), const std::vector<oop> &receiverAndArguments) {
  uint32_t base = vmSP;
  for (oop v : receiverAndArguments) push(v);
  sendArgCount = static_cast<int32_t>(receiverAndArguments.size()) - 1;
  // The flag is set before each call because the function reports failure by clearing it; a
  // failure left from an earlier call would otherwise count against this one.
  primOk = 1;
  function();
  bool ok = primOk != 0;
  // The stack pointer goes back to where it was whatever the function popped or pushed, so
  // thousands of calls can't creep along the stack.
  vmSP = base;
  return ok;
}

struct OurTimes {
  double memcpyMs, copy, blend, to16, expand, glyphs;
};

bool measureOurs(OurTimes *t) {
  auto copyBits = reinterpret_cast<void (*)()>(namedFunction("primitiveCopyBits", "ZuzOdaDededi"));
  auto displayString = reinterpret_cast<void (*)()>(namedFunction("primitiveDisplayString", "ZuzOdaDededi"));
  if (!copyBits || !displayString) return false;
  oop src = form(Width, Height, 32), dst = form(Width, Height, 32), dst16 = form(Width, Height, 16);
  oop mask = form(Width, Height, 1);
  uint32_t *s = wordsOf(src), *d = wordsOf(dst);
  for (uint32_t i = 0; i < uint32_t(Width * Height); i++) s[i] = premultiplied(i);
  uint32_t *m = wordsOf(mask);
  for (int y = 0; y < Height; y++)
    for (int x = 0; x < Width; x++)
      if (maskBit(x, y)) m[y * (Width / 32) + x / 32] |= 0x80000000u >> (x % 32);

  size_t bytes = size_t(Width) * Height * 4;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  t->memcpyMs = medianMs([&] { std::memcpy(to.data(), from.data(), bytes); });
  // Every call, warm-ups included, is ANDed into ok, so one failed primitive makes the whole
  // measurement fail instead of giving a time that looks fast.
  bool ok = true;
  oop copy = bitBlt(dst, src, 3);
  t->copy = medianMs([&] { ok &= runWith(copyBits, {copy}); });
  oop blend = bitBlt(dst, src, 34);
  t->blend = medianMs([&] {
    for (uint32_t i = 0; i < uint32_t(Width * Height); i++) d[i] = 0xFF336699;
    ok &= runWith(copyBits, {blend});
  });
  oop to16 = bitBlt(dst16, src, 3);
  t->to16 = medianMs([&] { ok &= runWith(copyBits, {to16}); });
  oop expand = bitBlt(dst, mask, 3);
  // Entry 0 is for clear bits and entry 1 for set bits.
  storePointer(expand, 14, wordObject({0, 0xFF000000}));
  t->expand = medianMs([&] { ok &= runWith(copyBits, {expand}); });

  // String display: 100 lines of 100 glyphs from a 1-bit strip of 95.
  oop strip = form(GlyphWidth * 95, GlyphHeight, 1);
  uint32_t *sw = wordsOf(strip), stripWords = rowWords(GlyphWidth * 95, 1);
  for (int y = 0; y < GlyphHeight; y++)
    for (int x = 0; x < GlyphWidth * 95; x++)
      if (maskBit(x, y)) sw[y * stripWords + x / 32] |= 0x80000000u >> (x % 32);
  oop glyphMap = allocate(splObj(ClassArray), 256);
  for (uint32_t c = 0; c < 256; c++) storePointer(glyphMap, c, smallIntFor(static_cast<int32_t>(c % 95)));
  // One entry more than there are glyphs: a glyph's width is the gap between neighbouring entries,
  // so the last of the 95 needs its right edge too, xTable[95] = 760.
  oop xTable = allocate(splObj(ClassArray), 96);
  for (int32_t g = 0; g < 96; g++) storePointer(xTable, static_cast<uint32_t>(g), smallIntFor(g * GlyphWidth));
  oop text = allocate(splObj(ClassString), GlyphsPerLine);
  // All these codes are below 95, so glyphMap maps each to the glyph of the same number.
  for (int i = 0; i < GlyphsPerLine; i++) firstByteOf(text)[i] = static_cast<uint8_t>((i * 7) % 95);
  oop glyphs = bitBlt(dst, strip, 25);
  storePointer(glyphs, 7, smallIntFor(GlyphHeight));
  storePointer(glyphs, 14, wordObject({0, 0xFF000000}));
  t->glyphs = medianMs([&] {
    for (int line = 0; line < GlyphCount / GlyphsPerLine; line++) {
      // The destination is set again for every line, so the line starts at the left edge whatever
      // the previous call left in the slot.
      storePointer(glyphs, 4, smallIntFor(0));
      storePointer(glyphs, 5, smallIntFor(line * GlyphHeight % Height));
      ok &= runWith(displayString, {glyphs, text, smallIntFor(1), smallIntFor(GlyphsPerLine), glyphMap, xTable,
                                    smallIntFor(0)});
    }
  });
  return ok;
}

void line(const char *what, double ours, double yardstick, const char *name) {
  std::printf("  %-34s %8.3f ms   %-16s %8.3f ms   ratio %5.2f\n", what, ours, name, yardstick, ours / yardstick);
}

}  // namespace

int main(int argc, char **argv) {
  // This test must come first: a child that went on would start children of its own.
  if (argc > 1 && std::strcmp(argv[1], ChildFlag) == 0) return pixmanChild();
  PixmanTimes simd{}, plain{};
  std::string simdSaid, plainSaid;
  if (!pixmanTimes(nullptr, &simd, &simdSaid) || !pixmanTimes(PlainC, &plain, &plainSaid)) {
    std::fprintf(stderr, "pixman measurement failed\n");
    return 1;
  }
  OurTimes ours{};
  if (!loadHeap() || !measureOurs(&ours)) {
    std::fprintf(stderr, "BitBlt measurement failed\n");
    return 1;
  }
  std::printf("BitBlt, %d x %d, median of %d (ratio = ours / yardstick; below 1 is faster)\n", Width, Height, Rounds);
  std::printf("pixman C: a fresh process started with PIXMAN_DISABLE=\"%s\" (its C fast paths, no SIMD);\n"
              "pixman SIMD: a fresh process started without PIXMAN_DISABLE\n",
              PlainC);
  std::printf("pixman C run reported:\n%s", plainSaid.empty() ? "  (nothing)\n" : plainSaid.c_str());
  line("rule 3 copy, 32 bits", ours.copy, ours.memcpyMs, "memcpy");
  line("rule 3 copy, 32 bits", ours.copy, plain.copy, "pixman C SRC");
  line("rule 34 blend, 32 bits", ours.blend, plain.blend, "pixman C OVER");
  line("rule 34 blend, 32 bits", ours.blend, simd.blend, "pixman SIMD OVER");
  line("32 to 16 bits", ours.to16, plain.to16, "pixman C");
  line("32 to 16 bits", ours.to16, simd.to16, "pixman SIMD");
  line("1 to 32 bits", ours.expand, plain.expand, "pixman C");
  line("1 to 32 bits", ours.expand, simd.expand, "pixman SIMD");
  line("10000 glyphs", ours.glyphs, plain.glyphs, "pixman C");
  line("10000 glyphs", ours.glyphs, simd.glyphs, "pixman SIMD");
  std::remove(ImagePath);
  return 0;
}
