// Colour conversion of one MCU: each component is walked over the full
// resolution grid, sampling its blocks through the divisors; the low bits
// the mask selects carry into the next pixel.
#include <algorithm>

#include "plugins/ZODUZedizuDazizo/jpegcore.h"

namespace jpeg {

namespace {

// Samples a component pixel by pixel, keeping the quotients by the divisors
// as running counts instead of dividing.
class Walker {
 public:
  explicit Walker(const ComponentWalk &w) : w_(w), width_(w.mcuWidth * 8) { startRow(); }

  int64_t next() {
    int64_t sample = w_.blocks[rowStart_ + (xq_ >> 3)][(yq_ & 7) * 8 + (xq_ & 7)];
    if (++xr_ == w_.horizontalDivisor) xr_ = 0, xq_++;
    if (++x_ == width_) {
      x_ = xq_ = xr_ = 0;
      if (++yr_ == w_.verticalDivisor) yr_ = 0, yq_++;
      startRow();
    }
    return sample;
  }

 private:
  void startRow() { rowStart_ = int64_t(w_.blocksPerRow) * (yq_ >> 3); }

  const ComponentWalk &w_;
  int32_t width_;
  int32_t x_ = 0, xq_ = 0, xr_ = 0, yq_ = 0, yr_ = 0;
  int64_t rowStart_ = 0;
};

// Clamps, keeps the carried bits and answers the channel's output value.
int32_t channel(int64_t value, int32_t *carry, int32_t mask) {
  int32_t v = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 255));
  *carry = v & mask;
  int32_t out = v & (255 - mask);
  return out == 0 ? 1 : out;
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
  Walker y(walks[0]), cbWalk(walks[1]), crWalk(walks[2]);
  for (int32_t i = 0; i < count; i++) {
    int64_t luma = y.next(), cb = cbWalk.next() - 127, cr = crWalk.next() - 127;
    int32_t red = channel(luma + ((cr * 91881) >> 16) + carry[0], &carry[0], mask);
    int32_t green = channel(luma + carry[1] - ((cb * 22554) >> 16) - ((cr * 46802) >> 16), &carry[1], mask);
    int32_t blue = channel(luma + ((cb * 116130) >> 16) + carry[2], &carry[2], mask);
    pixels[i] = 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
  }
}

void convertGrayMcu(const ComponentWalk &walk, uint32_t *pixels, int32_t count, int32_t carry[3], int32_t mask) {
  Walker w(walk);
  for (int32_t i = 0; i < count; i++) {
    int32_t g = channel(w.next() + carry[1], &carry[1], mask);
    pixels[i] = 0xFF000000u | uint32_t(g) * 0x010101u;
  }
}

}  // namespace jpeg
