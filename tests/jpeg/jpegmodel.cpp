/*
 * Decodes a baseline JPEG by reading its segments in C++ and handing the entropy decoding, inverse
 * DCT and colour conversion to the module's primitives, working on heap objects laid out as those
 * expect. decode() runs one Decoder, whose parse() stores tables and frame details as they come.
 * The scan then checks them, builds the objects in layout() and goes through the MCUs in
 * entropyData(). The primitives share one stream object, which carries the read position from
 * block to block. Tables and frame must come before the scan, and no collection may move the
 * objects while the Decoder holds them. The first failure ends the decode, leaving a reason and no
 * pixels.
 */
#include "tests/jpeg/jpegmodel.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "interpreter/interpreter.h"
#include "interpreter/stack.h"
#include "objectmemory/collector.h"
#include "tests/plugins/modulecall.h"

namespace jpegmodel {

namespace {

// Fills the slots that no code reaches. Its top byte, 17, is wider than the longest code of 16
// bits, so it cannot pass for a link to a further level.
constexpr uint32_t Invalid = 17u << 24;

// code is right-aligned and length bits long, counted from the root and not from the level that
// holds the leaf.
struct Leaf {
  uint32_t code, length, symbol;
};

// One level reads the bits up to the shortest code among its leaves;
// answers its one-based start and its width.
std::pair<uint32_t, uint32_t> level(const std::vector<Leaf> &leaves, uint32_t consumed, std::vector<uint32_t> *table) {
  // consumed is the number of bits the levels above have read. Codes 0, 10 and 110 give three
  // levels of width 1 at indices 1, 3 and 5. Slot 1 of the first level, index 2, then holds 1 <<
  // 24 | 4: width 1, one-based start 4.
  uint32_t shortest = 99;
  for (const Leaf &l : leaves) shortest = std::min(shortest, l.length);
  uint32_t width = shortest - consumed, start = static_cast<uint32_t>(table->size());
  // The level takes its slots before any sublevel is added, so they stay contiguous. Sublevels
  // grow the vector and may move it, hence indices and no references.
  table->resize(start + (1u << width), Invalid);
  std::vector<std::vector<Leaf>> groups(1u << width);
  // The shift drops the bits that deeper levels will read, and the mask drops those already
  // consumed.
  for (const Leaf &l : leaves) groups[(l.code >> (l.length - consumed - width)) & ((1u << width) - 1)].push_back(l);
  for (uint32_t p = 0; p < groups.size(); p++) {
    if (groups[p].empty()) continue;
    // No code is the beginning of another, so a leaf of the shortest length is alone in its group
    // and looking at the first is enough.
    if (groups[p][0].length == shortest) {
      (*table)[start + p] = groups[p][0].symbol;
    } else {
      auto sub = level(groups[p], shortest, table);
      (*table)[start + p] = sub.second << 24 | sub.first;
    }
  }
  return {start + 1, width};
}

// The module's functions, looked up once as the image's method cache would.
struct Functions {
  void *decode, *idct, *colour, *gray;
  Functions()
      : decode(function("primitiveDecodeMCU")), idct(function("primitiveIdctInt")),
        colour(function("primitiveColorConvertMCU")), gray(function("primitiveColorConvertGrayscaleMCU")) {}
  static void *function(const char *name) { return namedFunction(name, "ZODUZedizuDazizo"); }
};

oop newWords(uint32_t size) { return allocate(splObj(ClassBitmap), size); }
oop newPointers(uint32_t size) { return allocate(splObj(ClassArray), size); }
// The address points into the object itself, so it is good only until the object moves.
uint32_t *wordsOf(oop object) { return reinterpret_cast<uint32_t *>(firstByteOf(object)); }
void setInt(oop object, uint32_t slot, int32_t value) { storePointer(object, slot, smallIntFor(value)); }
int32_t intAt(oop object, uint32_t slot) { return smallIntValue(fetchPointer(object, slot)); }

oop wordsObject(const std::vector<uint32_t> &words) {
  oop o = newWords(static_cast<uint32_t>(words.size()));
  std::copy(words.begin(), words.end(), wordsOf(o));
  return o;
}

// h and v are the sampling factors; the next three choose among the four tables of each kind.
struct Component {
  int32_t id = 0, h = 1, v = 1, quant = 0, dcTable = 0, acTable = 0;
  oop object = 0;  // the component the primitives read
};

// Serves for one file and one run(), which moves the picture out. The file is kept by reference
// and must outlive the decoder.
class Decoder {
 public:
  Decoder(const std::vector<uint8_t> &file, bool keep, int32_t mask) : in_(file), keep_(keep), mask_(mask) {}

  Picture run() {
    // Rows decoded before the failure are dropped, while the error and any size already read
    // remain.
    if (!parse()) picture_.pixels.clear();
    return std::move(picture_);
  }

 private:
  // Keeps the first reason, so a caller that fails in turn cannot hide it. The answer is always
  // false, to be returned directly.
  bool fail(const char *why) {
    if (picture_.error.empty()) picture_.error = why;
    return false;
  }
  // Past the end the answer is -1, which equals no byte value, so marker comparisons there simply
  // fail.
  int32_t u8(size_t at) const { return at < in_.size() ? in_[at] : -1; }
  int32_t u16(size_t at) const { return at + 1 < in_.size() ? in_[at] << 8 | in_[at + 1] : -1; }

  bool parse() {
    if (u16(0) != 0xFFD8) return fail("not a JPEG file");
    size_t at = 2;
    for (;;) {
      while (u8(at) == 0xFF && u8(at + 1) == 0xFF) at++;
      if (u8(at) != 0xFF || u8(at + 1) < 0) return fail("truncated file");
      int32_t marker = u8(at + 1);
      // The end marker is the only way to succeed, so a file cut short before it fails even when
      // all its pixels were decoded.
      if (marker == 0xD9) return scanned_ ? true : fail("no scan");
      int32_t length = u16(at + 2);
      // The length counts its own two bytes. Testing for less than 2 also catches the -1 of a
      // length that is cut off.
      if (length < 2 || at + 2 + length > in_.size()) return fail("segment past the end");
      size_t body = at + 4, end = at + 2 + length;
      // Stays true for segments no branch below takes, such as application data and comments,
      // which are skipped by their length.
      bool ok = true;
      if (marker == 0xDB) ok = quantisation(body, end);
      else if (marker == 0xC4) ok = huffman(body, end);
      else if (marker == 0xC0 || marker == 0xC1) ok = frame(body, end);
      else if (marker == 0xDD) restartInterval_ = length == 4 ? u16(body) : (ok = fail("bad DRI"), 0);
      else if (marker == 0xDA) ok = scan(body, end, &end);
      else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        ok = fail(marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE ? "progressive" : "unsupported");
      if (!ok) return false;
      // After a scan, end has been moved past the coded data to the next marker.
      at = end;
    }
  }

  bool quantisation(size_t at, size_t end) {
    while (at < end) {
      // The high half of the byte selects 8-bit or 16-bit entries, the low half the table number.
      // One segment may hold several tables.
      int32_t pq = u8(at) >> 4, tq = u8(at) & 15;
      size_t size = pq ? 128 : 64;
      if (tq > 3 || pq > 1 || at + 1 + size > end) return fail("bad DQT");
      std::vector<uint32_t> q(64);
      // The file lists the entries in zigzag order and the table is kept row by row: entry 2 goes
      // to index 8, the start of the second row.
      for (int32_t k = 0; k < 64; k++) q[ZigZag[k]] = pq ? u16(at + 1 + 2 * k) : u8(at + 1 + k);
      quant_[tq] = q;
      at += 1 + size;
    }
    return true;
  }

  bool huffman(size_t at, size_t end) {
    while (at < end) {
      int32_t tc = u8(at) >> 4, th = u8(at) & 15;
      // 17 bytes are the class and number byte plus the 16 counts.
      if (tc > 1 || th > 3 || at + 17 > end) return fail("bad DHT");
      uint8_t counts[16];
      size_t total = 0;
      for (int32_t i = 0; i < 16; i++) total += counts[i] = static_cast<uint8_t>(u8(at + 1 + i));
      if (total > 256 || at + 17 + total > end) return fail("bad DHT");
      std::vector<uint8_t> symbols(in_.begin() + at + 17, in_.begin() + at + 17 + total);
      // Empty means the counts do not form a code. A table without any codes still has one entry
      // and is accepted.
      std::vector<uint32_t> t = lookupTable(counts, symbols);
      if (t.empty()) return fail("bad Huffman code");
      tables_[tc][th] = t;
      at += 17 + total;
    }
    return true;
  }

  bool frame(size_t at, size_t end) {
    // A width other than 0 marks that a frame was seen; this holds because a width of 0 is refused
    // below.
    if (picture_.width) return fail("two frames");
    if (end - at < 6 || u8(at) != 8) return fail("bad SOF");
    picture_.height = u16(at + 1), picture_.width = u16(at + 3);
    int32_t n = u8(at + 5);
    if (picture_.height == 0 || picture_.width == 0 || (n != 1 && n != 3) || end - at < 6 + 3 * size_t(n))
      return fail("bad SOF");
    for (int32_t i = 0; i < n; i++) {
      Component c;
      // One byte holds both factors: 0x21 is 2 across and 1 down.
      c.id = u8(at + 6 + 3 * i), c.h = u8(at + 7 + 3 * i) >> 4, c.v = u8(at + 7 + 3 * i) & 15, c.quant = u8(at + 8 + 3 * i);
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3) return fail("bad sampling");
      components_.push_back(c);
    }
    picture_.components = n;
    return true;
  }

  bool scan(size_t at, size_t end, size_t *after) {
    int32_t n = u8(at);
    // All the frame's components must be in this one scan, and the loop below wants them in the
    // frame's order.
    if (!picture_.width || n != picture_.components || end - at < 4 + 2 * size_t(n)) return fail("bad SOS");
    for (int32_t i = 0; i < n; i++) {
      if (u8(at + 1 + 2 * i) != components_[i].id) return fail("bad SOS");
      components_[i].dcTable = u8(at + 2 + 2 * i) >> 4, components_[i].acTable = u8(at + 2 + 2 * i) & 15;
      if (components_[i].dcTable > 3 || components_[i].acTable > 3) return fail("bad SOS");
    }
    if (scanned_) return fail("more than one scan");
    scanned_ = true;
    // layout() has to come first: it makes the stream and blocks that entropyData() uses. The
    // coded data starts where the header ends.
    return layout() && entropyData(end, after);
  }

  // The MCU grid and the objects the primitives work on.
  bool layout() {
    // A scan of one component has one block to an MCU whatever factors the file gives, so they are
    // overridden before the grid is computed.
    if (components_.size() == 1) components_[0].h = components_[0].v = 1;
    for (const Component &c : components_) hMax_ = std::max(hMax_, c.h), vMax_ = std::max(vMax_, c.v);
    int32_t blocks = 0;
    for (const Component &c : components_) {
      // Each component must scale up by a whole number; factors 3 and 2 together are refused.
      if (hMax_ % c.h || vMax_ % c.v) return fail("unsupported sampling");
      blocks += c.h * c.v;
    }
    if (blocks > 10) return fail("too many blocks in an MCU");
    // Rounds up: width 17 with hMax_ 2 gives (17 + 15) / 16 = 2 MCUs.
    mcusWide_ = (picture_.width + 8 * hMax_ - 1) / (8 * hMax_);
    mcusHigh_ = (picture_.height + 8 * vMax_ - 1) / (8 * vMax_);
    // A block takes at least two bits: more than the data holds is damage.
    if (int64_t(mcusWide_) * mcusHigh_ * blocks > 4 * int64_t(in_.size())) return fail("size larger than the data");
    // Comes after the size check, so a small file that claims 65535 x 65535 is refused before its
    // pixels are allocated.
    picture_.pixels.assign(size_t(picture_.width) * picture_.height, 0);
    // Room for everything is made before the first object exists, while no oop is held that a
    // collection could leave stale.
    if (freeBytes() < (4u << 20) + in_.size()) ensureFreeSpace((4u << 20) + uint32_t(in_.size()));
    // Slot 0 is the data, 1 the zero-based read position and 2 the size; 3 and 4 are bit state
    // that restartBits() clears.
    stream_ = newPointers(5);
    oop data = allocate(splObj(ClassByteArray), static_cast<uint32_t>(in_.size()));
    std::memcpy(firstByteOf(data), in_.data(), in_.size());
    storePointer(stream_, 0, data);
    setInt(stream_, 2, static_cast<int32_t>(in_.size()));
    componentArray_ = newPointers(static_cast<uint32_t>(components_.size()));
    for (size_t i = 0; i < components_.size(); i++) {
      Component &c = components_[i];
      if (quant_[c.quant].empty() || tables_[0][c.dcTable].empty() || tables_[1][c.acTable].empty())
        return fail("missing table");
      c.object = newPointers(11);
      // Every slot gets an integer first, so those not set below read as 0.
      for (uint32_t s = 0; s < 11; s++) setInt(c.object, s, 0);
      // How many times each sample is repeated across and down to reach full resolution: 2 and 2
      // for the colour components of a 2 x 2 file.
      setInt(c.object, 2, hMax_ / c.h), setInt(c.object, 3, vMax_ / c.v);
      setInt(c.object, 5, c.h), setInt(c.object, 8, hMax_);
      oop blocks = newPointers(static_cast<uint32_t>(c.h * c.v));
      for (int32_t b = 0; b < c.h * c.v; b++) storePointer(blocks, b, newWords(64));
      storePointer(c.object, 4, blocks);
      storePointer(componentArray_, static_cast<uint32_t>(i), c.object);
      // Pushed in component order, so mcu() can use one index for both lists.
      objects_.push_back({wordsObject(quant_[c.quant]), wordsObject(tables_[0][c.dcTable]), wordsObject(tables_[1][c.acTable])});
      if (keep_) {
        picture_.blocksWide.push_back(mcusWide_ * c.h), picture_.blocksHigh.push_back(mcusHigh_ * c.v);
        // Sized in whole MCUs, so blocks beyond the picture's edge have a place too.
        picture_.coefficients.emplace_back(size_t(mcusWide_) * c.h * mcusHigh_ * c.v * 64);
      }
    }
    mcuPixels_ = newWords(static_cast<uint32_t>(64 * hMax_ * vMax_));
    carry_ = newWords(3);
    return true;
  }

  // Drops any bits left over and zeroes slot 10 of each component, since JPEG starts its DC
  // prediction again at each restart.
  void restartBits(int32_t position) {
    setInt(stream_, 1, position), setInt(stream_, 3, 0), setInt(stream_, 4, 0);
    for (Component &c : components_) setInt(c.object, 10, 0);
  }

  // Skips the restart marker the stream stopped before.
  bool restart() {
    int32_t p = intAt(stream_, 1);
    if (u8(p) != 0xFF || u8(p + 1) < 0xD0 || u8(p + 1) > 0xD7) return fail("missing restart marker");
    restartBits(p + 2);
    return true;
  }

  bool entropyData(size_t start, size_t *after) {
    restartBits(static_cast<int32_t>(start));
    int32_t total = mcusWide_ * mcusHigh_;
    for (int32_t m = 0; m < total; m++) {
      // No marker stands before the first MCU or is asked for after the last: with an interval of
      // 4, 12 MCUs restart before 4 and 8 only.
      if (restartInterval_ && m > 0 && m % restartInterval_ == 0 && !restart()) return false;
      if (!mcu(m % mcusWide_, m / mcusWide_)) return false;
    }
    // Past any padding up to the next marker.
    size_t p = static_cast<size_t>(intAt(stream_, 1));
    while (p < in_.size() && !(in_[p] == 0xFF && u8(p + 1) != 0 && u8(p + 1) != 0xFF)) p++;
    *after = p;
    return true;
  }

  // Blocks are taken component by component and row by row, the order in which the file codes
  // them; any other order would misread the bits.
  bool mcu(int32_t mx, int32_t my) {
    for (size_t i = 0; i < components_.size(); i++) {
      Component &c = components_[i];
      oop blocks = fetchPointer(c.object, 4);
      for (int32_t b = 0; b < c.h * c.v; b++) {
        oop block = fetchPointer(blocks, static_cast<uint32_t>(b));
        if (!callModuleAddress(functions_.decode, {nilOop, block, c.object, objects_[i][1], objects_[i][2], stream_}))
          return fail("damaged entropy-coded data");
        // The copy is made before the inverse DCT, which is given this same block to work on.
        if (keep_) {
          // Turns the block's place in its MCU into one in the component: with h and v 2, block 3
          // of MCU (3, 0) is column 7, row 1.
          int32_t bx = mx * c.h + b % c.h, by = my * c.v + b / c.h;
          int32_t *out = &picture_.coefficients[i][(size_t(by) * picture_.blocksWide[i] + bx) * 64];
          for (int32_t k = 0; k < 64; k++) out[k] = static_cast<int32_t>(wordsOf(block)[k]);
        }
        if (!callModuleAddress(functions_.idct, {nilOop, block, objects_[i][0]})) return fail("idct failed");
      }
    }
    // Three components go in together through their array; a grey picture passes its one component
    // directly.
    bool ok = components_.size() == 3
                  ? callModuleAddress(functions_.colour, {nilOop, componentArray_, mcuPixels_, carry_, smallIntFor(mask_)})
                  : callModuleAddress(functions_.gray,
                                      {nilOop, components_[0].object, mcuPixels_, carry_, smallIntFor(mask_)});
    if (!ok) return fail("colour conversion failed");
    int32_t w = 8 * hMax_, h = 8 * vMax_, x0 = mx * w, y0 = my * h;
    const uint32_t *px = wordsOf(mcuPixels_);
    for (int32_t y = 0; y < h && y0 + y < picture_.height; y++) {
      // Leaves out the columns past the edge: at width 17 the second MCU of 16 copies one pixel
      // per row. The loop condition does the same for rows.
      int32_t n = std::min(w, picture_.width - x0);
      std::memcpy(&picture_.pixels[size_t(y0 + y) * picture_.width + x0], px + y * w, size_t(n) * 4);
    }
    return true;
  }

  static constexpr uint8_t ZigZag[64] = {
      0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
      41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
      30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
  };

  const std::vector<uint8_t> &in_;
  bool keep_;
  Functions functions_;
  int32_t mask_;
  Picture picture_;
  // An empty vector means the file has not defined that table; layout() refuses a scan that needs
  // one.
  std::vector<uint32_t> quant_[4], tables_[2][4];
  std::vector<Component> components_;
  bool scanned_ = false;
  int32_t restartInterval_ = 0, hMax_ = 1, vMax_ = 1, mcusWide_ = 0, mcusHigh_ = 0;
  oop stream_ = 0, componentArray_ = 0, mcuPixels_ = 0, carry_ = 0;
  std::vector<std::vector<oop>> objects_;  // per component: quantisation, DC and AC tables
};

}  // namespace

// Codes are numbered upward within a length and doubled on passing to the next: two codes of
// length 2 and one of length 3 become 00, 01 and 100.
std::vector<uint32_t> lookupTable(const uint8_t counts[16], const std::vector<uint8_t> &symbols) {
  std::vector<Leaf> leaves;
  uint32_t code = 0;
  size_t next = 0;
  for (uint32_t length = 1; length <= 16; length++) {
    for (uint32_t i = 0; i < counts[length - 1]; i++, code++) {
      // Fails when symbols run out or a length has more codes than it can hold, such as a third
      // code of one bit.
      if (next >= symbols.size() || code >= (1u << length)) return {};
      leaves.push_back({code, length, symbols[next++]});
    }
    code <<= 1;
  }
  // Entry 0 is reserved for the width of the first level, in its top byte. With no codes it stays
  // Invalid.
  std::vector<uint32_t> table{Invalid};
  if (!leaves.empty()) table[0] = level(leaves, 0, &table).second << 24;
  return table;
}

Picture decode(const std::vector<uint8_t> &file, bool keepCoefficients, int32_t mask) {
  // The decoder holds oops across its allocations: no collection meanwhile.
  uint32_t every = allocsPerYoungGC;
  allocsPerYoungGC = 0xFFFFFFFFu;
  Picture p = Decoder(file, keepCoefficients, mask).run();
  // The Picture holds no oops, so collections may resume at the old interval before it is
  // returned.
  allocsPerYoungGC = every;
  return p;
}

}  // namespace jpegmodel
