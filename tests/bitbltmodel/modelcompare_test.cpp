// The engine against the pixel model: seeded random transfers over every
// rule, every pair of depths, both pixel orders, clipping, overlap in one
// bitmap, halftones, colour maps and surfaces; and the hand-worked cases.
// A difference prints the case, the model's path and clipped rectangle and
// the first differing pixel; with BITBLT_DUMP=1 in the environment it also
// prints the words of the destination and source, enough to rebuild it.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "plugins/ZededorIdazuv/surfaceregistry.h"
#include "plugins/moduleregistry.h"
#include "tests/bitbltmodel/bitbltfixture.h"
#include "tests/bitbltmodel/handcases.h"
#include "tests/bitbltmodel/pixelmodel.h"
#include "tests/seededrandom.h"

namespace bitbltmodel {
namespace {

using Rng = SeededRandom;

// The depths are powers of two, so a 32-bit word holds a whole number of pixels of each. Tests
// loop over them as source and as destination, which gives 36 pairs.
constexpr int32_t Depths[] = {1, 2, 4, 8, 16, 32};
// With 36 depth pairs this makes 720 cases for one rule, before the extra cases of the word loop
// and of rule 34. They are loaded together, so raising it enlarges the batch as well as the
// running time.
constexpr int CasesPerDepthPair = 20;

// Alpha is 0xFF in about 30% of pixels, 0 in about 21% (30% of the rest) and a random byte
// otherwise. A plain random word would give each of these end values only once in 256 pixels.
uint32_t randomPixel32(Rng &r) {
  uint32_t alpha = r.chance(30) ? 0xFF : r.chance(30) ? 0 : r.next() & 0xFF;
  return alpha << 24 | (r.next() & 0xFFFFFF);
}

// Width and height are at least 1, so a random Form has at least one word; other code relies on
// this when it takes an empty word list to mean that no Form was drawn.
Form randomForm(Rng &r, int32_t depth, bool msbFirst, int32_t maxWidth, int32_t maxHeight) {
  Form f;
  f.depth = depth;
  f.msbFirst = msbFirst;
  f.width = r.range(1, maxWidth);
  f.height = r.range(1, maxHeight);
  // Depth and width must be set before this, because the pitch in words follows from them.
  f.words.resize(static_cast<size_t>(f.pitchWords()) * f.height);
  for (uint32_t &w : f.words) w = depth == 32 ? randomPixel32(r) : r.next() << 16 ^ r.next();
  // Only the storage kind changes here; the pixel words stay as drawn, so the model's view of the
  // pixels needs no conversion.
  if (r.chance(10)) f.storage = Form::ByteBits;
  return f;
}

std::vector<uint32_t> randomWords(Rng &r, size_t n) {
  std::vector<uint32_t> w(n);
  for (uint32_t &x : w) x = r.next() << 16 ^ r.next();
  return w;
}

// Gives one unbroken run of 1 to 8 set bits that lies wholly inside the word: length 3 at position
// 5 gives 7 << 5, or 0xE0. The position is limited by the length drawn just before it, so no bit
// is shifted out at the top.
uint32_t randomChannelMask(Rng &r) {
  int32_t length = r.range(1, 8), position = r.range(0, 32 - length);
  return ((1u << length) - 1) << position;
}

// Returns the default map when none is wanted, else a bare table or an object with shifts, masks
// and perhaps a table. The rule matters because it decides how often a map is drawn, how large its
// table is and whether the table starts at zero.
ColourMap randomMap(Rng &r, int32_t rule, int32_t srcDepth, int32_t dstDepth) {
  ColourMap m;
  bool wanted =
      (rule == 23 || rule == 33 || (rule == 34 && srcDepth == 32 && dstDepth == 8)) ? r.chance(80) : r.chance(35);
  if (!wanted) return m;
  // Tables a 16- or 32-bit pixel is reduced for (a 16- or 32-bit source,
  // or a tally of a 16- or 32-bit destination): the sizes that name a
  // number of bits per channel. Other sizes leave the reduction undefined.
  auto channelTableSize = [&] { return r.chance(8) ? 32768u : r.chance(50) ? 512u : 4096u; };
  // Rules 23 and 33 count pixels in the table, so for them the table is a result as well as an
  // input, and difference() compares it afterwards.
  bool tally = rule == 23 || rule == 33;
  if (r.chance(65)) {
    m.kind = ColourMap::Table;
    m.hasTable = true;
    // A 4-bit source normally gets 16 entries, and one time in five 32, one bit more than its
    // pixels need. A tally onto 16 or 32 bits takes a channel size even when its source is
    // shallow, since the table is then indexed by destination pixels.
    bool channelled = srcDepth >= 16 || (tally && dstDepth >= 16);
    size_t size = channelled ? channelTableSize() : size_t(1) << (srcDepth + (r.chance(20) ? 1 : 0));
    m.table = randomWords(r, size);
  } else {
    m.kind = ColourMap::Object;
    // Shifts and masks are switched on independently, so an object may carry one without the
    // other. Both lists are filled below either way, and the flags say whether they count.
    m.hasShifts = r.chance(85);
    m.hasMasks = r.chance(85);
    bool identity = r.chance(10);
    for (int i = 0; i < 4; i++) {
      // A negative shift is kept as its two's complement word, so -9 is stored as 0xFFFFFFF7.
      m.shifts.push_back(identity ? 0 : static_cast<uint32_t>(r.range(-20, 20)));
      // With shifts of 0 these four masks cover all 32 bits without overlap, so together they let
      // a pixel through unchanged.
      static const uint32_t identityMasks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
      m.masks.push_back(identity ? identityMasks[i] : randomChannelMask(r));
    }
    // A tally needs somewhere to count, so its map object has a table whatever the draw says.
    m.hasTable = r.chance(50) || tally;
    if (m.hasTable)
      m.table = randomWords(r, tally && dstDepth >= 16 ? channelTableSize() : size_t(1) << r.range(1, 10));
  }
  // Counting starts from zeros, so the table afterwards holds nothing but the counts of this one
  // copy.
  if (tally) std::fill(m.table.begin(), m.table.end(), 0u);
  return m;
}

// The fraction points away from zero so that truncation gives v back: 3 becomes 3.75 and -2
// becomes -2.75. Adding 0.75 to -2 would give -1.25, which truncates to -1.
Value maybeReal(Rng &r, int32_t v) {
  if (!r.chance(8)) return intValue(v);
  return realValue(v + (v >= 0 ? 0.75 : -0.75));  // truncated toward zero: v
}

// Draws one case with no check that any pixel survives clipping; randomCase() makes that check.
// The draws come from one seeded stream, so adding, removing or reordering one changes the cases
// that follow it under the same seed.
Case randomCaseOnce(Rng &r, int32_t rule, int32_t srcDepth, int32_t dstDepth, bool wild) {
  Case c;
  c.rule = rule;
  c.dst = randomForm(r, dstDepth, r.chance(50), 40, 6);
  int32_t w = c.dst.width, h = c.dst.height;
  // A bitmap can be its own source only when the two depths are equal. Such a case leaves c.src
  // empty and never gets a colour map.
  bool sameForm = srcDepth == dstDepth && r.chance(40);
  c.hasSource = sameForm || r.chance(92);
  c.sourceIsDest = sameForm;
  if (c.hasSource && !sameForm) {
    // At equal depths the source has the destination's pixel order about 85% of the time: 70% by
    // this choice and half of the remaining 30% by chance. At unequal depths the order is an even
    // draw.
    bool msb = srcDepth == dstDepth && r.chance(70) ? c.dst.msbFirst : r.chance(50);
    c.src = randomForm(r, srcDepth, msb, 40, 6);
  }
  // For a copy within one bitmap the source size has to come from the destination, because c.src
  // was never filled.
  const Form &src = sameForm ? c.dst : c.src;
  // For a destination 10 wide, an ordinary x runs from -2 to 9, so the left edge can still be
  // clipped, while a wild x runs from -4 to 12 and may miss the bitmap altogether.
  int32_t dstX = wild ? r.range(-4, w + 2) : r.range(-2, w - 1);
  int32_t dstY = wild ? r.range(-2, h + 1) : r.range(-1, h - 1);
  c.dstX = maybeReal(r, dstX), c.dstY = maybeReal(r, dstY);
  c.width = r.chance(8) ? nilValue() : intValue(wild ? r.range(0, w + 4) : r.range(1, w + 2));
  c.height = r.chance(8) ? nilValue() : intValue(wild ? r.range(0, h + 2) : r.range(1, h + 1));
  // The source stays within 5 columns and 2 rows of the destination, so the two rectangles often
  // overlap and the direction of copying matters.
  if (sameForm) {
    c.srcX = intValue(dstX + r.range(-5, 5)), c.srcY = intValue(dstY + r.range(-2, 2));
  } else if (c.hasSource) {
    c.srcX = maybeReal(r, wild ? r.range(-4, src.width + 2) : r.range(-2, src.width - 1));
    c.srcY = intValue(wild ? r.range(-2, src.height + 1) : r.range(-1, src.height - 1));
  }
  // Each of the four clip fields may be nil on its own, so partly given clip rectangles are
  // covered too.
  if (r.chance(35)) {
    c.clipX = r.chance(10) ? nilValue() : intValue(wild ? r.range(-3, w) : r.range(-3, w - 1));
    c.clipY = r.chance(10) ? nilValue() : intValue(wild ? r.range(-2, h) : r.range(-1, h - 1));
    c.clipW = r.chance(10) ? nilValue() : intValue(wild ? r.range(0, w + 3) : r.range(2, w + 3));
    c.clipH = r.chance(10) ? nilValue() : intValue(wild ? r.range(0, h + 2) : r.range(2, h + 2));
  }
  if (r.chance(25)) {
    int32_t rows = r.range(1, 3);
    c.halftone.kind = r.chance(50) ? Halftone::Words : Halftone::FormObject;
    c.halftone.rows = rows;
    c.halftone.words = randomWords(r, static_cast<size_t>(rows));
  }
  if (c.hasSource && !sameForm) c.map = randomMap(r, rule, srcDepth, dstDepth);
  // These two rules take their alpha as an argument of the copy; without it the primitive fails,
  // as the surface test checks for rule 30.
  if (rule == 30 || rule == 31) c.passAlpha = true, c.alpha = r.range(0, 255);
  return c;
}

// Mostly transfers that keep some pixels after clipping; one in five
// anywhere, empty ones included.
Case randomCase(Rng &r, int32_t rule, int32_t srcDepth, int32_t dstDepth) {
  bool wild = r.chance(20);
  Case c = randomCaseOnce(r, rule, srcDepth, dstDepth, wild);
  // An ordinary case that clips to nothing is drawn again, up to 20 times. If the last draw is
  // empty too it is kept, so the loop ends but does not promise a visible transfer.
  for (int tries = 0; !wild && tries < 20 && simulate(c).path == Path::Empty; tries++)
    c = randomCaseOnce(r, rule, srcDepth, dstDepth, wild);
  return c;
}

// Empty when the engine did what the model says; else what differs.
std::string difference(const Case &c, const EngineOutcome &e) {
  // The checks below form one chain from the most basic to the most specific: success, destination
  // words, colour table, answer. Only the first mismatch is described, since the later ones often
  // follow from it.
  Result m = simulate(c);
  // The second phase is tried only when the first gives other words, and m is then replaced, so
  // the rest of the report speaks of phase 1.
  if (m.ok && e.ok && m.path == Path::Alpha8 && e.dstWords != m.dstWords) {
    Options other;
    other.checkerPhase = 1;
    m = simulate(c, other);  // the checkerboard may start on either phase
  }
  std::ostringstream o;
  if (m.ok != e.ok) {
    o << (m.ok ? "the model succeeds, the engine fails" : "the model fails, the engine succeeds");
  } else if (!m.ok) {
    // When both sides fail there is no result to compare, but the engine must still have left the
    // destination as it was.
    if (e.dstWords != c.dst.words) o << "a failing copy changed the destination";
  } else if (m.dstWords != e.dstWords) {
    int32_t x = -1, y = -1;
    o << firstDifference(c.dst, c.dst.words, m.dstWords, e.dstWords, &x, &y);
    const Form &src = c.sourceIsDest || c.sharesBits ? c.dst : c.src;
    // Maps the differing pixel back through the clipped rectangle. With m.dx 3 and m.sx 5,
    // destination x 4 comes from source x 6. The checks below drop the source pixel when no pixel
    // was located or the mapped one lies outside the source.
    int64_t sx = x - m.dx + m.sx, sy = y - m.dy + m.sy;
    if (c.hasSource && x >= 0 && sx >= 0 && sx < src.width && sy >= 0 && sy < src.height)
      o << "; source pixel (" << sx << ", " << sy << ") 0x" << std::hex
        << pixelAt(src, static_cast<int32_t>(sx), static_cast<int32_t>(sy)) << std::dec;
  } else if (c.map.hasTable && m.table != e.table) {
    // If one table is only a shorter copy of the other, i stops at the shorter length and the
    // missing entry is printed as 0.
    size_t i = 0;
    while (i < m.table.size() && i < e.table.size() && m.table[i] == e.table[i]) i++;
    o << "colour tables differ at entry " << i << ": model " << (i < m.table.size() ? m.table[i] : 0) << ", engine "
      << (i < e.table.size() ? e.table[i] : 0);
  } else if (m.answersCount && (!e.answeredSmallInt || e.answer != m.count)) {
    o << "answer: model count " << m.count << ", engine "
      << (e.answeredSmallInt ? std::to_string(e.answer) : std::string("not a SmallInteger"));
  } else if (!m.answersCount && !e.answeredReceiver) {
    o << "the engine did not answer the receiver";
  }
  // An empty string is how callers recognise agreement, so the path and case text may be added
  // only after this test.
  if (o.str().empty()) return "";
  o << "\n  model path " << pathName(m.path) << ", clipped source (" << m.sx << ", " << m.sy << ") destination ("
    << m.dx << ", " << m.dy << ") size " << m.bbW << " x " << m.bbH << "\n  " << describe(c);
  // Only the presence of the variable is tested, so setting it to 0 turns the dump on as well.
  if (std::getenv("BITBLT_DUMP")) o << "\n" << dumpWords(c);
  return o.str();
}

struct Tally {
  int agree = 0, differ = 0;
};

// GoogleTest builds a new fixture for each test, so the counters start at zero every time. A test
// adds to them, through compareBatch() or its own loop, and ends with summarise(), which turns the
// totals into a verdict.
class CompareFixture : public BitBltFixture {
 protected:
  // Runs the cases in one heap, counting agreement under each label and
  // reporting the first few differences in full.
  void compareBatch(const std::vector<Case> &cases, const std::vector<std::string> &labels,
                    const std::string &seedText) {
    // Cases must be loaded before they are run, and runCase() is given the index in this same
    // vector. Labels run parallel to the cases, so both lists must have the same length.
    loadCases(cases);
    for (size_t i = 0; i < cases.size(); i++) {
      std::string d = difference(cases[i], runCase(i, cases[i]));
      // Counts the path the model takes, not the engine's. The printed summary thus shows whether
      // the random cases still reach the paths they are meant to reach.
      paths[simulate(cases[i]).path]++;
      Tally &t = tallies[labels[i]];
      if (d.empty()) {
        t.agree++;
        continue;
      }
      t.differ++;
      // Every difference raises the counter, but only the first six are printed in full; the rest
      // still appear in the totals and fail the test in summarise().
      if (++reported <= MaxReported) ADD_FAILURE() << labels[i] << ", " << seedText << " case " << i << ": " << d;
    }
  }

  void summarise(const std::string &title) {
    int agree = 0, differ = 0;
    std::ostringstream o;
    for (const auto &entry : tallies) {
      agree += entry.second.agree, differ += entry.second.differ;
      if (entry.second.differ)
        o << "  " << entry.first << ": " << entry.second.differ << " of " << entry.second.agree + entry.second.differ
          << " differ\n";
    }
    std::ostringstream p;
    for (const auto &entry : paths) p << " " << pathName(entry.first) << " " << entry.second;
    std::printf("%s: %d agree, %d differ (model paths:%s)\n%s", title.c_str(), agree, differ, p.str().c_str(),
                o.str().c_str());
    // This fails the test even when compareBatch() had stopped printing single differences.
    EXPECT_EQ(differ, 0) << title;
  }

  static constexpr int MaxReported = 6;
  int reported = 0;
  std::map<std::string, Tally> tallies;
  std::map<Path, int> paths;
};

class RuleCompare : public CompareFixture, public testing::WithParamInterface<int32_t> {};

TEST_P(RuleCompare, SeededCasesOverEveryDepthPairAgreeWithTheModel) {
  int32_t rule = GetParam();
  std::vector<Case> cases;
  std::vector<std::string> labels;
  for (int32_t s : Depths) {
    for (int32_t d : Depths) {
      // Each depth pair has its own generator, so changing the draws of one pair leaves the others
      // alone. Rule 34 from 8 to 32 bits has seed 34000102 + 808 + 32 = 34000942. The factors are
      // large enough that no two combinations share a seed.
      uint64_t seed = uint64_t(rule) * 1000003u + uint64_t(s) * 101u + uint64_t(d);
      Rng r(seed);
      for (int i = 0; i < CasesPerDepthPair; i++) {
        cases.push_back(randomCase(r, rule, s, d));
        labels.push_back("depth " + std::to_string(s) + " to " + std::to_string(d));
      }
    }
  }
  // More of the word loop (same depth and order, no map) and, for rule 34,
  // of its three fast paths.
  Rng r(uint64_t(rule) * 1000003u + 7);
  for (int32_t d : Depths) {
    for (int i = 0; i < 6; i++) {
      Case c = randomCase(r, rule, d, d);
      // Clearing the map and matching the pixel order are what make these equal-depth cases fit
      // the word loop. The source words stay as drawn and are merely read in the other order.
      c.map = ColourMap{};
      c.src.msbFirst = c.dst.msbFirst;
      cases.push_back(c);
      labels.push_back("word loop depth " + std::to_string(d));
    }
  }
  for (int32_t d : {32, 16, 8}) {
    // The rule is part of the loop condition, so for other rules the body never runs and nothing
    // is drawn.
    for (int i = 0; rule == 34 && i < 12; i++) {
      Case c = randomCase(r, rule, 32, d);
      c.hasSource = true;
      c.sourceIsDest = false;
      // The words are empty when the draw had no source or used the destination as its own. Having
      // just forced a separate source, the case needs a real Form here.
      if (c.src.words.empty()) c.src = randomForm(r, 32, true, 40, 6);
      cases.push_back(c);
      labels.push_back("rule 34 fast path to depth " + std::to_string(d));
    }
  }
  compareBatch(cases, labels, "rule " + std::to_string(rule) + " (seed rule*1000003 + src*101 + dst, extras +7)");
  summarise("rule " + std::to_string(rule));
}

// Gives 37 rules, 0 to 38 without 16 and 17. The wide-row test uses the same list and skips the
// tallies itself.
std::vector<int32_t> everyRule() {
  std::vector<int32_t> rules;
  for (int32_t r = 0; r <= 38; r++)
    if (r != 16 && r != 17) rules.push_back(r);
  return rules;
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleCompare, testing::ValuesIn(everyRule()),
                         [](const testing::TestParamInfo<int32_t> &info) {
                           return "rule" + std::to_string(info.param);
                         });

// Wide transfers through the loops kept for common Forms: colours from a
// table for 1- to 8-bit pixels onto 32 bits, 32 bits onto 16 through the
// default or explicit shifts and masks, and rule 34 onto 32 bits. Rows are
// long enough for whole blocks and several source words, at word-aligned
// and unaligned x, in both pixel orders, with and without halftones and
// clipping, under every rule.
Form wideForm(Rng &r, int32_t depth) {
  Form f;
  f.depth = depth;
  f.msbFirst = r.chance(50);
  // At least 33 pixels means that even a 1-bit row fills more than one word, and a 32-bit row has
  // 33 words or more.
  f.width = r.range(33, 300);
  f.height = r.range(1, 4);
  f.words.resize(static_cast<size_t>(f.pitchWords()) * f.height);
  for (uint32_t &w : f.words) w = depth == 32 ? randomPixel32(r) : r.next() << 16 ^ r.next();
  return f;
}

// An x that is often the first pixel of a word.
int32_t wideX(Rng &r, int32_t depth, int32_t width) {
  int32_t ppw = 32 / depth;
  // Picks a word number and multiplies back: at depth 8 there are 4 pixels to a word, so a width
  // of 33 gives 0, 4, 8 and so on up to 32, always inside the row.
  if (r.chance(40)) return r.range(0, (width - 1) / ppw) * ppw;
  return r.range(-3, width - 1);
}

ColourMap wideMap(Rng &r, int32_t srcDepth, int32_t dstDepth) {
  ColourMap m;
  if (dstDepth == 32 && srcDepth <= 8) {
    m.kind = r.chance(80) ? ColourMap::Table : ColourMap::Object;
    m.hasTable = true;
    // The table usually has one entry for each pixel value, but about 15% have twice as many and
    // 15% half as many. For 8-bit pixels that is 256, 512 or 128 entries. At depth 1 the smaller
    // size would be a single entry, so it is raised to 2.
    int32_t bits = srcDepth + (r.chance(70) ? 0 : r.chance(50) ? 1 : -1);
    m.table = randomWords(r, size_t(1) << (bits < 1 ? 1 : bits));
  } else if (dstDepth == 16 && srcDepth == 32 && r.chance(40)) {
    m.kind = ColourMap::Object;
    m.hasShifts = m.hasMasks = true;
    // These reduce 8 bits per channel to 5. White, 0xFFFFFF, gives 0xF80000 >> 9 = 0x7C00, 0xF800
    // >> 6 = 0x3E0 and 0xF8 >> 3 = 0x1F, together 0x7FFF. The fourth mask is 0, so alpha is
    // dropped.
    static const uint32_t defaultShifts[4] = {uint32_t(-9), uint32_t(-6), uint32_t(-3), 0};
    static const uint32_t defaultMasks[4] = {0xF80000, 0xF800, 0xF8, 0};
    bool asDefault = r.chance(40);
    for (int i = 0; i < 4; i++) {
      m.shifts.push_back(asDefault ? defaultShifts[i] : static_cast<uint32_t>(r.range(-20, 20)));
      m.masks.push_back(asDefault ? defaultMasks[i] : randomChannelMask(r));
    }
  }
  return m;
}

Case wideCaseOnce(Rng &r, int32_t rule, int32_t srcDepth, int32_t dstDepth) {
  Case c;
  c.rule = rule;
  c.dst = wideForm(r, dstDepth);
  // The source is always a separate Form, because every pair tested here has its own loop to reach
  // and overlap is tested elsewhere.
  c.hasSource = true;
  c.src = wideForm(r, srcDepth);
  c.dstX = intValue(wideX(r, dstDepth, c.dst.width));
  c.dstY = intValue(r.range(-1, c.dst.height - 1));
  c.srcX = intValue(wideX(r, srcDepth, c.src.width));
  c.srcY = intValue(r.range(-1, c.src.height - 1));
  c.width = r.chance(20) ? nilValue() : intValue(r.chance(50) ? r.range(1, 40) : r.range(1, c.dst.width + 3));
  c.height = intValue(r.range(1, c.dst.height + 1));
  // Only the x and width of the clip are set; these loops work along a row, so the clipped ends of
  // a row are what matter.
  if (r.chance(25)) {
    c.clipX = intValue(r.range(-3, c.dst.width - 1));
    c.clipW = intValue(r.range(2, c.dst.width + 3));
  }
  if (r.chance(25)) {
    c.halftone.kind = Halftone::Words;
    c.halftone.rows = r.range(1, 3);
    c.halftone.words = randomWords(r, static_cast<size_t>(c.halftone.rows));
  }
  c.map = wideMap(r, srcDepth, dstDepth);
  if (rule == 30 || rule == 31) c.passAlpha = true, c.alpha = r.range(0, 255);
  return c;
}

// Most of them keep some pixels after clipping.
Case wideCase(Rng &r, int32_t rule, int32_t srcDepth, int32_t dstDepth) {
  Case c = wideCaseOnce(r, rule, srcDepth, dstDepth);
  // At most 20 redraws, after which even an empty case is accepted.
  for (int tries = 0; tries < 20 && simulate(c).path == Path::Empty; tries++)
    c = wideCaseOnce(r, rule, srcDepth, dstDepth);
  return c;
}

TEST_F(CompareFixture, WideRowsThroughTheCommonLoopsAgreeWithTheModel) {
  std::vector<Case> cases;
  std::vector<std::string> labels;
  const std::pair<int32_t, int32_t> pairs[] = {{1, 32}, {2, 32}, {4, 32}, {8, 32}, {32, 16}};
  for (int32_t rule : everyRule()) {
    // Tallies of 32-bit pixels want the channel-sized tables the model
    // knows; the table loops leave tallies to the general loop anyway.
    if (rule == 23 || rule == 33) continue;
    Rng r(uint64_t(rule) * 6361u + 11);
    for (const auto &p : pairs) {
      // Rules 3 and 25 get 12 cases for each pair and the others 3. Over 35 rules and 5 pairs that
      // is 615 cases, and the 40 below for rule 34 make 655.
      int count = rule == 3 || rule == 25 ? 12 : 3;
      for (int i = 0; i < count; i++) {
        cases.push_back(wideCase(r, rule, p.first, p.second));
        labels.push_back("wide rule " + std::to_string(rule) + " depth " + std::to_string(p.first) + " to " +
                         std::to_string(p.second));
      }
    }
  }
  // The seed ends in 12 rather than 11 so that this stream does not repeat the one already used
  // for rule 34 above.
  Rng r(34 * 6361u + 12);
  for (int i = 0; i < 40; i++) {
    cases.push_back(wideCase(r, 34, 32, 32));
    labels.push_back("wide rule 34 depth 32 to 32");
  }
  compareBatch(cases, labels, "wide rows (seed rule*6361 + 11; rule 34 onto 32 bits 34*6361 + 12)");
  summarise("wide rows");
}

// Overlapping copies inside one bitmap, for the rules whose result depends
// on reading the source before it is overwritten.
TEST_F(CompareFixture, OverlapInOneBitmapAgreesWithTheModel) {
  std::vector<Case> cases;
  std::vector<std::string> labels;
  for (int32_t rule : {3, 6, 7, 18, 22, 25, 34, 38}) {
    for (int32_t d : Depths) {
      Rng r(uint64_t(rule) * 7919u + uint64_t(d));
      for (int i = 0; i < 6; i++) {
        Case c = randomCase(r, rule, d, d);
        // Any separate source that was drawn is set aside here, and the source position is chosen
        // afresh below, since the old one referred to another bitmap.
        c.hasSource = c.sourceIsDest = true;
        c.map = ColourMap{};
        // A destination coordinate drawn as a real counts as 0 for placing the source, so those
        // cases may lie further apart than the offsets below suggest.
        int64_t dx = c.dstX.kind == Value::Integer ? c.dstX.integer : 0;
        int64_t dy = c.dstY.kind == Value::Integer ? c.dstY.integer : 0;
        // The source row is the one above, the same or the one below, and the column differs by up
        // to 5 either way, so both directions of copying come up.
        c.srcX = intValue(dx + r.range(-5, 5)), c.srcY = intValue(dy + r.range(-1, 1));
        cases.push_back(c);
        labels.push_back("rule " + std::to_string(rule) + " depth " + std::to_string(d));
      }
    }
  }
  compareBatch(cases, labels, "overlap (seed rule*7919 + depth)");
  summarise("overlap");
}

TEST_F(CompareFixture, HandWorkedCasesOnTheEngine) {
  std::vector<HandCase> hand = handCases();
  std::vector<Case> cases;
  for (const HandCase &h : hand) cases.push_back(h.c);
  loadCases(cases);
  for (size_t i = 0; i < hand.size(); i++) {
    const HandCase &h = hand[i];
    SCOPED_TRACE(h.name);
    EngineOutcome e = runCase(i, h.c);
    // A wrong success flag ends the whole test, because the checks that follow would compare
    // against the wrong kind of outcome.
    ASSERT_EQ(e.ok, h.ok) << describe(h.c);
    // Checked for failing cases too: their expected words are what the destination must hold after
    // the failure.
    EXPECT_EQ(e.dstWords, h.dstWords) << firstDifference(h.c.dst, h.c.dst.words, h.dstWords, e.dstWords, nullptr,
                                                         nullptr, "expected");
    if (!h.ok) continue;
    // The default count of -1 marks a case that answers the receiver, while 0 is a real count and
    // is checked as one.
    if (h.count >= 0) {
      EXPECT_TRUE(e.answeredSmallInt);
      EXPECT_EQ(e.answer, h.count);
    } else {
      EXPECT_TRUE(e.answeredReceiver);
    }
    if (!h.table.empty()) {
      EXPECT_EQ(e.table, h.table);
    }
  }
}

// Surfaces whose pixels live here; the surface id is the index.
struct TestSurface {
  Form form;
  int32_t locks = 0, unlocks = 0;
};
// This is a global because the surface callbacks are plain functions that receive nothing but the
// id.
std::vector<TestSurface> testSurfaces;

int32_t testSurfaceFormat(int32_t id, int32_t *width, int32_t *height, int32_t *depth, int32_t *isMSB) {
  const Form &f = testSurfaces[static_cast<size_t>(id)].form;
  *width = f.width, *height = f.height, *depth = f.depth, *isMSB = f.msbFirst ? 1 : 0;
  return 1;
}
// The pitch is reported in bytes, hence the factor of 4. The rectangle asked for is ignored and
// the pointer is always to the start of the whole surface.
void *testSurfaceLock(int32_t id, int32_t *pitch, int32_t, int32_t, int32_t, int32_t) {
  TestSurface &s = testSurfaces[static_cast<size_t>(id)];
  s.locks++;
  *pitch = s.form.pitchWords() * 4;
  return s.form.words.data();
}
int32_t testSurfaceUnlock(int32_t id, int32_t, int32_t, int32_t, int32_t) {
  testSurfaces[static_cast<size_t>(id)].unlocks++;
  return 1;
}
int32_t testSurfaceShow(int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }
const SurfaceDispatch TestSurfaceDispatch = {
    1, 0, testSurfaceFormat, testSurfaceLock, testSurfaceUnlock, testSurfaceShow};

// Forms whose bits are surface handles: as destination, as source, or
// both; the surface's memory ends as the model's destination, and every
// lock is undone.
TEST_F(CompareFixture, SurfaceFormsAgreeWithTheModel) {
  auto registerSurface = reinterpret_cast<int32_t (*)(int32_t, const SurfaceDispatch *, int32_t *)>(
      namedFunction("ioRegisterSurface", "ZededorIdazuv"));
  auto unregisterSurface =
      reinterpret_cast<int32_t (*)(int32_t)>(namedFunction("ioUnregisterSurface", "ZededorIdazuv"));
  ASSERT_NE(registerSurface, nullptr);
  ASSERT_NE(unregisterSurface, nullptr);
  std::vector<Case> cases;
  std::vector<std::string> labels;
  std::vector<int32_t> handles;
  std::map<int32_t, size_t> surfaceOfHandle;
  Rng r(4242);
  testSurfaces.clear();
  testSurfaces.reserve(1000);  // lockSurface hands out pointers into these
  // Copies the Form into a new surface and then turns the Form into a handle to it. The Form keeps
  // its own words, which the model still reads as the state before the copy. A failed assertion in
  // here leaves only the lambda, not the test.
  auto asSurface = [&](Form &f) {
    testSurfaces.push_back(TestSurface{f, 0, 0});
    int32_t handle = -1;
    ASSERT_EQ(registerSurface(static_cast<int32_t>(testSurfaces.size() - 1), &TestSurfaceDispatch, &handle), 1);
    handles.push_back(handle);
    surfaceOfHandle[handle] = testSurfaces.size() - 1;
    f.storage = Form::Surface;
    f.surfaceHandle = handle;
  };
  for (int32_t rule : {3, 7, 18, 25, 34}) {
    for (int32_t s : Depths) {
      for (int32_t d : Depths) {
        Case c = randomCase(r, rule, s, d);
        if (!c.hasSource || c.sourceIsDest)
          c.hasSource = true, c.sourceIsDest = false, c.src = randomForm(r, s, true, 40, 6);
        uint32_t sides = r.next() % 3;  // 0 destination, 1 source, 2 both
        // When both sides are chosen, each gets a surface of its own, so a copy never locks one
        // surface twice.
        if (sides != 1) asSurface(c.dst);
        if (sides != 0) asSurface(c.src);
        cases.push_back(c);
        labels.push_back("surface rule " + std::to_string(rule) +
                         (sides == 0   ? " destination"
                          : sides == 1 ? " source"
                                       : " both"));
      }
    }
  }
  // This comes after all surfaces are registered, because the loaded Forms must already carry
  // their handles.
  loadCases(cases);
  for (size_t i = 0; i < cases.size(); i++) {
    EngineOutcome e = runCase(i, cases[i]);
    // The engine writes into the surface's memory here, so the result is fetched from there before
    // the comparison with the model.
    if (cases[i].dst.storage == Form::Surface)
      e.dstWords = testSurfaces[surfaceOfHandle[cases[i].dst.surfaceHandle]].form.words;
    std::string d = difference(cases[i], e);
    paths[simulate(cases[i]).path]++;
    Tally &t = tallies[labels[i]];
    d.empty() ? t.agree++ : t.differ++;
    if (!d.empty() && ++reported <= MaxReported)
      ADD_FAILURE() << labels[i] << ", surfaces (seed 4242) case " << i << ": " << d;
  }
  // A copy that fails after locking (rule 30 without its alpha) unlocks.
  Case failing = copyCase(30, makeForm(2, 1, 32, {1, 2}), makeForm(2, 1, 32, {3, 4}));
  asSurface(failing.dst);
  asSurface(failing.src);
  // Loading again replaces the earlier batch, so the failing case is number 0.
  loadCases({failing});
  EXPECT_FALSE(runCase(0, failing).ok);
  // Covers all surfaces of the test, including those of the copy that failed just above, so an
  // early exit that skipped an unlock would show up here.
  for (const TestSurface &t : testSurfaces) EXPECT_EQ(t.locks, t.unlocks) << "a surface was left locked";
  for (int32_t handle : handles) EXPECT_EQ(unregisterSurface(handle), 1);
  summarise("surfaces");
}

// Objects an image can get wrong: the primitive fails and leaves the
// destination as it was, rather than reading past them or dividing by a
// row count of 0.
TEST_F(CompareFixture, MalformedReceiversFailWithoutHarm) {
  Case plain = copyCase(3, makeForm(4, 5, 8, {5, 6, 7, 8, 9}), makeForm(4, 5, 8, {1, 2, 3, 4, 5}));
  // The field count has to change before the case is loaded and be put back before the next load,
  // or the later receivers would be short as well.
  bitBltFieldCount = 14;  // no colour map field
  loadCases({plain});
  EngineOutcome shortReceiver = runCase(0, plain);
  EXPECT_FALSE(shortReceiver.ok) << "a BitBlt of 14 fields";
  EXPECT_EQ(shortReceiver.dstWords, plain.dst.words);
  bitBltFieldCount = BitBltFieldCount;

  Case noRows = plain;
  noRows.halftone.kind = Halftone::FormObject;
  noRows.halftone.words = {0xFFFFFFFF};
  noRows.halftone.rows = 0;
  // The Form claims 5 rows but has a single word, and the destination also has 5 rows, so a copy
  // that believed the claim would look for words that do not exist.
  Case moreRowsThanWords = noRows;
  moreRowsThanWords.halftone.rows = 5;
  loadCases({noRows, moreRowsThanWords});
  for (size_t i = 0; i < 2; i++) {
    EngineOutcome e = runCase(i, i == 0 ? noRows : moreRowsThanWords);
    EXPECT_FALSE(e.ok) << "a halftone Form of " << (i == 0 ? 0 : 5) << " rows on one word";
    EXPECT_EQ(e.dstWords, plain.dst.words);
  }
}

// The counter belongs to one copy: an empty transfer after one that
// counted answers 0.
TEST_F(CompareFixture, AnEmptyCountingCopyAnswersZero) {
  // All four 8-bit pixels differ from their source pixels, and the expected count is 4. A nonzero
  // count is needed first, or a stale counter could not be told from a fresh one.
  Case counting = copyCase(22, makeForm(4, 1, 8, {0x01020304}), makeForm(4, 1, 8, {0x05060708}));
  Case empty = counting;
  empty.width = intValue(0);
  loadCases({counting, empty});
  // The declarations run from left to right, so the counting copy is finished before the empty one
  // starts; the other order would prove nothing.
  EngineOutcome first = runCase(0, counting), second = runCase(1, empty);
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_EQ(first.answer, 4);
  EXPECT_TRUE(second.answeredSmallInt);
  EXPECT_EQ(second.answer, 0);
}

}  // namespace
}  // namespace bitbltmodel
