// Fills: the colour transform, one span of one fill written or accumulated
// into the span buffer, and the colour of a sample under a linear or radial
// gradient or a bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/R2IRurera/vectorengine.h"

namespace vec {

namespace {

uint32_t channel(double v) { return static_cast<uint32_t>(clampTo(truncated(v), 0, 255)); }
uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// The eight floats sit in the engine's header words as scale and offset pairs in the order red,
// green, blue, alpha.
const float *colorTransform() { return reinterpret_cast<const float *>(E.w + WColorTransform); }

// Calls visit(x, part) for every sample the accumulation takes, in x order:
// part 0 for a single sample, 1 for a whole pixel taken at its first sample.
template <typename Visit>
void forEachSample(int32_t x0, int32_t x1, Visit &&visit) {
  int32_t level = E.level();
  if (level == 1) {
    for (int32_t x = x0; x < x1; x++) visit(x, 0);
    return;
  }
  // A span's first and last pixels are always taken sample by sample.
  int32_t x = x0, firstEnd = std::min(x1, (x0 + level) & ~(level - 1)), middleEnd = (x1 - 1) & ~(level - 1);
  // At level 4, [5, 18) is taken as samples 5, 6 and 7, whole pixels at 8 and 12, then samples 16
  // and 17. When both ends lie in one pixel, the first loop takes the whole span and the others do
  // nothing.
  for (; x < firstEnd; x++) visit(x, 0);
  for (; x < middleEnd; x += level) visit(x, 1);
  for (; x < x1; x++) visit(x, 0);
}

// Writes (level 1) or accumulates the colours colour(x) over [x0, x1).
template <typename Colour>
void paint(int32_t x0, int32_t x1, Colour &&colour) {
  uint32_t *span = E.span;
  int32_t s = E.shift(), cs = E[WAAColorShift];
  // A whole pixel is shifted by s and a single sample by cs. The masks first drop the low bits of
  // each channel, which the shift would otherwise push into the channel below.
  uint32_t mask = static_cast<uint32_t>(E[WAAColorMask]), pixelMask = (mask >> s) | 0xF0F0F0F0u;
  if (E.level() == 1) {
    for (int32_t x = x0; x < x1; x++) span[x] = colour(x);
    return;
  }
  // The words are added to, so they must hold zero before the scan line's first span. The
  // gradients pass colour functions that keep state between calls and so rely on being called in
  // ascending x.
  forEachSample(x0, x1, [&](int32_t x, int part) {
    uint32_t c = colour(x);
    span[x >> s] += part ? (c & pixelMask) >> s : (c & mask) >> cs;
  });
}

// u and v of a sample, 16.16, from the fill's origin and steps.
struct Geometry {
  // uy and vy are the row's share of u and v, worked out once per span, so a sample costs one
  // multiplication. With direction (100, 0) and a ramp of 256, du is 167772; 50 to the right of
  // the origin, u >> 16 is 127.
  int64_t ox, oy, du, dv, uy, vy;
  explicit Geometry(const int32_t *f)
      : ox(f[FOriginX]), oy(f[FOriginY]), du(f[FDirX]), dv(f[FNormX]),
        uy((E[WCurrentY] - oy) * f[FDirY]), vy((E[WCurrentY] - oy) * f[FNormY]) {}
  int64_t u(int32_t x) const { return (x - ox) * du + uy; }
  int64_t v(int32_t x) const { return (x - ox) * dv + vy; }
};

int64_t clampedIndex(int64_t i, int32_t length) { return i < 0 ? 0 : i >= length ? length - 1 : i; }

void linearGradient(const int32_t *f, int32_t x0, int32_t x1) {
  Geometry g(f);
  const uint32_t *ramp = reinterpret_cast<const uint32_t *>(f + FRamp);
  int32_t length = f[FRampLength];
  auto index = [&](int32_t x) { return g.u(x) >> 16; };
  auto inRange = [&](int32_t x) { return index(x) >= 0 && index(x) < length; };
  // The index changes in one direction along x, so the samples inside the ramp form a single run.
  // The search visits the same samples as paint, so firstIn is one that paint will ask for.
  int32_t firstIn = -1;
  if (inRange(x0))
    firstIn = x0;
  else
    forEachSample(x0, x1, [&](int32_t x, int) {
      if (firstIn < 0 && inRange(x)) firstIn = x;
    });
  if (firstIn < 0) {
    uint32_t c = ramp[index(x1) < 0 ? 0 : length - 1];
    return paint(x0, x1, [c](int32_t) { return c; });
  }
  int phase = 0;
  uint32_t after = 0;
  // Samples before the run take the colour at firstIn, those within it are looked up, and the
  // first one past it fixes the colour for the rest of the span.
  paint(x0, x1, [&](int32_t x) {
    if (phase == 0 && x >= firstIn) phase = 1;
    if (phase == 0) return ramp[index(firstIn)];
    if (phase == 1 && !inRange(x)) {
      phase = 2;
      after = ramp[clampedIndex(index(x), length)];
    }
    return phase == 1 ? ramp[index(x)] : after;
  });
}

int64_t roundedRoot(int64_t r2) { return static_cast<int64_t>(std::sqrt(static_cast<double>(r2)) + 0.5); }

void radialGradient(const int32_t *f, int32_t x0, int32_t x1) {
  Geometry g(f);
  const uint32_t *ramp = reinterpret_cast<const uint32_t *>(f + FRamp);
  int32_t length = f[FRampLength];
  // The phases are 1 outside before entering, 2 approaching the origin's x, 3 moving away from it,
  // and 4 outside again. A ramp of one entry has outer 0, so phase 1 lasts throughout and that
  // entry is used.
  int64_t last = length - 1, outer = last * last, fallEnd = std::min<int64_t>(f[FOriginX], x1), index = 0;
  auto radius2 = [&](int32_t x) {
    // Clamping to 2^24 keeps the sum of squares within 2^49, far from wrapping in 64 bits.
    int64_t u = clampTo(g.u(x) >> 16, -(1 << 24), 1 << 24), v = clampTo(g.v(x) >> 16, -(1 << 24), 1 << 24);
    return u * u + v * v;
  };
  int phase = 1;
  paint(x0, x1, [&](int32_t x) {
    int64_t r2 = radius2(x);
    if (phase == 1 && r2 < outer) {
      phase = x < fallEnd ? 2 : 3;
      index = roundedRoot(r2);
    }
    if (phase == 2 && x >= fallEnd) {
      phase = 3;
      index = roundedRoot(r2);
    }
    if (phase == 3 && r2 >= outer) phase = 4;
    // The index follows the distance by steps instead of a root per sample. For r2 = 50, falling
    // from 9 stops at 8, as 7 * 7 is not above 50; rising from 5 stops at 7, as 8 * 8 is not below
    // it.
    if (phase == 2)
      while (index > 0 && (index - 1) * (index - 1) > r2) index--;
    if (phase == 3 && r2 > (index + 1) * (index + 1))
      while ((index + 1) * (index + 1) < r2) index++;
    return phase == 1 || phase == 4 ? ramp[last] : ramp[clampedIndex(index, length)];
  });
}

uint32_t transformedPixel(uint32_t p) {
  if (!E[WHasColorTransform]) return p;
  const float *t = colorTransform();
  uint32_t r = channel(((p >> 16) & 255) * static_cast<double>(t[0]) + t[1]);
  uint32_t g = channel(((p >> 8) & 255) * static_cast<double>(t[2]) + t[3]);
  uint32_t b = channel((p & 255) * static_cast<double>(t[4]) + t[5]);
  uint32_t a = channel((p >> 24) * static_cast<double>(t[6]) + t[7]);
  // Unlike transformedColor, each channel is transformed on its own, and a resulting alpha below
  // 16 makes the pixel wholly transparent.
  return a < 16 ? 0 : pack(a, r, g, b);
}

uint32_t pixelAt(const FormShape &s, const int32_t *f, int64_t px, int64_t py) {
  int32_t p = 32 / s.depth;
  uint32_t word = s.bits[py * s.rowWords + px / p];
  // A nonzero pixel without alpha counts as opaque; only the zero word stays transparent.
  // Returning here also keeps depth 32 from the mask below, where a shift by 32 would be
  // undefined.
  if (s.depth == 32) return word != 0 && (word >> 24) == 0 ? word | 0xFF000000u : word;
  // The leftmost pixel is in the highest bits: at depth 8, px 5 is in word 1 with a shift of 16.
  int32_t shift = 32 - static_cast<int32_t>(px % p + 1) * s.depth;
  uint32_t value = (word >> shift) & ((1u << s.depth) - 1);
  if (s.depth == 16) {
    value &= 0x7FFF;
    if (value == 0) return 0;
    // Repeating the top bits fills the low ones, so 31 becomes 255 and 16 becomes 132.
    auto widen = [](uint32_t k) { return (k << 3) | (k >> 2); };
    return pack(255, widen((value >> 10) & 31), widen((value >> 5) & 31), widen(value & 31));
  }
  int32_t mapLength = f[FMapLength];
  // Values beyond the map are transparent, so at depths up to 8 a fill without a map yields
  // nothing but zero.
  return static_cast<int64_t>(value) < mapLength ? static_cast<uint32_t>(f[FMap + static_cast<int32_t>(value)]) : 0;
}

// Tiling by remainder, not by repeated subtraction; 64 bits so that W x
// 65536 cannot wrap.
int64_t sourceCoordinate(int64_t u, int32_t size, bool tiled) {
  if (tiled) {
    int64_t period = static_cast<int64_t>(size) << 16;
    u %= period;
    // The remainder keeps the sign of u. For size 10, u = -65536 becomes 589824, which is column
    // 9.
    if (u < 0) u += period;
  }
  return clampedIndex(u >> 16, size);
}

void bitmapFill(const int32_t *f, int32_t x0, int32_t x1) {
  int32_t formIndex = f[OIndex];
  FormShape s;
  if (formIndex < 0 || formIndex >= E.formCount) return;
  if (!formShapeOf(vm().fieldAt(formIndex, E.forms), 5, &s)) return;
  // The form is read again for each span and must still match the shape stored with the fill;
  // otherwise nothing is painted. pixelAt does no bounds check and depends on this.
  if (s.words != f[FBitsSize] || s.width != f[FWidth] || s.height != f[FHeight] || s.depth != f[FDepth] ||
      s.rowWords != f[FRowWords] || s.width <= 0 || s.height <= 0)
    return;
  Geometry g(f);
  bool tiled = f[FTiled] == 1;
  paint(x0, x1, [&](int32_t x) {
    int64_t px = sourceCoordinate(g.u(x), s.width, tiled), py = sourceCoordinate(g.v(x), s.height, tiled);
    return transformedPixel(pixelAt(s, f, px, py));
  });
}

}  // namespace

bool formShapeOf(ProxyOop form, int32_t minSlots, FormShape *s) {
  if (vm().isSmallInt(form) || !vm().isPointerFormat(form) || vm().slotCountOf(form) < minSlots) return false;
  ProxyOop bits = vm().fieldAt(0, form), w = vm().fieldAt(1, form), h = vm().fieldAt(2, form),
           d = vm().fieldAt(3, form);
  if (!isBitmap(bits) || !vm().isSmallInt(w) || !vm().isSmallInt(h) || !vm().isSmallInt(d)) return false;
  s->width = vm().smallIntValueOf(w), s->height = vm().smallIntValueOf(h), s->depth = vm().smallIntValueOf(d);
  if (s->width < 0 || s->height < 0 || s->depth <= 0 || s->depth > 32 || (s->depth & (s->depth - 1))) return false;
  int32_t p = 32 / s->depth;
  int64_t rowWords = (static_cast<int64_t>(s->width) + p - 1) / p;
  s->words = vm().slotCountOf(bits);
  s->rowWords = static_cast<int32_t>(rowWords);
  s->bits = static_cast<const uint32_t *>(vm().indexedFieldsPointerOf(bits));
  // Exact agreement between the Bitmap's size and the rows is what keeps pixelAt inside the bits.
  // At depth 1, a width of 33 needs 2 words per row.
  return rowWords * s->height == s->words && !vm().primFailed();
}

// Every element a form; checked on every fill pass and render call.
bool loadForms() {
  ProxyOop forms = vm().fieldAt(3, E.engine);
  if (vm().primFailed() || vm().isSmallInt(forms) || vm().classOf(forms) != vm().arrayClass()) return false;
  int32_t count = vm().slotCountOf(forms);
  for (int32_t i = 0; i < count; i++) {
    FormShape s;
    if (!formShapeOf(vm().fieldAt(i, forms), 5, &s)) return false;
  }
  // Set only after every form has passed, so a failure leaves the earlier array and count in
  // place.
  E.forms = forms;
  E.formCount = count;
  return true;
}

uint32_t transformedColor(uint32_t value, bool checkFlush) {
  // Zero and fill indices pass unchanged. What remains has an alpha of at least 1, so the division
  // by a below is sound.
  if (value == 0 || value <= 0xFFFFFF) return value;
  uint32_t a = value >> 24, r = (value >> 16) & 255, g = (value >> 8) & 255, b = value & 255;
  if (E[WHasColorTransform]) {
    const float *t = colorTransform();
    // The colour channels are scaled along with the alpha: with alpha 200, an alpha scale of 0.5
    // and no offsets, f is 0.5 and the alpha becomes 100.
    double f = (a * static_cast<double>(t[6]) + t[7]) / a;
    r = channel(f * (r * static_cast<double>(t[0]) + t[1]));
    g = channel(f * (g * static_cast<double>(t[2]) + t[3]));
    b = channel(f * (b * static_cast<double>(t[4]) + t[5]));
    a = channel(a * f);
  }
  if (a == 0) return 0;
  if (checkFlush && a <= 254 && E[WNeedsFlush]) {
    stopEngine(Translucent);
    return 0;
  }
  return pack(a, r, g, b);
}

void clearSpan() {
  int32_t s = E.shift(), from = std::max(0, E[WSpanStart] >> s), to = std::min(E.spanSize, (E[WSpanEnd] >> s) + 1);
  if (from < to) std::memset(E.span + from, 0, sizeof(uint32_t) * static_cast<size_t>(to - from));
  // Start beyond end marks the span as empty, ready for the minimum and maximum in fillSpan.
  E[WSpanStart] = E.spanSize;
  E[WSpanEnd] = 0;
}

// Answers false only for an external fill, whose pixels must come from the image. Starting no
// earlier than WSpanEndAA keeps samples already covered from being accumulated twice.
bool fillSpan(uint32_t fill, int32_t a, int32_t b) {
  int32_t x0 = std::max(a, E[WSpanEndAA]), x1 = std::min(b, E.spanSize << E.shift());
  x0 = std::max(x0, E[WFillMinX]);
  x1 = std::min(x1, E[WFillMaxX]);
  E[WSpanStart] = std::min(E[WSpanStart], x0);
  E[WSpanEnd] = std::max(E[WSpanEnd], x1);
  E[WSpanEndAA] = std::max(E[WSpanEndAA], x1);
  if (x0 >= x1) return true;
  if (fill > 0xFFFFFF) {
    paint(x0, x1, [fill](int32_t) { return fill; });
    return true;
  }
  const int32_t *f = fillAt(static_cast<int32_t>(fill));
  if (!f) {
    E.bad = true;
    return true;
  }
  // Recorded before the switch, so the clipped span is known when an external fill returns false.
  E[WLastFill] = static_cast<int32_t>(fill);
  E[WLastFillLeft] = x0;
  E[WLastFillRight] = x1;
  switch (f[OType]) {
    case FillExternal:
      return false;
    case FillLinear:
      linearGradient(f, x0, x1);
      break;
    case FillRadial:
      radialGradient(f, x0, x1);
      break;
    case FillBitmap:
      bitmapFill(f, x0, x1);
      break;
  }
  return true;
}

// Image-computed pixels of the exported span, written or accumulated as a
// fill's colours would be.
void mergePixels(const uint32_t *pixels, int32_t left, int32_t right) {
  // pixels[0] belongs to sample left. Neither bound is checked here, so both must already lie
  // within the span buffer.
  int32_t s = E.shift(), cs = E[WAAColorShift];
  uint32_t mask = static_cast<uint32_t>(E[WAAColorMask]);
  if (E.level() == 1)
    std::memcpy(E.span + left, pixels, sizeof(uint32_t) * static_cast<size_t>(right - left));
  else
    for (int32_t x = left; x < right; x++) E.span[x >> s] += (pixels[x - left] & mask) >> cs;
}

}  // namespace vec
