// The pixel model. It never moves words through shifted windows the way a
// copy engine does: every source pixel is fetched by its coordinates and
// every destination pixel is written by its coordinates. Only the rules
// defined on whole words see words, assembled here from pixels.
#include "tests/bitbltmodel/pixelmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace bitbltmodel {

// Predicts the outcome of a bit-block transfer from a Case. simulate has load check and default
// the parameters, cuts the rectangle with clip1 and clipToSource, and picks a path. alphaFastPath
// then handles rule 34 from 32-bit sources pixel by pixel, while copyLoop builds source and
// destination words through SourceReader and combines them in mergeWord. A Transfer carries the
// shared state: writes go to its own copy of the destination while source reads use the untouched
// Case, so overlap needs no special copying order. describe and dumpWords turn a Case into text.
constexpr uint32_t AllOnes = 0xFFFFFFFFu;

// Both pixel orders share this one formula, so the rest of the model can speak of slots in pixel
// order. At depth 8, slot 0 starts at bit 24 when msbFirst and at bit 0 otherwise.
int32_t slotShift(int32_t depth, bool msbFirst, int32_t slot) {
  return msbFirst ? 32 - (slot + 1) * depth : slot * depth;
}

// Depth 32 is taken apart because shifting a 32-bit value by 32 is undefined in C++.
uint32_t pixelMaskOf(int32_t depth) { return depth >= 32 ? AllOnes : (1u << depth) - 1; }

namespace {

uint32_t slotOf(uint32_t word, int32_t depth, bool msbFirst, int32_t slot) {
  return (word >> slotShift(depth, msbFirst, slot)) & pixelMaskOf(depth);
}

// The value is cut to the slot, so a caller may pass AllOnes at any depth to fill exactly one
// slot, as copyLoop does for its edge mask.
uint32_t withSlot(uint32_t word, int32_t depth, bool msbFirst, int32_t slot, uint32_t value) {
  int32_t shift = slotShift(depth, msbFirst, slot);
  uint32_t mask = pixelMaskOf(depth) << shift;
  return (word & ~mask) | ((value << shift) & mask);
}

// Rounds toward minus infinity for a positive b, where plain division would round toward zero:
// floorDiv(-2, 4) is -1, not 0. SourceReader::slot needs this for pixels left of the source's
// first column.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A shift by a signed count: positive to the left, negative to the right;
// 32 or more moves every bit out.
uint32_t shiftBy(uint32_t value, int32_t count) {
  // This guard must come first, since C++ leaves shifts by 32 or more undefined. It also keeps the
  // negation below in range.
  if (count >= 32 || count <= -32) return 0;
  return count >= 0 ? value << count : value >> -count;
}

}  // namespace

// Does no range check: x and y must not be negative and y must be a row of the Form. Row y starts
// at word y * pitchWords().
uint32_t pixelAt(const Form &form, int32_t x, int32_t y) {
  int32_t ppw = form.pixelsPerWord();
  uint32_t word = form.words[static_cast<size_t>(y) * form.pitchWords() + x / ppw];
  return slotOf(word, form.depth, form.msbFirst, x % ppw);
}

void setPixelAt(Form &form, int32_t x, int32_t y, uint32_t value) {
  int32_t ppw = form.pixelsPerWord();
  uint32_t &word = form.words[static_cast<size_t>(y) * form.pitchWords() + x / ppw];
  word = withSlot(word, form.depth, form.msbFirst, x % ppw, value);
}

const char *pathName(Path path) {
  switch (path) {
    case Path::Failed:
      return "failed";
    case Path::Empty:
      return "empty";
    case Path::NoSource:
      return "no source";
    case Path::WordLoop:
      return "word loop";
    case Path::PixelMapping:
      return "pixel mapping";
    case Path::Alpha32:
      return "alpha 32";
    case Path::Alpha16:
      return "alpha 16";
    case Path::Alpha8:
      return "alpha 8";
  }
  return "?";
}

// ---- Colour channels -------------------------------------------------------

namespace {

// The channels a per-channel rule works on: the whole pixel up to 8 bits,
// 5-5-5 for 16 bits, 8-8-8 for 32 bits (the remaining bits become 0).
struct Channels {
  int32_t count, width;
};

// A pixel of up to 8 bits counts as a single channel as wide as the pixel, so for such depths a
// per-channel rule is arithmetic on the whole pixel.
Channels channelsOf(int32_t depth) {
  if (depth <= 8) return {1, depth};
  return {3, depth == 16 ? 5 : 8};
}

uint32_t channel(uint32_t pixel, Channels ch, int32_t k) { return (pixel >> (k * ch.width)) & pixelMaskOf(ch.width); }

// Calls f with the two channel values and the channel's maximum, then masks the answer so that an
// oversized result can't spill into the next channel. Bits above the last channel stay 0 because
// out starts at 0.
template <typename F>
uint32_t perChannel(uint32_t s, uint32_t d, int32_t depth, F f) {
  Channels ch = channelsOf(depth);
  uint32_t out = 0;
  for (int32_t k = 0; k < ch.count; k++)
    out |= (f(channel(s, ch, k), channel(d, ch, k), pixelMaskOf(ch.width)) & pixelMaskOf(ch.width)) << (k * ch.width);
  return out;
}

uint32_t channelDifferenceSum(uint32_t s, uint32_t d, int32_t depth) {
  Channels ch = channelsOf(depth);
  uint32_t sum = 0;
  for (int32_t k = 0; k < ch.count; k++) {
    // The channels become signed before the subtraction, as an unsigned difference would wrap when
    // d is the larger.
    int32_t a = static_cast<int32_t>(channel(s, ch, k)), b = static_cast<int32_t>(channel(d, ch, k));
    sum += static_cast<uint32_t>(std::abs(a - b));
  }
  return sum;
}

// Adding 254 makes the division round up: s 1, d 0, alpha 1 gives (1 + 254) / 255 = 1 rather than
// 0. Alpha 0 gives back d exactly and alpha 255 gives back s.
uint32_t blendChannel(uint32_t s, uint32_t d, uint32_t alpha) { return (d * (255 - alpha) + s * alpha + 254) / 255; }

// ---- Rules on whole words --------------------------------------------------

// Rule 24: one 32-bit pixel whose top byte is its alpha.
uint32_t alphaBlendWord(uint32_t s, uint32_t d) {
  // The weight comes from the top byte of the whole word. Below depth 32 that byte belongs to the
  // word's leading pixels and yet governs the blend of the other pixels too.
  uint32_t a = s >> 24;
  if (a == 0) return d;
  if (a == 255) return s;
  uint32_t out = 0;
  for (int32_t k = 0; k < 4; k++) {
    uint32_t sk = k == 3 ? a : (s >> (8 * k)) & 0xFF, dk = (d >> (8 * k)) & 0xFF;
    out |= blendChannel(sk, dk, a) << (8 * k);
  }
  return out;
}

// Rules 34-36: premultiplied colour over the destination.
uint32_t premultipliedOverWord(uint32_t s, uint32_t d) {
  // Alpha 0 does not leave d intact here: u is 255, and a destination byte of 255 becomes (255 *
  // 255) >> 8 = 254. The fast paths therefore skip alpha 0 before they call this.
  uint32_t u = 255 - (s >> 24);
  uint32_t out = 0;
  for (int32_t k = 0; k < 4; k++) {
    uint32_t sk = (s >> (8 * k)) & 0xFF, dk = (d >> (8 * k)) & 0xFF;
    // The sum is capped per byte, because a source byte larger than its alpha could otherwise
    // carry into the byte above.
    out |= std::min<uint32_t>(255, sk + ((dk * u) >> 8)) << (8 * k);
  }
  return out;
}

// Decides whether mergeWord hands over the whole word or goes pixel by pixel. At depth 32 a word
// is one pixel, so rules 24 and 34 to 36 can go through pixelRule there.
bool isWordRule(int32_t rule, int32_t depth) {
  switch (rule) {
    case 18:
    case 19:
    case 38:
      return true;
    case 24:
    case 34:
    case 35:
    case 36:
      return depth < 32;
    default:
      return false;
  }
}

// ---- The colour map --------------------------------------------------------

struct MapState {
  bool present = false;   // cmFlags 1
  bool shifting = false;  // cmFlags 2
  bool tabling = false;   // cmFlags 4
  bool object = false;    // cmFlags 8
  int32_t shifts[4] = {0, 0, 0, 0};
  uint32_t masks[4] = {0, 0, 0, 0};
  uint32_t tableMask = 0;
  int32_t bitsPerColor = 0;
  // Not owned. loadMap points it at the Case's table, and load then redirects it to the Transfer's
  // own copy.
  const std::vector<uint32_t> *table = nullptr;

  // True for an object map even when its shifts are the identity and it has no table, so such a
  // transfer still goes through pixel mapping.
  bool any() const { return present || shifting || tabling || object; }
};

bool isPowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

bool useTable(MapState &m, const std::vector<uint32_t> &table) {
  // The size must be a power of two because lookups wrap with size - 1 as a mask. An empty table
  // is refused too.
  if (!isPowerOfTwo(table.size())) return false;
  m.tabling = true;
  m.table = &table;
  m.tableMask = static_cast<uint32_t>(table.size() - 1);
  // Three channels of n bits need 2^(3n) entries: 512 is 3 bits, 4096 is 4 and 32768 is 5. Other
  // sizes get 0, which loadMap and tallyIndex still use as a width.
  m.bitsPerColor = table.size() == 512 ? 3 : table.size() == 4096 ? 4 : table.size() == 32768 ? 5 : 0;
  return true;
}

// Default shifts and masks from s to t bits per channel.
void defaultShiftsAndMasks(MapState &m, int32_t s, int32_t t) {
  int32_t delta = t - s;
  // Equal widths leave the map untouched, so a 32-bit to 32-bit copy without a map keeps any()
  // false and can take the word loop.
  if (delta == 0) return;
  if (delta > 0) {
    // Widening keeps every source bit and moves it to the top of its new channel. From 5 to 8
    // bits, delta is 3 and the first channel, mask 0x1F << 10, moves left by 9 to start at bit 19.
    uint32_t c = (1u << s) - 1;
    uint32_t masks[4] = {c << (2 * s), c << s, c, 0};
    std::copy(masks, masks + 4, m.masks);
  } else {
    // Narrowing keeps the top t bits of a channel. From 8 to 5 bits, delta is -3, so the first
    // mask is 0x1F << 19 and its shift is -9, which lands the channel at bit 10.
    uint32_t c = (1u << t) - 1;
    uint32_t masks[4] = {c << (2 * s - delta), c << (s - delta), c << (-delta), 0};
    std::copy(masks, masks + 4, m.masks);
  }
  int32_t shifts[4] = {3 * delta, 2 * delta, delta, 0};
  std::copy(shifts, shifts + 4, m.shifts);
  m.present = m.shifting = true;
}

// Returns false for a map the model refuses: a table whose size is no power of two, or shifts or
// masks not of length 4. The caller must then drop m, which may be partly filled.
bool loadMap(const ColourMap &map, int32_t srcDepth, int32_t dstDepth, MapState &m) {
  if (map.kind == ColourMap::Table) {
    m.present = true;
    if (!useTable(m, map.table)) return false;
  } else if (map.kind == ColourMap::Object) {
    m.present = m.object = true;
    if ((map.hasShifts && map.shifts.size() != 4) || (map.hasMasks && map.masks.size() != 4)) return false;
    // Shifts and masks take effect only as a pair; with one of them absent the pixel goes on
    // unshifted.
    if (map.hasShifts && map.hasMasks) {
      static const uint32_t identityMasks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
      bool identity = true;
      for (int32_t i = 0; i < 4; i++) identity = identity && map.shifts[i] == 0 && map.masks[i] == identityMasks[i];
      if (!identity) {
        m.shifting = true;
        for (int32_t i = 0; i < 4; i++) {
          // Shifts are stored unsigned, and the cast brings back the negative counts that shiftBy
          // takes as moves to the right.
          m.shifts[i] = static_cast<int32_t>(map.shifts[i]);
          m.masks[i] = map.masks[i];
        }
      }
    }
    if (map.hasTable && !useTable(m, map.table)) return false;
  }
  // An object map must bring its own shifts, so the defaults are built just for a table or no map.
  if (map.kind != ColourMap::Object && (srcDepth == 16 || srcDepth == 32)) {
    int32_t s = srcDepth == 16 ? 5 : 8;
    // A table decides the target width before the destination depth does. With 0 bits per colour
    // the default masks come out 0, so mapColour turns every nonzero pixel into index 1. Without a
    // table, a destination of 8 bits or less gives -1 and no shifts; the reader then simply keeps
    // the low bits.
    int32_t t = m.tabling ? m.bitsPerColor : dstDepth == 16 ? 5 : dstDepth == 32 ? 8 : -1;
    if (t >= 0) defaultShiftsAndMasks(m, s, t);
  }
  return true;
}

// Shifts run before the lookup, since their result is the table index. The answer may be wider
// than the destination pixel, so callers cut it to size.
uint32_t mapColour(const MapState &m, uint32_t v) {
  if (m.shifting) {
    uint32_t w = 0;
    for (int32_t i = 0; i < 4; i++) w |= shiftBy(v & m.masks[i], m.shifts[i]);
    if (w == 0 && v != 0) w = 1;  // a visible colour never turns transparent
    v = w;
  }
  if (m.tabling) v = (*m.table)[v & m.tableMask];
  return v;
}

// Pixel reduced to bitsPerColor bits per channel, for the tally rules.
uint32_t tallyIndex(const MapState &m, uint32_t pixel, int32_t depth) {
  // Pixels of up to 8 bits are the index themselves, wrapped to the table size.
  if (depth <= 8) return pixel & m.tableMask;
  int32_t from = depth == 16 ? 5 : 8, to = m.bitsPerColor;
  uint32_t index = 0;
  for (int32_t k = 0; k < 3; k++) {
    uint32_t c = (pixel >> (k * from)) & pixelMaskOf(from);
    // Keeps the top bits of each channel and packs them side by side. A 16-bit 0x7FFF with 512
    // entries gives 31 >> 2 = 7 three times, so index 511.
    index |= (to <= from ? c >> (from - to) : c << (to - from)) << (k * to);
  }
  return index & m.tableMask;
}

// ---- Applying a rule to one destination word --------------------------------

struct Counters {
  int64_t count = 0;
  std::vector<uint32_t> *table = nullptr;
  const MapState *map = nullptr;
};

void tally(Counters &c, uint32_t pixel, int32_t depth) {
  if (!c.table || !c.map->tabling) return;
  (*c.table)[tallyIndex(*c.map, pixel, depth)] += 1;
}

// A rule that treats each pixel on its own: the new pixel from source
// pixel s and destination pixel d, both depth bits wide.
uint32_t pixelRule(int32_t rule, uint32_t s, uint32_t d, int32_t depth, int32_t alpha) {
  // Complements set the bits above the pixel as well, so the rules using ~ mask with this to stay
  // within depth bits.
  uint32_t all = pixelMaskOf(depth);
  uint32_t a = static_cast<uint32_t>(alpha);
  switch (rule) {
    case 0:
      return 0;
    case 1:
      return s & d;
    case 2:
      return s & ~d & all;
    case 3:
      return s;
    case 4:
      return ~s & d & all;
    case 5:
      return d;
    case 6:
      return s ^ d;
    case 7:
      return s | d;
    case 8:
      return ~(s | d) & all;
    case 9:
      return (~s ^ d) & all;
    case 10:
      return ~d & all;
    case 11:
      return (s | ~d) & all;
    case 12:
      return ~s & all;
    case 13:
      return (~s | d) & all;
    case 14:
      return ~(s & d) & all;
    case 15:
      return d;
    case 20:
      // Adds with a ceiling: in a 5-bit channel 20 + 15 gives 31, not 35.
      return perChannel(s, d, depth, [](uint32_t x, uint32_t y, uint32_t top) { return std::min(top, x + y); });
    case 21:
      return perChannel(s, d, depth, [](uint32_t x, uint32_t y, uint32_t) { return x > y ? x - y : y - x; });
    case 22:
    case 23:
    case 32:
    case 33:
      // The destination stays as it is; mergeWord does the counting or tallying of these rules.
      return d;
    case 25:
      return s != 0 ? s : d;
    case 26:
      return s != 0 ? 0 : d;
    case 27:
      return perChannel(s, d, depth, [](uint32_t x, uint32_t y, uint32_t) { return std::max(x, y); });
    case 28:
      return perChannel(s, d, depth, [](uint32_t x, uint32_t y, uint32_t) { return std::min(x, y); });
    case 29:
      return perChannel(s, d, depth, [](uint32_t x, uint32_t y, uint32_t top) { return std::min(~x & top, y); });
    case 30:
    case 31:
      // Constant-alpha blending applies from 16 bits up, and rule 31 also treats a source pixel of
      // 0 as transparent.
      if (depth < 16 || (rule == 31 && s == 0)) return d;
      return perChannel(s, d, depth, [a](uint32_t x, uint32_t y, uint32_t) { return blendChannel(x, y, a); });
    case 37: {
      int32_t width = channelsOf(depth).width;
      return perChannel(s, d, depth, [width](uint32_t x, uint32_t y, uint32_t) {
        // The added ones let full intensity survive: 255 with 255 gives (256 * 256 - 1) >> 8 =
        // 255, while a plain product would give 254. A 0 on either side still gives 0.
        return static_cast<uint32_t>(((uint64_t(x) + 1) * (uint64_t(y) + 1) - 1) >> width);
      });
    }
    case 24:
      return alphaBlendWord(s, d);  // 32-bit pixels only
    case 34:
    case 35:
    case 36:
      return premultipliedOverWord(s, d);
    default:
      return d;
  }
}

uint32_t wordRule(int32_t rule, uint32_t s, uint32_t d, int32_t depth) {
  switch (rule) {
    case 18:
      return s + d;
    case 19:
      return s - d;
    case 24:
      return alphaBlendWord(s, d);
    case 34:
    case 35:
    case 36:
      return premultipliedOverWord(s, d);
    case 38: {
      int32_t ppw = 32 / depth;
      uint32_t out = 0;
      // Reads and writes slots msb first whatever the Form's order, as a reversal comes out the
      // same either way. At depth 8, 0x01020304 becomes 0x04030201. The source word is not used.
      for (int32_t j = 0; j < ppw; j++) out = withSlot(out, depth, true, ppw - 1 - j, slotOf(d, depth, true, j));
      return out;
    }
    default:
      return d;
  }
}

// merge(s, d) for one word. inside marks the pixels of the word that lie in
// the transfer (the edge mask); the counting and tallying rules 32 and 33
// look only at those, 22 and 23 at every pixel of the word.
uint32_t mergeWord(int32_t rule, uint32_t s, uint32_t d, uint32_t inside, int32_t depth, int32_t alpha,
                   Counters &counters) {
  if (isWordRule(rule, depth)) return wordRule(rule, s, d, depth);
  int32_t ppw = 32 / depth;
  uint32_t out = 0;
  for (int32_t j = 0; j < ppw; j++) {
    // Slots are walked msb first even for lsb-first Forms. That is harmless because s, d and
    // inside share one layout and each result goes back into the slot it came from.
    uint32_t sp = slotOf(s, depth, true, j), dp = slotOf(d, depth, true, j);
    bool in = slotOf(inside, depth, true, j) == pixelMaskOf(depth);
    bool counted = rule == 22 || (rule == 32 && in);
    // Up to 8 bits a differing pixel counts as 1; deeper pixels add the sum of their channel
    // differences, so the counter is then no pixel count.
    if (counted) counters.count += depth <= 8 ? (sp != dp ? 1 : 0) : channelDifferenceSum(sp, dp, depth);
    // Tallies the destination pixel as it was before the rule.
    if (rule == 23 || (rule == 33 && in)) tally(counters, dp, depth);
    out = withSlot(out, depth, true, j, pixelRule(rule, sp, dp, depth, alpha));
  }
  return out;
}

// ---- Loading ---------------------------------------------------------------

bool validDepth(int32_t d) { return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32; }

bool validForm(const Form &f) {
  // The depth test must stay first, because pitchWords() divides by values derived from depth and
  // a depth of 0 would divide by zero.
  return validDepth(f.depth) && f.width >= 0 && f.height >= 0 &&
         f.words.size() == static_cast<size_t>(f.pitchWords()) * static_cast<size_t>(f.height);
}

// On failure *out is left unwritten. Integers pass without a range check; Reals must fit 32 bits
// signed.
bool readValue(const Value &v, int64_t fallback, int64_t *out) {
  if (v.kind == Value::Nil) {
    *out = fallback;
    return true;
  }
  if (v.kind == Value::Integer) {
    *out = v.integer;
    return true;
  }
  // NaN needs its own test: it compares false with both limits below and would reach the cast,
  // which is undefined for it.
  if (std::isnan(v.real)) return false;
  // Truncating before the range test lets 2147483647.9 pass as 2147483647.
  double t = std::trunc(v.real);
  if (t < -2147483648.0 || t > 2147483647.0) return false;
  *out = static_cast<int64_t>(t);
  return true;
}

// These rules' results depend on d at most, so load drops both source and halftone for them.
bool usesNoSource(int32_t rule) { return rule == 0 || rule == 5 || rule == 10 || rule == 15; }

// ---- The fast paths of rule 34 --------------------------------------------

const int32_t DitherMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
// Indexed by the low three bits of a channel; the entry says how many of the 16 matrix values
// cause a step up. The matrix holds 0 to 15 once each, so 0 means no cell and 16 means every cell.
const int32_t DitherThresholds[8] = {0, 2, 4, 6, 8, 12, 14, 16};

uint32_t ditherChannel(uint32_t k, int32_t t) {
  // The base is one step below the plain 5-bit value, with 0 as floor, and dithering may add the
  // step back. For 255 the base is 30 and the threshold 16, giving 31 everywhere; for 12 it is 0
  // with threshold 8, giving 1 in half the cells.
  uint32_t q = (k >> 3) <= 1 ? 0 : (k >> 3) - 1;
  return q + (t < DitherThresholds[k & 7] ? 1 : 0);
}

uint32_t ditheredPixel16(uint32_t colour, int32_t t) {
  uint32_t r = ditherChannel((colour >> 16) & 0xFF, t), g = ditherChannel((colour >> 8) & 0xFF, t),
           b = ditherChannel(colour & 0xFF, t);
  uint32_t pixel = (r << 10) | (g << 5) | b;
  // Dark colours can dither to 0, which rules such as 25 read as transparent, so 1 stands in for
  // it.
  return pixel == 0 ? 1 : pixel;
}

// Produces an opaque 32-bit colour whose channels keep their low three bits 0: 31 becomes 248, not
// 255.
uint32_t expand16(uint32_t p) {
  return 0xFF000000u | (((p >> 10) & 31) << 19) | (((p >> 5) & 31) << 11) | ((p & 31) << 3);
}

}  // namespace

uint32_t defaultPaletteColour(uint32_t index) {
  static const uint32_t first[10] = {0,          0xFF000001, 0xFFFFFFFF, 0xFF808080, 0xFFFF0000,
                                     0xFF00FF00, 0xFF0000FF, 0xFF00FFFF, 0xFFFFFF00, 0xFFFF00FF};
  static const uint32_t grays[30] = {0x20, 0x40, 0x60, 0x9F, 0xBF, 0xDF, 0x08, 0x10, 0x18, 0x28,
                                     0x30, 0x38, 0x48, 0x50, 0x58, 0x68, 0x70, 0x78, 0x87, 0x8F,
                                     0x97, 0xA7, 0xAF, 0xB7, 0xC7, 0xCF, 0xD7, 0xE7, 0xEF, 0xF7};
  index &= 0xFF;
  if (index < 10) return first[index];
  if (index < 40) return 0xFF000000u + grays[index - 10] * 0x010101u;
  if (index == 40) return 0xFF000001;
  // The rest is a 6 by 6 by 6 cube in which green runs fastest, then blue, then red. Index 41
  // gives n = 1 and 0xFF003300; index 255 gives n = 215 and white.
  uint32_t n = index - 40, r = n / 36, b = (n / 6) % 6, g = n % 6;
  return 0xFF000000u | (0x33 * r) << 16 | (0x33 * g) << 8 | (0x33 * b);
}

// ---- The transfer ----------------------------------------------------------

namespace {

// Working state of one transfer. c and src are references, so the Case must outlive it. When
// source and destination share bits, src is the Case's own dst, which stays unmodified while out
// is written. After load, map.table may point into this object's table, so a copy of a loaded
// Transfer would still refer to the original's table.
struct Transfer {
  const Case &c;
  const Form &src;
  Form out;
  int64_t sx = 0, sy = 0, dx = 0, dy = 0, bbW = 0, bbH = 0;
  bool noSource = true, noHalftone = true;
  MapState map;
  std::vector<uint32_t> table;

  explicit Transfer(const Case &cs) : c(cs), src(cs.sourceIsDest || cs.sharesBits ? cs.dst : cs.src), out(cs.dst) {}

  uint32_t halftoneWord(int64_t y) const {
    // All ones leaves the source unchanged when ANDed in, and serves as the source itself when
    // there is none.
    if (noHalftone) return AllOnes;
    return c.halftone.words[static_cast<size_t>(y % c.halftone.rows)];
  }
};

// Validates the Case and fills the defaults in. The outputs are complete only when it returns
// true. The clip rectangle may come back with a size of zero or less, which later shows up as an
// empty transfer.
bool load(Transfer &t, int64_t *clipLeft, int64_t *clipTop, int64_t *clipW, int64_t *clipH, int64_t *dstX,
          int64_t *dstY, int64_t *areaW, int64_t *areaH, int64_t *srcX, int64_t *srcY) {
  const Case &c = t.c;
  if (c.rule < 0 || c.rule > 38 || c.rule == 16 || c.rule == 17) return false;
  t.noSource = !c.hasSource || usesNoSource(c.rule);
  t.noHalftone = c.halftone.kind == Halftone::None || usesNoSource(c.rule);
  if (!validForm(c.dst)) return false;
  if (!readValue(c.dstX, 0, dstX) || !readValue(c.dstY, 0, dstY) || !readValue(c.width, c.dst.width, areaW) ||
      !readValue(c.height, c.dst.height, areaH))
    return false;
  *srcX = *srcY = 0;
  // A source and colour map that the rule doesn't use are not examined, so a malformed one does
  // not fail the transfer.
  if (!t.noSource) {
    if (!validForm(t.src)) return false;
    t.table = c.map.table;
    if (!loadMap(c.map, t.src.depth, c.dst.depth, t.map)) return false;
    // Tallying rules add to the table, so the map must point at the copy; otherwise mapping and
    // tallying would look at different tables.
    if (t.map.tabling) t.map.table = &t.table;
    if (!readValue(c.srcX, 0, srcX) || !readValue(c.srcY, 0, srcY)) return false;
  }
  // A halftone of no rows, or of more rows than words, has no result to
  // model; the model refuses it.
  if (!t.noHalftone && (c.halftone.rows <= 0 || static_cast<size_t>(c.halftone.rows) > c.halftone.words.size()))
    return false;
  if (!readValue(c.clipX, 0, clipLeft) || !readValue(c.clipY, 0, clipTop) || !readValue(c.clipW, c.dst.width, clipW) ||
      !readValue(c.clipH, c.dst.height, clipH))
    return false;
  // The size shrinks before the origin is zeroed, as it needs the old value: left -5 and width 20
  // become 0 and 15.
  if (*clipLeft < 0) *clipW += *clipLeft, *clipLeft = 0;
  if (*clipTop < 0) *clipH += *clipTop, *clipTop = 0;
  if (*clipLeft + *clipW > c.dst.width) *clipW = c.dst.width - *clipLeft;
  if (*clipTop + *clipH > c.dst.height) *clipH = c.dst.height - *clipTop;
  return true;
}

void clip1(int64_t dst, int64_t src, int64_t area, int64_t clipOrigin, int64_t clipSize, int64_t *s, int64_t *d,
           int64_t *size) {
  // Whatever is cut off at the start moves the source along by the same amount. With dst -3, src
  // 0, area 10 and clip origin 0, this gives source 3, size 7 and destination 0.
  if (dst < clipOrigin) {
    *s = src + (clipOrigin - dst), *size = area - (clipOrigin - dst), *d = clipOrigin;
  } else {
    *s = src, *size = area, *d = dst;
  }
  if (*d + *size > clipOrigin + clipSize) *size = clipOrigin + clipSize - *d;
}

void clipToSource(int64_t *s, int64_t *d, int64_t *size, int64_t sourceSize) {
  // *s must be cleared last since both other steps read it. With s -2, d 4 and size 10 the result
  // is 0, 6 and 8: the right edge stays put and d only grows, so the earlier clip still holds.
  if (*s < 0) *d -= *s, *size += *s, *s = 0;
  if (*s + *size > sourceSize) *size = sourceSize - *s;
}

// Rule 34 from a 32-bit source, one pixel at a time.
void alphaFastPath(Transfer &t, Path path, int32_t checkerPhase) {
  for (int64_t row = 0; row < t.bbH; row++) {
    for (int64_t col = 0; col < t.bbW; col++) {
      int32_t x = static_cast<int32_t>(t.dx + col), y = static_cast<int32_t>(t.dy + row);
      uint32_t s = pixelAt(t.src, static_cast<int32_t>(t.sx + col), static_cast<int32_t>(t.sy + row));
      // Reading from out is fine because a destination pixel is visited once, before its own
      // write.
      uint32_t d = pixelAt(t.out, x, y);
      if (path == Path::Alpha32) {
        uint32_t a = s >> 24;
        if (a == 255)
          setPixelAt(t.out, x, y, s);
        else if (a != 0)
          setPixelAt(t.out, x, y, premultipliedOverWord(s, d));
      } else if (path == Path::Alpha16) {
        uint32_t a = s >> 24;
        if (a == 0) continue;
        uint32_t colour = a == 255 ? s : premultipliedOverWord(s, expand16(d));
        // The matrix row follows the destination y but the column follows the source x, so moving
        // the source sideways shifts the dither pattern.
        int32_t dither = DitherMatrix[((t.dy + row) & 3) * 4 + ((t.sx + col) & 3)];
        setPixelAt(t.out, x, y, ditheredPixel16(colour, dither));
      } else {
        if (((x + y + checkerPhase) & 1) != 0) {
          uint32_t dithered = 0;
          // Keeps the top three bits of each byte and fills the rest with ones: 0x40 becomes 0x5F.
          // The alpha byte is changed too, hence a is taken afterwards: 0xE0 turns into 0xFF, and
          // 0 turns into 0x1F, which is still skipped.
          for (int32_t k = 0; k < 4; k++) dithered |= (((s >> (8 * k)) & 0xE0) + 0x1F) << (8 * k);
          s = dithered;
        }
        uint32_t a = s >> 24;
        if (a < 0x20) continue;
        // Alpha from 0x20 to 0xDF blends with the palette colour of the old pixel; from 0xE0 up
        // the source is taken as opaque.
        uint32_t colour = a < 0xE0 ? premultipliedOverWord(s, defaultPaletteColour(d)) : s;
        setPixelAt(t.out, x, y, mapColour(t.map, colour) & 0xFF);
      }
    }
  }
}

// The source half of a copy loop. For a pixel slot of a destination word it
// answers the pixel the engine's source word holds there (before the
// halftone). Inside the transfer that is the source pixel (mapped when
// mapping); outside it, the pixel-mapping loop holds 0 and the word loop
// holds whatever its aligned source words carry at that place: the source
// pixel at the same offset when the word loop has read that source word
// for this row, else 0. A read ahead past either end of the row reads 0:
// the engine must not fetch the next row's words (nor, on the last row,
// words past the bitmap) for pixels that lie outside the transfer.
struct SourceReader {
  const Transfer &t;
  bool mapping;
  int64_t firstWord = 0, lastWord = -1;  // source words the word loop reads in a row

  SourceReader(const Transfer &tr, bool pixelMapping, bool rightToLeft, int64_t nWords) : t(tr), mapping(pixelMapping) {
    if (mapping) return;
    // The pixels per word are a power of two, so & m gives the slot within a word. Source and
    // destination share depth and order in the word loop, so one ppw serves both.
    int64_t ppw = t.src.pixelsPerWord(), m = ppw - 1;
    if (!rightToLeft) {
      int64_t sLow = t.sx & m, dLow = t.dx & m;
      // One more word is read when the first destination word reaches beyond the first source
      // word. With 4 pixels per word, sx 2, dx 0 and width 8, 2 + 4 > 3 holds, so words 0 to 2 are
      // read for two destination words.
      bool preload = sLow + std::min(t.bbW, ppw - dLow) > m;
      firstWord = t.sx / ppw;
      lastWord = firstWord + nWords - 1 + (preload ? 1 : 0);
    } else {
      int64_t sLast = t.sx + t.bbW - 1, dLast = t.dx + t.bbW - 1;
      int64_t sLow = sLast & m, dLow = dLast & m;
      // The mirror case: the extra word is read when the last destination word takes more than the
      // sLow + 1 pixels available in the last source word. firstWord can then become -1, which
      // slot answers with 0.
      bool preload = std::min(t.bbW, dLow + 1) - sLow - 2 >= 0;
      lastWord = sLast / ppw;
      firstWord = lastWord - (nWords - 1 + (preload ? 1 : 0));
    }
  }

  uint32_t slot(int64_t x, int64_t row, bool inside) const {
    // Outside the transfer this coordinate may be negative or beyond the row, so the mapping
    // branch leaves before using it and the word branch checks its word index.
    int64_t sxAt = x - t.dx + t.sx, syAt = t.sy + row;
    if (mapping) {
      if (!inside) return 0;
      uint32_t v = pixelAt(t.src, static_cast<int32_t>(sxAt), static_cast<int32_t>(syAt));
      return mapColour(t.map, v) & pixelMaskOf(t.out.depth);
    }
    int64_t ppw = t.src.pixelsPerWord();
    int64_t wordIndex = floorDiv(sxAt, ppw);
    if (wordIndex < firstWord || wordIndex > lastWord) return 0;
    if (wordIndex < 0 || wordIndex >= t.src.pitchWords()) return 0;
    size_t linear = static_cast<size_t>(syAt * t.src.pitchWords() + wordIndex);
    return slotOf(t.src.words[linear], t.src.depth, t.src.msbFirst, static_cast<int32_t>(sxAt - wordIndex * ppw));
  }
};

void copyLoop(Transfer &t, Path path, Counters &counters) {
  const Form &dst = t.c.dst;
  int32_t depth = dst.depth, ppw = dst.pixelsPerWord();
  bool mapping = path == Path::PixelMapping;
  // Affects which source words the reader counts as read, and through them the pixels outside the
  // transfer; the rows and words below are still walked forward.
  bool rightToLeft = (t.c.sourceIsDest || t.c.sharesBits) && t.dy == t.sy && t.dx > t.sx;
  // Relies on bbW being positive; simulate returns before this point for empty transfers.
  int64_t firstWord = t.dx / ppw, lastWord = (t.dx + t.bbW - 1) / ppw;
  SourceReader reader(t, mapping, rightToLeft, lastWord - firstWord + 1);
  for (int64_t row = 0; row < t.bbH; row++) {
    int64_t y = t.dy + row;
    uint32_t h = t.halftoneWord(y);
    for (int64_t w = firstWord; w <= lastWord; w++) {
      size_t at = static_cast<size_t>(y * dst.pitchWords() + w);
      uint32_t d = dst.words[at];  // every destination word is written once, after it is read
      uint32_t s = 0, inside = 0;
      for (int32_t j = 0; j < ppw; j++) {
        int64_t x = w * ppw + j;
        bool in = x >= t.dx && x < t.dx + t.bbW;
        // inside gets complete slots, so mergeWord can tell a pixel's membership by comparing its
        // slot with the full pixel mask.
        if (in) inside = withSlot(inside, depth, dst.msbFirst, j, AllOnes);
        if (path != Path::NoSource) s = withSlot(s, depth, dst.msbFirst, j, reader.slot(x, row, in));
      }
      s = path == Path::NoSource ? h : s & h;
      // Pixel mapping hides the neighbouring pixels from the rule. For rule 22 they are then 0 on
      // both sides and add no difference; for rule 23 they are tallied as pixel value 0.
      uint32_t seen = mapping ? d & inside : d;
      uint32_t merged = mergeWord(t.c.rule, s, seen, inside, depth, t.c.alpha, counters);
      // Pixels outside the transfer are put back from d, which discards what a whole-word rule did
      // to them, such as a carry from rule 18.
      t.out.words[at] = (merged & inside) | (d & ~inside);
    }
  }
}

}  // namespace

Result simulate(const Case &c, const Options &options) {
  Result r;
  Transfer t(c);
  int64_t clipLeft, clipTop, clipW, clipH, dstX, dstY, areaW, areaH, srcX, srcY;
  // A failed load returns the default Result: ok false and path Failed.
  if (!load(t, &clipLeft, &clipTop, &clipW, &clipH, &dstX, &dstY, &areaW, &areaH, &srcX, &srcY)) return r;
  clip1(dstX, srcX, areaW, clipLeft, clipW, &t.sx, &t.dx, &t.bbW);
  clip1(dstY, srcY, areaH, clipTop, clipH, &t.sy, &t.dy, &t.bbH);
  // Must follow clip1, which sets the coordinates that are trimmed here.
  if (!t.noSource) {
    clipToSource(&t.sx, &t.dx, &t.bbW, t.src.width);
    clipToSource(&t.sy, &t.dy, &t.bbH, t.src.height);
  }
  r.ok = true;
  r.answersCount = c.rule == 22 || c.rule == 32;
  r.sx = t.sx, r.sy = t.sy, r.dx = t.dx, r.dy = t.dy, r.bbW = t.bbW, r.bbH = t.bbH;
  r.dstWords = c.dst.words;
  r.table = c.map.table;
  // Empty transfers count as successful and leave destination and table unchanged. This comes
  // before the alpha check, so an empty rule 30 transfer succeeds without an alpha argument.
  if (t.bbW <= 0 || t.bbH <= 0) {
    r.path = Path::Empty;
    return r;
  }
  Path path;
  int32_t dd = c.dst.depth;
  // An 8-bit target needs a colour map to turn the blended 32-bit colour into an index. Cases that
  // miss these conditions still run rule 34, but through copyLoop with halftone and mapping.
  if (c.rule == 34 && !t.noSource && t.src.depth == 32 && !c.sourceIsDest &&
      (dd == 32 || dd == 16 || (dd == 8 && t.map.present))) {
    path = dd == 32 ? Path::Alpha32 : dd == 16 ? Path::Alpha16 : Path::Alpha8;
  } else {
    if ((c.rule == 30 || c.rule == 31) && (!c.passAlpha || c.alpha < 0 || c.alpha > 255)) {
      // Resets the whole Result, as ok, the coordinates and the words were already filled in.
      r = Result{};
      return r;
    }
    // The word loop is left for equal depth, equal pixel order and no map, which SourceReader
    // depends on when it copies slots directly.
    if (t.noSource)
      path = Path::NoSource;
    else if (t.src.depth != dd || t.src.msbFirst != c.dst.msbFirst || t.map.any())
      path = Path::PixelMapping;
    else
      path = Path::WordLoop;
  }
  r.path = path;
  Counters counters;
  counters.map = &t.map;
  counters.table = t.map.tabling ? &t.table : nullptr;
  if (path == Path::Alpha32 || path == Path::Alpha16 || path == Path::Alpha8)
    alphaFastPath(t, path, options.checkerPhase);
  else
    copyLoop(t, path, counters);
  r.dstWords = t.out.words;
  // Replaces the Case's table with the working copy, which holds the tallies of rules 23 and 33.
  if (t.map.tabling) r.table = t.table;
  r.count = counters.count;
  return r;
}

// ---- Describing a case -----------------------------------------------------

namespace {

std::string valueText(const Value &v) {
  std::ostringstream o;
  if (v.kind == Value::Nil)
    o << "nil";
  else if (v.kind == Value::Integer)
    o << v.integer;
  else
    o << v.real << " (Float)";
  return o.str();
}

std::string formText(const Form &f) {
  std::ostringstream o;
  // The depth is printed in its stored form, so an lsb-first Form of depth 8 shows as -8.
  o << f.width << "x" << f.height << " depth " << f.depthField() << (f.msbFirst ? " (msb first)" : " (lsb first)")
    << ", " << f.words.size() << " words";
  return o.str();
}

}  // namespace

std::string describe(const Case &c) {
  std::ostringstream o;
  o << "rule " << c.rule << "\n  dst " << formText(c.dst) << "\n  src ";
  if (!c.hasSource)
    o << "nil";
  else if (c.sourceIsDest)
    o << "the destination Form itself";
  else if (c.sharesBits)
    o << "another Form on the destination's bits";
  else
    o << formText(c.src);
  o << "\n  dstX " << valueText(c.dstX) << " dstY " << valueText(c.dstY) << " width " << valueText(c.width)
    << " height " << valueText(c.height) << " srcX " << valueText(c.srcX) << " srcY " << valueText(c.srcY)
    << "\n  clip " << valueText(c.clipX) << ", " << valueText(c.clipY) << ", " << valueText(c.clipW) << ", "
    << valueText(c.clipH);
  o << "\n  halftone ";
  if (c.halftone.kind == Halftone::None)
    o << "nil";
  else {
    o << (c.halftone.kind == Halftone::Words ? "word object" : "Form") << " rows " << c.halftone.rows << " words";
    o << std::hex;
    for (uint32_t w : c.halftone.words) o << " " << w;
    // The stream keeps its base until told otherwise, so it must go back to decimal before the map
    // sizes and the alpha are printed.
    o << std::dec;
  }
  o << "\n  colour map ";
  if (c.map.kind == ColourMap::None)
    o << "nil";
  else if (c.map.kind == ColourMap::Table)
    o << "table of " << c.map.table.size();
  else {
    o << "object: shifts ";
    // Shifts print as signed decimals, so a move to the right reads as a negative number, while
    // the masks below print in hex.
    if (!c.map.hasShifts)
      o << "nil";
    else
      for (uint32_t s : c.map.shifts) o << static_cast<int32_t>(s) << " ";
    o << std::hex << " masks ";
    if (!c.map.hasMasks)
      o << "nil";
    else
      for (uint32_t m : c.map.masks) o << m << " ";
    o << std::dec << " table ";
    if (c.map.hasTable)
      o << c.map.table.size();
    else
      o << "nil";
  }
  if (c.passAlpha) o << "\n  alpha argument " << c.alpha;
  return o.str();
}

std::string dumpWords(const Case &c) {
  std::ostringstream o;
  auto rows = [&](const char *name, const Form &f) {
    o << "  " << name << " words:" << std::hex;
    for (size_t i = 0; i < f.words.size(); i++) {
      // Starts a new line for each row. A valid Form of width 0 has a pitch of 0 but also no
      // words, so the loop body and its division are not reached.
      if (i % static_cast<size_t>(f.pitchWords()) == 0) o << "\n   ";
      o << " " << f.words[i];
    }
    o << std::dec << "\n";
  };
  rows("dst", c.dst);
  // A source on the destination's bits is left out, since c.src is unused then and the dst words
  // already show what is read.
  if (c.hasSource && !c.sourceIsDest && !c.sharesBits) rows("src", c.src);
  return o.str();
}

}  // namespace bitbltmodel
