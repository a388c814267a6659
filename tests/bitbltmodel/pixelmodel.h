// An independent model of the bit-block copy, for tests: it works out the
// destination one pixel at a time from a transfer's parameters and is
// compared with the engine on the same input.
//
// What it models:
// - Forms of depth 1..32 in either pixel order, rows padded to words.
// - Loading: rule range, defaults for nil fields, Floats truncated toward
//   zero, the clip rectangle cut to the destination.
// - Clipping against the clip rectangle and the source.
// - Source pixels converted between depths through the colour map: a
//   lookup table, explicit shifts and masks, or the default shifts and
//   masks built for 16- and 32-bit sources.
// - Halftone words ANDed into the source, row y of the destination using
//   word y mod rows.
// - The combination rules. Rules that act on each pixel (or each colour
//   channel) are applied pixel by pixel. A few rules are defined on the
//   32-bit word and let neighbouring pixels interact (18 and 19 carry
//   across pixels, 24 and 34-36 blend the word's four bytes, 38 reverses
//   the pixels of the word, 22 and 23 look at every pixel of the word); for
//   those the model assembles the source and destination words from its
//   pixels exactly as the copy loops present them (see SourceReader in the
//   .cpp) and applies the rule to the words.
// - Per-channel rules leave the bits outside the channels 0: bit 15 of each
//   16-bit pixel, the top byte of a 32-bit one.
// - Overlap inside one bitmap (one Form, or two Forms on the same bits):
//   the source is read as a snapshot taken before the transfer, which is
//   what copying bottom-up or right-to-left achieves.
// - The three alpha fast paths of rule 34 (32-, 16- and 8-bit targets),
//   which take source pixels as they are: no halftone, and no colour map
//   except the one the 8-bit path maps its colours through.
// - The pixel counter of rules 22 and 32 and the tally of rules 23 and 33.
#ifndef PLOVEX_TESTS_BITBLTMODEL_PIXELMODEL_H
#define PLOVEX_TESTS_BITBLTMODEL_PIXELMODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace bitbltmodel {

struct Form {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 1;  // bits per pixel; the stored depth field is -depth when !msbFirst
  bool msbFirst = true;
  std::vector<uint32_t> words;  // height rows of pitchWords() words
  // How the image holds the bits (the model ignores it): a word object, a
  // byte object with the words' bytes in host order, or a SmallInteger
  // surface handle.
  enum Storage { WordBits, ByteBits, Surface } storage = WordBits;
  int32_t surfaceHandle = 0;

  int32_t pixelsPerWord() const { return 32 / depth; }
  int32_t pitchWords() const { return (width + pixelsPerWord() - 1) / pixelsPerWord(); }
  int32_t depthField() const { return msbFirst ? depth : -depth; }
};

// Pixel slot j of a word (0 = first in pixel order): its lowest bit.
int32_t slotShift(int32_t depth, bool msbFirst, int32_t slot);
uint32_t pixelMaskOf(int32_t depth);
// Pixel x of row y; x may lie in the padding at the end of the row.
uint32_t pixelAt(const Form &form, int32_t x, int32_t y);
void setPixelAt(Form &form, int32_t x, int32_t y, uint32_t value);

// A numeric field of the BitBlt object as the image stores it.
struct Value {
  enum Kind { Nil, Integer, Real } kind = Nil;
  int64_t integer = 0;
  double real = 0;
};
inline Value nilValue() { return Value{}; }
inline Value intValue(int64_t v) { return Value{Value::Integer, v, 0}; }
inline Value realValue(double v) { return Value{Value::Real, 0, v}; }

struct ColourMap {
  enum Kind { None, Table, Object } kind = None;
  // Table: the word object itself. Object: field 2 (absent = nil).
  bool hasTable = false;
  std::vector<uint32_t> table;
  // Object fields 0 and 1; absent = nil. A length other than 4 is invalid.
  bool hasShifts = false, hasMasks = false;
  std::vector<uint32_t> shifts, masks;
};

struct Halftone {
  enum Kind { None, Words, FormObject } kind = None;
  std::vector<uint32_t> words;
  int32_t rows = 0;  // FormObject: its height field (the rows used)
};

struct Case {
  int32_t rule = 3;
  Form dst;
  bool hasSource = false;
  bool sourceIsDest = false;  // srcForm is the very dstForm object
  bool sharesBits = false;    // srcForm is another Form on dstForm's bits
  Form src;                   // unused when sourceIsDest or sharesBits
  Halftone halftone;
  ColourMap map;
  Value dstX, dstY, width, height, srcX, srcY, clipX, clipY, clipW, clipH;
  bool passAlpha = false;  // the primitive gets one argument
  int32_t alpha = 0;
};

// Which loop the transfer went through; the engine does not report it, it
// helps to read a difference.
enum class Path { Failed, Empty, NoSource, WordLoop, PixelMapping, Alpha32, Alpha16, Alpha8 };
const char *pathName(Path path);

struct Result {
  bool ok = false;
  Path path = Path::Failed;
  std::vector<uint32_t> dstWords;  // the whole destination afterwards
  std::vector<uint32_t> table;     // the colour table afterwards (tally rules)
  bool answersCount = false;       // rules 22 and 32 answer the counter
  int64_t count = 0;
  int64_t sx = 0, sy = 0, dx = 0, dy = 0, bbW = 0, bbH = 0;  // clipped transfer
};

struct Options {
  // Which pixels of the 8-bit alpha fast path get the checkerboard dither:
  // those whose (x + y + phase) is odd. Either phase is a correct engine,
  // so callers accept both.
  int32_t checkerPhase = 0;
};

Result simulate(const Case &c, const Options &options = Options{});

// The fixed 256-colour palette used by the 8-bit alpha path.
uint32_t defaultPaletteColour(uint32_t index);

// One line per parameter, enough to rebuild the case by hand.
std::string describe(const Case &c);
// The words of the destination and source, row by row.
std::string dumpWords(const Case &c);

}  // namespace bitbltmodel

#endif
