// Colour conversion of one MCU: each component is walked over the full
// resolution grid a row at a time, sampling its blocks through the
// divisors; the low bits the mask selects carry into the next pixel.
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/ZODUZedizuDazizo/jpegcore.h"

namespace jpeg {

namespace {

// A component's samples for one full-resolution row of the MCU, each
// repeated across the pixels its divisor spreads it over.
void sampleRow(const ComponentWalk &w, int32_t y, int32_t count, int32_t *out) {
  int32_t sy = y / w.verticalDivisor;
  const int32_t *const *row = w.blocks + int64_t(w.blocksPerRow) * (sy >> 3);
  int32_t offset = (sy & 7) * 8;
  int32_t d = w.horizontalDivisor;
  if (d == 1) {
    for (int32_t x = 0; x < count; x += 8) std::memcpy(out + x, row[x >> 3] + offset, size_t(std::min(8, count - x)) * 4);
    return;
  }
  for (int32_t x = 0, sx = 0; x < count; sx++) {
    int32_t v = row[sx >> 3][offset + (sx & 7)];
    for (int32_t k = 0; k < d && x < count; k++) out[x++] = v;
  }
}

// Samples a component pixel by pixel, wrapping at its own MCU width, for
// components whose widths differ.
class Walker {
 public:
  explicit Walker(const ComponentWalk &w) : w_(w), width_(w.mcuWidth * 8) {}

  int32_t next() {
    int32_t sx = x_ / w_.horizontalDivisor, sy = y_ / w_.verticalDivisor;
    int32_t sample = w_.blocks[(sx >> 3) + int64_t(w_.blocksPerRow) * (sy >> 3)][(sy & 7) * 8 + (sx & 7)];
    if (++x_ == width_) x_ = 0, y_++;
    return sample;
  }

 private:
  const ComponentWalk &w_;
  int32_t width_, x_ = 0, y_ = 0;
};

// Walks the pixels row by row: calls convert(first pixel, count, samples of
// each component, stride) for each row, the last one possibly partial. Rows
// of components whose MCU widths differ are one pixel long.
template <int32_t Components, typename Convert>
void walkRows(const ComponentWalk *walks, int32_t count, Convert convert) {
  int32_t width = walks[0].mcuWidth * 8;
  bool sameWidths = true;
  for (int32_t c = 1; c < Components; c++) sameWidths = sameWidths && walks[c].mcuWidth == walks[0].mcuWidth;
  if (!sameWidths) {
    std::vector<Walker> walkers(walks, walks + Components);
    int32_t samples[Components];
    for (int32_t i = 0; i < count; i++) {
      for (int32_t c = 0; c < Components; c++) samples[c] = walkers[c].next();
      convert(i, 1, samples, 1);
    }
    return;
  }
  int32_t rowLength = std::min(count, width);
  thread_local std::vector<int32_t> samples;
  samples.resize(size_t(rowLength) * Components);
  for (int32_t y = 0, first = 0; first < count; y++, first += width) {
    int32_t n = std::min(width, count - first);
    for (int32_t c = 0; c < Components; c++) sampleRow(walks[c], y, n, &samples[size_t(c) * rowLength]);
    convert(first, n, samples.data(), rowLength);
  }
}

// Clamps, keeps the carried bits and answers the channel's output value.
int32_t channel(int64_t value, int32_t *carry, int32_t mask) {
  int32_t v = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 255));
  *carry = v & mask;
  int32_t out = v & (255 - mask);
  return out == 0 ? 1 : out;
}

// Whether every sample is 0..255, the range the tables cover.
bool bytesOnly(const int32_t *samples, int32_t n) {
  uint32_t high = 0;
  for (int32_t i = 0; i < n; i++) high |= static_cast<uint32_t>(samples[i]);
  return high <= 255;
}

// The products of the conversion for each chroma sample, truncated as it
// truncates them, and each channel's output with no mask: clamped, 0 as 1.
struct ColourTables {
  int32_t red[256], blue[256], greenFromCb[256], greenFromCr[256];
  uint8_t output[1024];  // for values -384..639
  static constexpr int32_t OutputBias = 384;

  ColourTables() {
    for (int32_t s = 0; s < 256; s++) {
      int64_t c = s - 127;
      red[s] = static_cast<int32_t>((c * 91881) >> 16), blue[s] = static_cast<int32_t>((c * 116130) >> 16);
      greenFromCb[s] = static_cast<int32_t>((c * 22554) >> 16), greenFromCr[s] = static_cast<int32_t>((c * 46802) >> 16);
    }
    for (int32_t v = 0; v < 1024; v++) output[v] = static_cast<uint8_t>(std::clamp(v - OutputBias, 1, 255));
  }
};

const ColourTables tables;

// The common case straight from the blocks, eight pixels at a time: the
// same MCU widths, divisors that are powers of two, no mask and nothing
// carried. Answers false, having written pixels the general walk then
// writes again, when a sample is outside 0..255.
int32_t log2Of(int32_t d) {
  for (int32_t s = 0; s < 4; s++)
    if (d == 1 << s) return s;
  return -1;
}

bool convertColourDirect(const ComponentWalk walks[3], uint32_t *pixels, int32_t count) {
  int32_t hs[3], vs[3];
  for (int32_t c = 0; c < 3; c++) {
    hs[c] = log2Of(walks[c].horizontalDivisor), vs[c] = log2Of(walks[c].verticalDivisor);
    if (hs[c] < 0 || vs[c] < 0 || walks[c].mcuWidth != walks[0].mcuWidth) return false;
  }
  const uint8_t *out = tables.output + ColourTables::OutputBias;
  int32_t width = walks[0].mcuWidth * 8;
  uint32_t high = 0;
  for (int32_t y = 0, first = 0; first < count; y++, first += width) {
    int32_t n = std::min(width, count - first);
    const int32_t *const *rows[3];
    int32_t offsets[3];
    for (int32_t c = 0; c < 3; c++) {
      int32_t sy = y >> vs[c];
      rows[c] = walks[c].blocks + int64_t(walks[c].blocksPerRow) * (sy >> 3);
      offsets[c] = (sy & 7) * 8;
    }
    for (int32_t x0 = 0; x0 < n; x0 += 8) {
      const int32_t *p[3];
      for (int32_t c = 0; c < 3; c++) {
        int32_t sx = x0 >> hs[c];
        p[c] = rows[c][sx >> 3] + offsets[c] + (sx & 7);
      }
      uint32_t *px = pixels + first + x0;
      for (int32_t i = 0, end = std::min(8, n - x0); i < end; i++) {
        int32_t luma = p[0][i >> hs[0]], cb = p[1][i >> hs[1]], cr = p[2][i >> hs[2]];
        high |= static_cast<uint32_t>(luma) | static_cast<uint32_t>(cb) | static_cast<uint32_t>(cr);
        if (high > 255) return false;
        uint32_t red = out[luma + tables.red[cr]], blue = out[luma + tables.blue[cb]];
        uint32_t green = out[luma - tables.greenFromCb[cb] - tables.greenFromCr[cr]];
        px[i] = 0xFF000000u | red << 16 | green << 8 | blue;
      }
    }
  }
  return true;
}

}  // namespace

bool walkFits(const ComponentWalk &w, int32_t pixels) {
  if (w.horizontalDivisor < 1 || w.verticalDivisor < 1 || w.mcuWidth < 1 || w.blocksPerRow < 0 || pixels < 0)
    return false;
  if (w.blockCount < 0 || w.blockCount > MaxBlocks || w.mcuWidth > (1 << 24)) return false;
  if (pixels == 0) return true;
  // The block index only grows along x and along y.
  int64_t width = int64_t(w.mcuWidth) * 8;
  int64_t lastX = std::min<int64_t>(pixels, width) - 1, lastY = (pixels - 1) / width;
  int64_t last = (lastX / w.horizontalDivisor >> 3) + int64_t(w.blocksPerRow) * (lastY / w.verticalDivisor >> 3);
  return last < w.blockCount;
}

void convertColourMcu(const ComponentWalk walks[3], uint32_t *pixels, int32_t count, int32_t carry[3], int32_t mask) {
  if (mask == 0 && (carry[0] | carry[1] | carry[2]) == 0 && convertColourDirect(walks, pixels, count)) return;
  walkRows<3>(walks, count, [&](int32_t first, int32_t n, const int32_t *samples, int32_t stride) {
    const int32_t *ys = samples, *cbs = samples + stride, *crs = samples + 2 * stride;
    // Without a mask and with nothing carried, nothing is ever carried.
    if (mask == 0 && (carry[0] | carry[1] | carry[2]) == 0 && bytesOnly(ys, n) && bytesOnly(cbs, n) && bytesOnly(crs, n)) {
      const uint8_t *out = tables.output + ColourTables::OutputBias;
      for (int32_t i = 0; i < n; i++) {
        int32_t luma = ys[i], cb = cbs[i], cr = crs[i];
        uint32_t red = out[luma + tables.red[cr]], blue = out[luma + tables.blue[cb]];
        uint32_t green = out[luma - tables.greenFromCb[cb] - tables.greenFromCr[cr]];
        pixels[first + i] = 0xFF000000u | red << 16 | green << 8 | blue;
      }
      return;
    }
    for (int32_t i = 0; i < n; i++) {
      int64_t luma = ys[i], cb = int64_t(cbs[i]) - 127, cr = int64_t(crs[i]) - 127;
      int32_t red = channel(luma + ((cr * 91881) >> 16) + carry[0], &carry[0], mask);
      int32_t green = channel(luma + carry[1] - ((cb * 22554) >> 16) - ((cr * 46802) >> 16), &carry[1], mask);
      int32_t blue = channel(luma + ((cb * 116130) >> 16) + carry[2], &carry[2], mask);
      pixels[first + i] = 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
    }
  });
}

void convertGrayMcu(const ComponentWalk &walk, uint32_t *pixels, int32_t count, int32_t carry[3], int32_t mask) {
  walkRows<1>(&walk, count, [&](int32_t first, int32_t n, const int32_t *samples, int32_t) {
    for (int32_t i = 0; i < n; i++) {
      int32_t g = channel(samples[i] + int64_t(carry[1]), &carry[1], mask);
      pixels[first + i] = 0xFF000000u | uint32_t(g) * 0x010101u;
    }
  });
}

}  // namespace jpeg
