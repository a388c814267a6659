// pixman as a second oracle, on the operations it shares with the engine:
// - a plain copy from 32 to 32 bits (rule 3, PIXMAN_OP_SRC): exact;
// - 32 to 16 bits (rule 3 into an lsb-first 16-bit Form, which has the
//   memory layout of x1r5g5b5, PIXMAN_OP_SRC): both keep the top five bits
//   of each channel; the one allowed difference is that the engine turns a
//   non-zero colour that truncates to 0 into 1, where pixman gives 0;
// - blend over (rule 34 from a premultiplied 32-bit source, PIXMAN_OP_OVER
//   on a8r8g8b8): pixman scales the destination by (255 - alpha) / 255 and
//   rounds, the engine by (255 - alpha) / 256 and truncates, so each channel
//   of the engine lies 0 to 2 below pixman's; pixels of alpha 0 and 255
//   agree exactly.
// Every rectangle lies inside both bitmaps: pixman reads transparent
// pixels outside a source where the engine clips.
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/bitbltmodel/bitbltfixture.h"
#include "tests/bitbltmodel/handcases.h"
#include "tests/bitbltmodel/pixelmodel.h"
#include "tests/seededrandom.h"

namespace bitbltmodel {
namespace {

using Rng = SeededRandom;

constexpr int CaseCount = 40;

struct Rect {
  int32_t sx, sy, dx, dy, w, h;
};

// A rectangle inside both a source and a destination of the given sizes.
Rect insideBoth(Rng &r, const Form &src, const Form &dst) {
  Rect q;
  q.w = r.range(1, std::min(src.width, dst.width));
  q.h = r.range(1, std::min(src.height, dst.height));
  q.sx = r.range(0, src.width - q.w), q.sy = r.range(0, src.height - q.h);
  q.dx = r.range(0, dst.width - q.w), q.dy = r.range(0, dst.height - q.h);
  return q;
}

Case caseFor(int32_t rule, const Form &dst, const Form &src, const Rect &q) {
  Case c = copyCase(rule, dst, src);
  c.dstX = intValue(q.dx), c.dstY = intValue(q.dy), c.width = intValue(q.w), c.height = intValue(q.h);
  c.srcX = intValue(q.sx), c.srcY = intValue(q.sy);
  return c;
}

Form form32(Rng &r, int32_t w, int32_t h, bool premultiplied) {
  Form f = makeForm(w, h, 32, std::vector<uint32_t>(static_cast<size_t>(w) * h));
  for (uint32_t &p : f.words) {
    uint32_t pick = r.next() % 4;
    uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : r.next() & 0xFF;
    if (!premultiplied) {
      p = r.next() << 16 ^ r.next();
      continue;
    }
    uint32_t c[3];
    for (uint32_t &k : c) k = a == 0 ? 0 : r.next() % (a + 1);  // premultiplied: no channel above alpha
    p = a << 24 | c[0] << 16 | c[1] << 8 | c[2];
  }
  return f;
}

// pixman's result for the same operation on copies of the bits.
std::vector<uint32_t> pixmanResult(pixman_op_t op, const Form &src, Form dst, pixman_format_code_t dstFormat,
                                   const Rect &q) {
  std::vector<uint32_t> srcBits = src.words;
  pixman_image_t *s =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, src.width, src.height, srcBits.data(), src.pitchWords() * 4);
  pixman_image_t *d =
      pixman_image_create_bits(dstFormat, dst.width, dst.height, dst.words.data(), dst.pitchWords() * 4);
  pixman_image_composite32(op, s, nullptr, d, q.sx, q.sy, 0, 0, q.dx, q.dy, q.w, q.h);
  pixman_image_unref(s);
  pixman_image_unref(d);
  return dst.words;
}

// The destinations one side produced for a list of cases.
struct Side {
  const char *name;
  std::vector<std::vector<uint32_t>> results;
};

class PixmanOracle : public BitBltFixture {
 protected:
  // The pixel model's results and the engine's: pixman checks both.
  std::vector<Side> sides(const std::vector<Case> &cases) {
    Side model{"model", {}};
    for (const Case &c : cases) model.results.push_back(simulate(c).dstWords);
    return {model, Side{"engine", engineResults(cases)}};
  }

  // Runs every case through the engine; answers the destinations.
  std::vector<std::vector<uint32_t>> engineResults(const std::vector<Case> &cases) {
    loadCases(cases);
    std::vector<std::vector<uint32_t>> out;
    for (size_t i = 0; i < cases.size(); i++) {
      EngineOutcome e = runCase(i, cases[i]);
      EXPECT_TRUE(e.ok) << describe(cases[i]);
      out.push_back(e.dstWords);
    }
    return out;
  }
};

TEST_F(PixmanOracle, PlainCopy32To32IsExact) {
  Rng r{101};
  std::vector<Case> cases;
  std::vector<Rect> rects;
  for (int i = 0; i < CaseCount; i++) {
    Form src = form32(r, r.range(1, 48), r.range(1, 12), false), dst = form32(r, r.range(1, 48), r.range(1, 12), false);
    rects.push_back(insideBoth(r, src, dst));
    cases.push_back(caseFor(3, dst, src, rects.back()));
  }
  for (const Side &side : sides(cases)) {
    for (size_t i = 0; i < cases.size(); i++)
      EXPECT_EQ(side.results[i], pixmanResult(PIXMAN_OP_SRC, cases[i].src, cases[i].dst, PIXMAN_a8r8g8b8, rects[i]))
          << side.name << "\n"
          << describe(cases[i]);
  }
}

TEST_F(PixmanOracle, Convert32To16TruncatesLikePixman) {
  Rng r{202};
  std::vector<Case> cases;
  std::vector<Rect> rects;
  for (int i = 0; i < CaseCount; i++) {
    Form src = form32(r, r.range(1, 48), r.range(1, 12), false);
    for (uint32_t &p : src.words)
      if (r.next() % 8 == 0) p &= 0xFF070707;  // colours that truncate to 0
    int32_t w = r.range(1, 48), h = r.range(1, 12);
    Form dst = makeForm(w, h, -16, std::vector<uint32_t>(static_cast<size_t>((w + 1) / 2) * h));
    for (uint32_t &p : dst.words) p = (r.next() << 16 ^ r.next()) & 0x7FFF7FFF;
    rects.push_back(insideBoth(r, src, dst));
    cases.push_back(caseFor(3, dst, src, rects.back()));
  }
  for (const Side &side : sides(cases)) {
    const std::vector<std::vector<uint32_t>> &results = side.results;
    int madeVisible = 0;
    for (size_t i = 0; i < cases.size(); i++) {
      const Case &c = cases[i];
      std::vector<uint32_t> expected = pixmanResult(PIXMAN_OP_SRC, c.src, c.dst, PIXMAN_x1r5g5b5, rects[i]);
      Form theirs = c.dst, ours = c.dst;
      theirs.words = expected;
      ours.words = results[i];
      const Rect &q = rects[i];
      for (int32_t y = 0; y < c.dst.height; y++) {
        for (int32_t x = 0; x < c.dst.width; x++) {
          uint32_t p = pixelAt(theirs, x, y) & 0x7FFF, e = pixelAt(ours, x, y);
          bool inside = x >= q.dx && x < q.dx + q.w && y >= q.dy && y < q.dy + q.h;
          if (inside && p == 0 && (pixelAt(c.src, x - q.dx + q.sx, y - q.dy + q.sy) != 0)) {
            EXPECT_EQ(e, 1u) << side.name << ": a visible colour must not become 0 at (" << x << ", " << y << ")";
            madeVisible++;
            continue;
          }
          if (!inside) p = pixelAt(c.dst, x, y);
          ASSERT_EQ(e, p) << side.name << " at (" << x << ", " << y << ")\n" << describe(c);
        }
      }
    }
    EXPECT_GT(madeVisible, 0) << "the cases should include colours that truncate to 0";
  }
}

TEST_F(PixmanOracle, BlendOverWithinTwoBelowPixman) {
  Rng r{303};
  std::vector<Case> cases;
  std::vector<Rect> rects;
  for (int i = 0; i < CaseCount; i++) {
    Form src = form32(r, r.range(1, 48), r.range(1, 12), true), dst = form32(r, r.range(1, 48), r.range(1, 12), true);
    rects.push_back(insideBoth(r, src, dst));
    cases.push_back(caseFor(34, dst, src, rects.back()));
  }
  for (const Side &side : sides(cases)) {
    const std::vector<std::vector<uint32_t>> &results = side.results;
    int largest = 0, blended = 0;
    for (size_t i = 0; i < cases.size(); i++) {
      const Case &c = cases[i];
      std::vector<uint32_t> expected = pixmanResult(PIXMAN_OP_OVER, c.src, c.dst, PIXMAN_a8r8g8b8, rects[i]);
      ASSERT_EQ(results[i].size(), expected.size());
      const Rect &q = rects[i];
      for (size_t k = 0; k < expected.size(); k++) {
        int32_t x = static_cast<int32_t>(k) % c.dst.width, y = static_cast<int32_t>(k) / c.dst.width;
        bool inside = x >= q.dx && x < q.dx + q.w && y >= q.dy && y < q.dy + q.h;
        uint32_t alpha = inside ? pixelAt(c.src, x - q.dx + q.sx, y - q.dy + q.sy) >> 24 : 0;
        for (int32_t shift = 0; shift < 32; shift += 8) {
          int32_t theirs = static_cast<int32_t>((expected[k] >> shift) & 0xFF);
          int32_t ours = static_cast<int32_t>((results[i][k] >> shift) & 0xFF);
          if (!inside || alpha == 0 || alpha == 255) {
            ASSERT_EQ(ours, theirs) << side.name << " pixel " << k << " byte " << shift / 8 << "\n" << describe(c);
            continue;
          }
          blended++;
          ASSERT_LE(ours, theirs) << side.name << " pixel " << k << " byte " << shift / 8 << "\n" << describe(c);
          ASSERT_GE(ours, theirs - 2) << side.name << " pixel " << k << " byte " << shift / 8 << "\n" << describe(c);
          largest = std::max(largest, theirs - ours);
        }
      }
    }
    std::printf("blend over, %s: %d channels blended, largest shortfall below pixman %d\n", side.name, blended,
                largest);
    EXPECT_GT(blended, 0);
  }
}

}  // namespace
}  // namespace bitbltmodel
